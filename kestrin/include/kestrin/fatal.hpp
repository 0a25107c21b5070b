#pragma once
// The fatal-failure report. Every unexpected failure (a failed internal check, an
// exception that reaches std::terminate on any thread, std::terminate itself) ends here:
//
//   1. the report, backtrace first with the most recent call last, then the failure,
//      is written to standard error at once, and as one error line to the log file
//      (set_crash_log_file);
//   2. the dialog text is composed:
//        "Unexcepted Error：" LF <file:line:column: message> LF <backtrace>
//      (no line break after the backtrace);
//   3. the dialog hook, when one is set, is called with that text and may block until
//      the user has closed the dialog;
//   4. the process ends with exit status 1, saving and releasing nothing.
//
// A crash signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE: a fault; SIGABRT: abort(), a failed
// assert(); SIGTRAP: g_error) takes the same steps inside its signal handler, with nothing that allocates:
// the backtrace is a list of return addresses, each named by the file mapped there and its
// offset in that file, which is the report written to standard error at once; a program
// started for it (the namer) then names the frames by function, source file and line where
// the build has them, the report with those names goes to the log file, and the dialog
// is shown by a program started for it with the text on its standard input.
//
//   int main() { kestrin::fatal::install_fatal_handler(); ... }
//   KESTRIN_ASSERT(index < keys.size());
//   kestrin::fatal::check(ok, "the device table is complete");

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrin/source_location.hpp"

namespace kestrin::fatal {

/// What failed and, when known, where.
struct Failure {
  std::optional<SourceLocation> location;
  std::string message;

  /// "file:line:column: message", or the message alone when the place is unknown.
  std::string description() const;
};

/// Shows the dialog text to the user and returns once the dialog is closed.
using DialogHook = void (*)(const std::string& text);

/// Routes std::terminate (and so every exception that escapes, on any thread) to
/// fatal_error_handler. Call first thing in main.
void install_fatal_handler();

/// Replaces the dialog hook; nullptr (the default) shows no dialog.
void set_dialog_hook(DialogHook hook);

/// Reports `failure` with the backtrace of the calling thread and ends the process with
/// status 1. A second failure on another thread meanwhile waits for the first report;
/// a failure inside the report itself ends the process at once.
[[noreturn]] void fatal_error_handler(const Failure& failure);

/// True once a fatal report has begun, on any thread; nothing new should start from then on.
/// Safe in a signal handler.
bool failing() noexcept;

/// Routes the crash signals to the report. `dialog_program` (a path, run with `dialog_argv`
/// and the dialog text on its standard input, waited for) shows the dialog; empty shows none.
/// Run with `namer_argv` it names the frames (name_crash_frames); none: the frames keep their
/// files and offsets alone. The calling thread gets an alternate signal stack, so that a stack
/// overflow is reported.
void install_crash_handler(std::string dialog_program = {}, std::vector<std::string> dialog_argv = {},
                           std::vector<std::string> namer_argv = {});

/// Makes every pipe the crash handler opens to a child hold `bytes` only, as the kernel makes
/// them for a user over its allowance of pipe buffers (one page each beyond
/// pipe-user-pages-soft); 0, the default, keeps the kernel's size (tests).
void set_crash_pipe_bytes(int bytes);

/// The namer's work, in a process of the same program as the one that crashed: reads one frame
/// a line from `in` ("OFFSET KIND FILE": the offset in the mapped file, hexadecimal; KIND f for
/// the interrupted instruction, r for a return address) and writes one line a frame to `out`
/// ("FUNCTION<tab>SOURCE FILE<tab>LINE", each part empty where unknown). Answers 0.
int name_crash_frames(std::istream& in, std::ostream& out);

/// Gives the calling thread an alternate signal stack (once; kept until the thread ends), on
/// which the crash report runs even when the thread's own stack has overflowed. Every thread
/// the program starts calls it first.
void use_alternate_signal_stack();

/// Lets the handlers of the crash signals that are installed now run on the alternate signal
/// stack. A library that installs its own handler after ours (and passes the faults it does
/// not own on to ours) may leave that out, and a stack overflow would then end the process
/// without a report.
void keep_crash_handlers_on_alternate_stack();

/// The file the fatal report (a failure's or a crash's) is appended to as one error line of
/// the log, besides standard error (the log file, opened once more for the handlers' own
/// writes). Fails silently.
void set_crash_log_file(const std::filesystem::path& file);

/// The dialog text for `failure` and a backtrace in its multi-line text form.
std::string dialog_text(const Failure& failure, std::string_view backtrace);

/// Ends the process through the fatal report with `message`.
[[noreturn]] void fail(std::string_view message, SourceLocation at = SourceLocation::current());

/// An internal check: fails with `message` when `ok` is false.
inline void check(bool ok, std::string_view message, SourceLocation at = SourceLocation::current()) {
  if (!ok) fail(message, at);
}

}  // namespace kestrin::fatal

/// Checks an invariant of the program; a false condition is a fatal failure that names
/// the condition and the place of the check.
#define KESTRIN_ASSERT(cond) ::kestrin::fatal::check(static_cast<bool>(cond), "assertion failed: " #cond)
