// The crash signals: the fatal report written from inside the signal handler.
//
// A handler may run while the failing thread holds the allocator's lock or any other, so it
// uses only calls that are safe there: fixed buffers filled by hand, write(2), the return
// addresses of backtrace(3) (its library is loaded at install time) named through
// /proc/self/maps, and child processes started with posix_spawn(3), whose standard input and
// output are set by file actions made at install time from descriptors kept for them.
// A child's input is written once it runs, while it reads: a pipe may hold as little as one
// page (the kernel's size for a user over its allowance of pipe buffers), far less than the
// dialog's text or the namer's input.
//
// The frames are named (function, source file and line) by a child process, the program
// started once more (name_crash_frames), which the handler waits for within a limit: the
// report on standard error goes out at once with files and offsets alone, the log file and
// the dialog get the named frames.

#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "escape.hpp"
#include "fatal_claim.hpp"
#include "kestrin/fatal.hpp"

extern char** environ;

namespace kestrin::fatal {

namespace {

// g_error ends in a breakpoint trap, abort() and a failed assert() in SIGABRT.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr int kMaxFrames = 64;
constexpr std::size_t kModuleChars = 512;
// The dialog's text at most; a longer one is cut there.
constexpr std::size_t kDialogChars = 60 * 1024;
// The names of every frame, as the namer writes them.
constexpr std::size_t kNamesChars = 128 * 1024;
// How long the namer may take to read the program's debugging information and answer.
constexpr int kNamerLimitMs = 30000;
// The report's own frames, the unwinder and the start of the dialog's process, with room for
// a handler that runs before ours and for the sanitizers' larger frames.
constexpr std::size_t kAltStackBytes = 256 * 1024;

/// Text appended to a fixed buffer; what does not fit is left out.
class Text {
public:
  Text(char* data, std::size_t capacity) : data_(data), capacity_(capacity) {}

  Text& add(std::string_view text) {
    for (char c : text) {
      if (size_ == capacity_) break;
      data_[size_++] = c;
    }
    return *this;
  }
  Text& hex(std::uintptr_t value) {
    char digits[2 * sizeof value];
    std::size_t n = 0;
    do {
      digits[n++] = "0123456789abcdef"[value & 0xF];
      value >>= 4;
    } while (value != 0);
    add("0x");
    while (n > 0) add(std::string_view(&digits[--n], 1));
    return *this;
  }
  /// A decimal number right-aligned in `width` places.
  Text& dec(std::size_t value, std::size_t width = 0) {
    char digits[24];
    std::size_t n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    for (std::size_t i = n; i < width; ++i) add(" ");
    while (n > 0) add(std::string_view(&digits[--n], 1));
    return *this;
  }
  std::string_view view() const { return {data_, size_}; }

private:
  char* data_;
  std::size_t capacity_;
  std::size_t size_ = 0;
};

struct Frame {
  std::uintptr_t address = 0;
  std::uintptr_t offset = 0;  // in the mapped file
  char module[kModuleChars] = {};
  bool interrupted = false;  // the instruction the signal interrupted, not a return address
  // From the namer, in g_names; empty where it knows none.
  std::string_view function;
  std::string_view file;
  std::string_view line;
};

// Everything the handler fills is here, none of it on the (perhaps overflowed) stack.
Frame g_frames[kMaxFrames];
void* g_addresses[kMaxFrames + 1];
char g_report[128 * 1024];
char g_dialog[kDialogChars];
char g_names[kNamesChars];
char g_namer_input[kMaxFrames * (kModuleChars + 24)];
char g_maps[4096];
char g_line[kModuleChars + 128];

std::atomic<int> g_log_fd{-1};
std::atomic<int> g_pipe_bytes{0};
std::string g_dialog_program;
std::vector<std::string> g_dialog_args;
std::vector<char*> g_dialog_argv;
std::vector<std::string> g_namer_args;
std::vector<char*> g_namer_argv;  // empty: no namer
posix_spawnattr_t g_spawn_attr;
// Kept for a child's standard input and output: a pipe's end is put in their place just before
// the child starts, and the file actions made at install time put them at 0 and 1 in the
// child. This process's own standard input and output stay as they are (a program may still
// be reading and writing them).
int g_child_input = -1;
int g_child_output = -1;
// Put in the place of a child's input once it has started, so that the child alone holds the
// reading end of its pipe.
int g_no_input = -1;
posix_spawn_file_actions_t g_dialog_actions;
posix_spawn_file_actions_t g_namer_actions;

/// Sets the size that tests give to the pipes to a child.
void size_pipe(const int (&ends)[2]) {
  if (const int bytes = g_pipe_bytes.load(); bytes > 0) ::fcntl(ends[1], F_SETPIPE_SZ, bytes);
}

void write_all(int fd, std::string_view text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

struct SignalInfo {
  int number;
  const char* name;
  const char* what;
  bool fault;  // raised by the processor: the address of the fault is known
};

constexpr SignalInfo kSignalInfo[] = {
    {SIGSEGV, "SIGSEGV", "segmentation fault", true}, {SIGBUS, "SIGBUS", "bus error", true},
    {SIGILL, "SIGILL", "illegal instruction", true},  {SIGFPE, "SIGFPE", "floating-point exception", true},
    {SIGABRT, "SIGABRT", "aborted", false},           {SIGTRAP, "SIGTRAP", "trace/breakpoint trap", false},
};

/// A hexadecimal number at the start of `text`, which is advanced past it.
std::uintptr_t read_hex(std::string_view& text) {
  std::uintptr_t value = 0;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (digit < 0) break;
    value = value * 16 + static_cast<std::uintptr_t>(digit);
  }
  text.remove_prefix(i);
  return value;
}

void skip_field(std::string_view& text) {
  while (!text.empty() && text.front() != ' ') text.remove_prefix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
}

/// One line of /proc/self/maps, "start-end perms offset dev inode path": names the frames
/// whose address it maps.
void name_frames(std::string_view line, int count) {
  std::string_view rest = line;
  const std::uintptr_t start = read_hex(rest);
  if (rest.empty() || rest.front() != '-') return;
  rest.remove_prefix(1);
  const std::uintptr_t end = read_hex(rest);
  skip_field(rest);  // the end's rest, then the permissions
  skip_field(rest);
  const std::uintptr_t file_offset = read_hex(rest);
  skip_field(rest);
  skip_field(rest);  // device
  skip_field(rest);  // inode
  if (rest.empty()) return;
  for (int i = 0; i < count; ++i) {
    Frame& f = g_frames[i];
    if (f.address < start || f.address >= end || f.module[0] != '\0') continue;
    const std::size_t n = rest.size() < kModuleChars - 1 ? rest.size() : kModuleChars - 1;
    std::memcpy(f.module, rest.data(), n);
    f.module[n] = '\0';
    f.offset = f.address - start + file_offset;
  }
}

void name_frames_from_maps(int count) {
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::size_t used = 0;  // bytes of the current line in g_line
  bool overlong = false;
  for (;;) {
    const ssize_t n = ::read(fd, g_maps, sizeof g_maps);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      const char c = g_maps[i];
      if (c == '\n') {
        if (!overlong) name_frames(std::string_view(g_line, used), count);
        used = 0;
        overlong = false;
      } else if (used < sizeof g_line) {
        g_line[used++] = c;
      } else {
        overlong = true;
      }
    }
  }
  ::close(fd);
}

void add_frame_name(Text& out, const Frame& f) {
  if (f.module[0] != '\0') {
    out.add(f.module).add("+").hex(f.offset);
  } else {
    out.add("<unknown>");
  }
}

void wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

/// Starts `argv` with a pipe on its standard input, whose writing end is stored in `input`,
/// and, when `output` is given, a pipe on its standard output, whose reading end is stored
/// there; -1 when it cannot be started. Only the child holds the other ends: its end is the
/// end of the output, and a write to a child that has ended fails (the report blocks SIGPIPE)
/// instead of waiting for ever.
pid_t start_child(char* const* argv, const posix_spawn_file_actions_t* actions, int* input, int* output) {
  int in[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return -1;
  size_pipe(in);
  const bool placed = ::dup3(in[0], g_child_input, O_CLOEXEC) >= 0;
  ::close(in[0]);
  if (!placed) {
    ::close(in[1]);
    return -1;
  }
  int out[2] = {-1, -1};
  if (output != nullptr) {
    bool out_placed = ::pipe2(out, O_CLOEXEC) == 0;
    if (out_placed) {
      size_pipe(out);
      out_placed = ::dup3(out[1], g_child_output, O_CLOEXEC) >= 0;
      ::close(out[1]);
      if (!out_placed) ::close(out[0]);
    }
    if (!out_placed) {
      ::close(in[1]);
      return -1;
    }
  }
  pid_t pid = -1;
  const bool spawned = ::posix_spawn(&pid, g_dialog_program.c_str(), actions, &g_spawn_attr, argv, environ) == 0;
  ::dup3(g_no_input, g_child_input, O_CLOEXEC);
  if (output != nullptr) {
    ::close(g_child_output);
    g_child_output = -1;
  }
  if (!spawned) {
    ::close(in[1]);
    if (output != nullptr) ::close(out[0]);
    return -1;
  }
  *input = in[1];
  if (output != nullptr) *output = out[0];
  return pid;
}

long long now_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

/// Has the namer name the frames: one line a frame in ("OFFSET f|r FILE": the offset in the
/// file, hexadecimal; f for the interrupted instruction, r for a return address), one line a
/// frame out ("FUNCTION<tab>FILE<tab>LINE", each part empty where unknown). A namer that has
/// not ended within its limit is killed; the frames it did not name keep their files and
/// offsets alone.
void name_frames_by_namer(int count) {
  if (g_namer_argv.empty() || g_child_input < 0 || g_child_output < 0 || g_no_input < 0 || count == 0) return;
  Text input(g_namer_input, sizeof g_namer_input);
  for (int i = 0; i < count; ++i) {
    const Frame& f = g_frames[i];
    if (f.module[0] == '\0') {
      input.add("0 r\n");
      continue;
    }
    char digits[2 * sizeof(std::uintptr_t) + 2];
    Text offset(digits, sizeof digits);
    offset.hex(f.offset);
    input.add(offset.view().substr(2)).add(f.interrupted ? " f " : " r ").add(f.module).add("\n");
  }
  int to_namer = -1;
  int output = -1;
  const pid_t pid = start_child(g_namer_argv.data(), &g_namer_actions, &to_namer, &output);
  if (pid < 0) return;
  // The frames are written while the names are read: the namer answers each line as it reads
  // it, and either pipe may hold less than the whole of its text.
  std::string_view unsent = input.view();
  if (const int flags = ::fcntl(to_namer, F_GETFL); flags >= 0) ::fcntl(to_namer, F_SETFL, flags | O_NONBLOCK);
  std::size_t used = 0;
  bool ended = false;
  const long long deadline = now_ms() + kNamerLimitMs;
  while (used < sizeof g_names) {
    if (unsent.empty() && to_namer >= 0) {
      // The end of its input: the namer answers the last lines and ends.
      ::close(to_namer);
      to_namer = -1;
    }
    const long long left = deadline - now_ms();
    if (left <= 0) break;
    pollfd ready[2] = {{output, POLLIN, 0}, {to_namer, POLLOUT, 0}};
    const int r = ::poll(ready, to_namer >= 0 ? 2 : 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    if (to_namer >= 0 && ready[1].revents != 0) {
      const ssize_t n = ::write(to_namer, unsent.data(), unsent.size());
      if (n > 0) {
        unsent.remove_prefix(static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        unsent = {};  // the namer has gone; what it answered still counts
      }
    }
    if (ready[0].revents == 0) continue;
    const ssize_t n = ::read(output, g_names + used, sizeof g_names - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended = n == 0;
      break;
    }
    used += static_cast<std::size_t>(n);
  }
  if (to_namer >= 0) ::close(to_namer);
  ::close(output);
  if (!ended) ::kill(pid, SIGKILL);
  wait_for(pid);

  // Whole lines only: a line cut short names nothing.
  std::string_view names(g_names, used);
  for (int i = 0; i < count; ++i) {
    const std::size_t end = names.find('\n');
    if (end == std::string_view::npos) break;
    const std::string_view line = names.substr(0, end);
    names.remove_prefix(end + 1);
    const std::size_t tab1 = line.find('\t');
    const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos) continue;
    g_frames[i].function = line.substr(0, tab1);
    g_frames[i].file = line.substr(tab1 + 1, tab2 - tab1 - 1);
    g_frames[i].line = line.substr(tab2 + 1);
  }
}

/// "FILE:LINE", or the file alone.
void add_source(Text& out, const Frame& f) {
  out.add(f.file);
  if (!f.line.empty()) out.add(":").add(f.line);
}

/// The report: the same layout as the failure handler's, every frame most recent call last,
/// named where the namer named it, with its file, offset and address.
std::string_view compose_report(int count, std::string_view description) {
  Text report(g_report, sizeof g_report);
  report.add("Backtrace (most recent call last):\n");
  for (int i = count; i-- > 0;) {
    const Frame& f = g_frames[i];
    report.add("  ").dec(static_cast<std::size_t>(i), 3).add(": ");
    if (f.function.empty()) {
      add_frame_name(report, f);
      report.add("\n         at ").hex(f.address).add("\n");
      continue;
    }
    report.add(f.function).add("\n");
    if (!f.file.empty()) {
      report.add("         at ");
      add_source(report, f);
      report.add("\n");
    }
    report.add("         in ");
    add_frame_name(report, f);
    report.add(" at ").hex(f.address).add("\n");
  }
  report.add("\nThe application failed unexpectedly:\n  ").add(description).add("\n");
  return report.view();
}

/// Starts the dialog program with `text` on its standard input and waits for it to end.
void show_dialog(std::string_view text) {
  if (g_dialog_program.empty() || g_child_input < 0 || g_no_input < 0) return;
  int input = -1;
  const pid_t pid = start_child(g_dialog_argv.data(), &g_dialog_actions, &input, nullptr);
  if (pid < 0) return;
  // The dialog reads the whole text before it shows it.
  write_all(input, text);
  ::close(input);
  wait_for(pid);
}

/// The address of the instruction the signal interrupted; 0 where unknown.
std::uintptr_t interrupted_address(const void* context) {
  if (context == nullptr) return 0;
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return 0;
#endif
}

void on_crash_signal(int number, siginfo_t* info, void* context) {
  // A closed standard error, or a child that ends before it has read its input, fails the
  // write that reaches it instead of ending the process before its report is done.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  if (!detail::claim_report()) {
    if (detail::current_thread() == detail::reporter()) {
      // A crash inside the report itself: end at once rather than never.
      write_all(STDERR_FILENO, "fatal signal while reporting a fatal error\n");
      ::_exit(1);
    }
    // Another thread reports and ends the process once its dialog is closed; this one waits,
    // the main thread too: no report needs the main loop (a crash's dialog is a process of its
    // own, and a failure's is shown by such a process when the main loop does not take it).
    for (;;) ::pause();
  }

  // The frames begin at the interrupted instruction: this handler's own frame, those of a
  // handler that called it and the signal's return path are left out. Where that instruction
  // is not among them, every frame but this handler's is kept.
  const int captured = ::backtrace(g_addresses, kMaxFrames + 1);
  int first = captured > 1 ? 1 : captured;
  bool found = false;
  if (const std::uintptr_t at = interrupted_address(context); at != 0) {
    for (int i = 1; i < captured && !found; ++i) {
      if (reinterpret_cast<std::uintptr_t>(g_addresses[i]) != at) continue;
      first = i;
      found = true;
    }
  }
  const int count = captured - first;
  for (int i = 0; i < count; ++i) g_frames[i].address = reinterpret_cast<std::uintptr_t>(g_addresses[first + i]);
  if (count > 0) g_frames[0].interrupted = found;
  name_frames_from_maps(count);

  const SignalInfo* known = nullptr;
  for (const SignalInfo& s : kSignalInfo) {
    if (s.number == number) known = &s;
  }
  char description_buffer[256];
  Text description(description_buffer, sizeof description_buffer);
  description.add("fatal signal ").add(known != nullptr ? known->name : "").add(" (");
  description.add(known != nullptr ? known->what : "").add(")");
  // A signal sent by a program (raise, kill) has no fault address.
  if (known != nullptr && known->fault && info != nullptr && info->si_code > 0) {
    description.add(" at address ").hex(reinterpret_cast<std::uintptr_t>(info->si_addr));
  }

  write_all(STDERR_FILENO, compose_report(count, description.view()));
  name_frames_by_namer(count);
  const std::string_view report = compose_report(count, description.view());
  if (const int fd = g_log_fd.load(); fd >= 0) {
    // One error line of the log file's own form, the report's further lines as its
    // continuation lines.
    log::detail::write_plain_log_line(fd, log::Level::Error, report);
  }

  // The dialog text, its backtrace most recent call first as in the failure handler's.
  Text dialog(g_dialog, sizeof g_dialog);
  dialog.add("Unexcepted Error\xef\xbc\x9a\n").add(description.view()).add("\n");
  for (int i = 0; i < count; ++i) {
    if (i > 0) dialog.add("\n");
    const Frame& f = g_frames[i];
    dialog.dec(static_cast<std::size_t>(i), 2).add("# ");
    if (f.function.empty()) {
      add_frame_name(dialog, f);
      dialog.add(" at ").hex(f.address);
      continue;
    }
    dialog.add(f.function);
    if (!f.file.empty()) {
      dialog.add(" at ");
      add_source(dialog, f);
    }
    dialog.add(" (");
    add_frame_name(dialog, f);
    dialog.add(" at ").hex(f.address).add(")");
  }
  show_dialog(dialog.view());
  ::_exit(1);
}

/// The calling thread's alternate signal stack: mapped with a guard page below it on first
/// use, given back when the thread ends (the stack that was set before is set again).
class AlternateStack {
public:
  AlternateStack() {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::size_t size = kAltStackBytes;
    const long least = ::sysconf(_SC_MINSIGSTKSZ);
    if (least > 0 && static_cast<std::size_t>(least) > size) size = static_cast<std::size_t>(least);
    size = (size + page - 1) / page * page;
    void* mapped =
        ::mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED) return;
    ::mprotect(mapped, page, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(mapped) + page;
    stack.ss_size = size;
    if (::sigaltstack(&stack, &previous_) != 0) {
      ::munmap(mapped, size + page);
      return;
    }
    mapped_ = mapped;
    mapped_bytes_ = size + page;
    stack_ = stack.ss_sp;
  }
  ~AlternateStack() {
    if (mapped_ == nullptr) return;
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == stack_) {
      if ((previous_.ss_flags & SS_DISABLE) != 0 || previous_.ss_sp == nullptr) {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
      } else {
        previous_.ss_flags = 0;
        ::sigaltstack(&previous_, nullptr);
      }
    }
    ::munmap(mapped_, mapped_bytes_);
  }
  AlternateStack(const AlternateStack&) = delete;
  AlternateStack& operator=(const AlternateStack&) = delete;

private:
  void* mapped_ = nullptr;
  std::size_t mapped_bytes_ = 0;
  void* stack_ = nullptr;
  stack_t previous_{};
};

}  // namespace

void use_alternate_signal_stack() { thread_local AlternateStack stack; }

void keep_crash_handlers_on_alternate_stack() {
  for (int s : kCrashSignals) {
    struct sigaction action {};
    if (::sigaction(s, nullptr, &action) != 0) continue;
    if ((action.sa_flags & SA_ONSTACK) != 0) continue;
    if ((action.sa_flags & SA_SIGINFO) == 0 && (action.sa_handler == SIG_DFL || action.sa_handler == SIG_IGN)) continue;
    action.sa_flags |= SA_ONSTACK;
    ::sigaction(s, &action, nullptr);
  }
}

void install_crash_handler(std::string dialog_program, std::vector<std::string> dialog_argv,
                           std::vector<std::string> namer_argv) {
  // Loads the unwinder now: its first use would open a library, which allocates.
  void* warm[2];
  (void)::backtrace(warm, 2);

  g_dialog_program = std::move(dialog_program);
  g_dialog_args = std::move(dialog_argv);
  if (g_dialog_args.empty()) g_dialog_args.push_back(g_dialog_program);
  g_dialog_argv.clear();
  for (std::string& a : g_dialog_args) g_dialog_argv.push_back(a.data());
  g_dialog_argv.push_back(nullptr);
  g_namer_args = std::move(namer_argv);
  g_namer_argv.clear();
  for (std::string& a : g_namer_args) g_namer_argv.push_back(a.data());
  if (!g_namer_argv.empty()) g_namer_argv.push_back(nullptr);
  if (g_child_input < 0) {
    g_child_input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    g_child_output = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    g_no_input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::posix_spawn_file_actions_init(&g_dialog_actions);
    ::posix_spawn_file_actions_adddup2(&g_dialog_actions, g_child_input, STDIN_FILENO);
    ::posix_spawn_file_actions_init(&g_namer_actions);
    ::posix_spawn_file_actions_adddup2(&g_namer_actions, g_child_input, STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&g_namer_actions, g_child_output, STDOUT_FILENO);
  }
  // The dialog starts with no signal blocked (the handler blocks its own) and the crash
  // signals at their defaults.
  ::posix_spawnattr_init(&g_spawn_attr);
  sigset_t none;
  sigemptyset(&none);
  ::posix_spawnattr_setsigmask(&g_spawn_attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : kCrashSignals) sigaddset(&defaults, s);
  ::posix_spawnattr_setsigdefault(&g_spawn_attr, &defaults);
  ::posix_spawnattr_setflags(&g_spawn_attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  use_alternate_signal_stack();

  struct sigaction action {};
  action.sa_sigaction = on_crash_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int s : kCrashSignals) sigaddset(&action.sa_mask, s);
  for (int s : kCrashSignals) ::sigaction(s, &action, nullptr);
}

int detail::report_log_file() noexcept { return g_log_fd.load(); }

void set_crash_pipe_bytes(int bytes) { g_pipe_bytes.store(bytes); }

void set_crash_log_file(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  const int old = g_log_fd.exchange(fd);
  if (old >= 0) ::close(old);
}

}  // namespace kestrin::fatal
