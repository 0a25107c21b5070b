// The fatal-failure report: backtrace, standard error, dialog hook, exit status 1.

#define BOOST_STACKTRACE_LINK
#include <boost/core/demangle.hpp>
#include <boost/stacktrace.hpp>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <thread>
#include <typeinfo>

#include <cxxabi.h>
#include <fmt/format.h>

#include "escape.hpp"
#include "fatal_claim.hpp"
#include "kestrin/fatal.hpp"

namespace kestrin::fatal {

namespace {

std::atomic<DialogHook> g_hook{nullptr};
// The kernel id of the thread that reports; 0 until a report begins.
std::atomic<pid_t> g_reporter{0};
thread_local bool t_reporting = false;

void write_stderr(std::string_view text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

/// Up to two lines on either side of `line` of a readable source file, the line itself
/// marked with ">".
void append_snippet(std::string& out, const std::string& file, std::size_t line) {
  if (file.empty() || line == 0) return;
  std::ifstream in(file);
  if (!in) return;
  std::string text;
  const std::size_t first = line > 2 ? line - 2 : 1;
  for (std::size_t n = 1; n <= line + 2 && std::getline(in, text); ++n) {
    if (n < first) continue;
    fmt::format_to(std::back_inserter(out), "    {} {:>5} | {}\n", n == line ? '>' : ' ', n, text);
  }
}

/// The report for standard error: every frame, most recent call last, with source
/// snippets where the source is readable; then the failure.
std::string report_text(const Failure& failure, const boost::stacktrace::stacktrace& trace) {
  std::string out = "Backtrace (most recent call last):\n";
  for (std::size_t i = trace.size(); i-- > 0;) {
    const boost::stacktrace::frame& f = trace[i];
    std::string name = f.name();
    std::string file = f.source_file();
    std::size_t line = f.source_line();
    fmt::format_to(std::back_inserter(out), "  {:>3}: {}\n", i, name.empty() ? "<unknown>" : name);
    if (!file.empty()) {
      fmt::format_to(std::back_inserter(out), "         at {}:{}\n", file, line);
      append_snippet(out, file, line);
    } else {
      fmt::format_to(std::back_inserter(out), "         at {}\n", f.address());
    }
  }
  fmt::format_to(std::back_inserter(out), "\nThe application failed unexpectedly:\n  {}\n", failure.description());
  return out;
}

std::string trace_text(const boost::stacktrace::stacktrace& trace) {
  std::string text = boost::stacktrace::to_string(trace);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string uncaught_exception_message() {
  std::exception_ptr current = std::current_exception();
  if (!current) return "std::terminate called without an active exception";
  std::string type = "an unknown type";
  if (const std::type_info* t = abi::__cxa_current_exception_type()) {
    type = boost::core::demangle(t->name());
  }
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    return fmt::format("uncaught exception of type {}: {}", type, e.what());
  } catch (...) {
    return fmt::format("uncaught exception of type {}", type);
  }
}

[[noreturn]] void on_terminate() { fatal_error_handler(Failure{std::nullopt, uncaught_exception_message()}); }

}  // namespace

namespace detail {

pid_t current_thread() noexcept { return static_cast<pid_t>(::syscall(SYS_gettid)); }

bool claim_report() noexcept {
  pid_t none = 0;
  return g_reporter.compare_exchange_strong(none, current_thread());
}

pid_t reporter() noexcept { return g_reporter.load(); }

}  // namespace detail

bool failing() noexcept { return g_reporter.load() != 0; }

std::string Failure::description() const {
  if (!location) return message;
  return fmt::format("{}: {}", location->to_string(), message);
}

void install_fatal_handler() { std::set_terminate(on_terminate); }

void set_dialog_hook(DialogHook hook) { g_hook.store(hook); }

std::string dialog_text(const Failure& failure, std::string_view backtrace) {
  return fmt::format("Unexcepted Error\xef\xbc\x9a\n{}\n{}", failure.description(), backtrace);
}

void fatal_error_handler(const Failure& failure) {
  if (t_reporting) {
    // The report itself failed: say so and leave without a second report.
    write_stderr("fatal error while reporting a fatal error\n");
    std::_Exit(1);
  }
  t_reporting = true;
  if (!detail::claim_report()) {
    // Another thread is reporting and will end the process; wait for it.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  // Skip this function's own frame; the failing code is what matters.
  boost::stacktrace::stacktrace trace(1, static_cast<std::size_t>(-1));
  const std::string report = report_text(failure, trace);
  write_stderr(report);
  // In the log file as a crash's report is: one error line, its further lines continued.
  if (const int fd = detail::report_log_file(); fd >= 0) {
    log::detail::write_plain_log_line(fd, log::Level::Error, report);
  }
  const std::string text = dialog_text(failure, trace_text(trace));
  if (DialogHook hook = g_hook.load()) hook(text);
  std::_Exit(1);
}

void fail(std::string_view message, SourceLocation at) { fatal_error_handler(Failure{at, std::string(message)}); }

}  // namespace kestrin::fatal
