#pragma once
// The logging facade: five levels, a target per message (the module path of the code
// that logs, such as "kestrin4k::kestrin"), and pluggable sinks.
//
//   kestrin::log::info("kestrin_configurator", "连接到设备");
//   kestrin::log::debug("kestrin4k::kestrin", "send {}", kestrin::hexdump(bytes));
//
// Nothing is formatted for a message below the active level: the arguments are only
// formatted once `enabled(level, target)` holds. Every sink writes one line per message,
//
//   "[" ESC "[37m" "INFO" ESC "[0m" "] " message LF     (standard output)
//   "[INFO] " message LF                                (the log file: no colour codes)
//
// with no time stamp, target or thread name. A message's own line breaks (a hex dump, a
// record in its multi-line form) are kept, each further line starting with four blanks, so
// that only a message can begin a line with "[". Text that comes from outside the program
// is put into a message through `outside`, which escapes its line breaks, its other control
// characters and its backslashes:
//
//   kestrin::log::info(target, "设备名称：{}", kestrin::log::outside(name));
//
// Each logged line reaches each sink whole; lines from different threads never interleave.
// Any thread may log.
//
// The facade is built on spdlog (one logger per target, all sharing the installed sinks);
// sinks are spdlog sinks, only forward-declared here so that callers need not include spdlog.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kestrin/result.hpp"

namespace spdlog::sinks {
class sink;
}

namespace kestrin::log {

/// The level of a message, in increasing verbosity.
enum class Level : std::uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

/// The level filter: a message passes when its level is at or below the filter.
enum class LevelFilter : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

/// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);

/// The level filter named by the LOG_LEVEL environment value: its whole value, compared
/// ASCII case-insensitively, is one of "off", "error", "warn", "info", "debug", "trace".
/// Anything else (no value, empty, another word, surrounding blanks) selects Info.
LevelFilter parse_level_filter(std::optional<std::string_view> value);

/// The target of the windowing event loop's runner; its messages are capped at Error.
inline constexpr std::string_view kEventLoopRunnerTarget = "kestrin_configurator::shell::event_loop";

/// The process-wide level filter (Info until set).
void set_level_filter(LevelFilter filter);
LevelFilter level_filter();

/// Caps one target's messages at `cap`, whatever the process-wide filter says.
/// The cap applies to exactly that target name.
void set_target_cap(std::string_view target, LevelFilter cap);
/// Removes every per-target cap.
void clear_target_caps();

/// True when a message of `level` from `target` would be written.
bool enabled(Level level, std::string_view target);

/// Appends text from outside the program to `out` escaped, so that it stays on its line,
/// reads the same on every display and sends a terminal no escape sequence: LF, CR and TAB
/// as "\n", "\r", "\t", the other C0 controls and DEL as "\x1b" and the like, the C1
/// controls U+0080 to U+009F, the bidirectional controls U+202A to U+202E and U+2066 to
/// U+2069 and the separators U+2028 and U+2029 as "\u{9b}", "\u{202e}" and the like, bytes
/// that are not UTF-8 as "\xff", and a backslash as "\\". Everything else is copied as it is.
void append_escaped(std::string& out, std::string_view text);

/// Appends a message to `out` as a log line holds it: escaped as append_escaped does, except
/// that a backslash is kept and an LF starts a continuation line, which begins with four
/// blanks (an LF that ends the message ends its line).
void append_message(std::string& out, std::string_view message);

/// Text from outside the program in a log message (a device's name, a page's text, a file
/// name, a server's answer): formats as append_escaped writes it.
struct Outside {
  std::string_view text;
};
inline Outside outside(std::string_view text) { return Outside{text}; }

/// Appends one log line to `out`: "[", ESC "[<colour>m", level name, ESC "[0m", "] ",
/// the message (append_message), LF. Colours: error 31, warn 33, info/debug/trace 37.
void format_log_line(std::string& out, Level level, std::string_view message);
std::string format_log_line(Level level, std::string_view message);

/// The log file's line, without colour codes: "[", level name, "] ", the message
/// (append_message), LF.
void format_plain_log_line(std::string& out, Level level, std::string_view message);

// ---- sinks -----------------------------------------------------------------

using SinkPtr = std::shared_ptr<spdlog::sinks::sink>;

/// Replaces the installed sinks (in order). Every sink is given the line formatter.
/// With no sinks installed messages are dropped.
void set_sinks(std::vector<SinkPtr> sinks);

/// Installs `sinks` as the facade's targets with `filter`, and caps the event-loop
/// runner's target (kEventLoopRunnerTarget) at Error.
void install(std::vector<SinkPtr> sinks, LevelFilter filter);

/// A sink on standard output. A failed write is reported on standard error by the
/// sink's notice and logging goes on.
SinkPtr stdout_sink();

/// A sink on an open file descriptor (the descriptor is not closed); used for standard
/// output and by tests. `name` is used in the failure notice. A terminal gets the coloured
/// line (format_log_line), anything else (a pipe, a file) the plain one
/// (format_plain_log_line); which one is decided when the sink is made.
SinkPtr fd_sink(int fd, std::string name);

/// Why the log file sink did not open.
struct LogFileError {
  /// True when the log's place is taken by what is not ours to replace: a folder at the
  /// file's path, or a symbolic link in place of the log directory. Nothing was removed,
  /// and the log can go on without its file.
  bool place_taken = false;
  std::string text;  // names what could not be done
};

/// The log file sink: creates `dir` with its parents, deletes `dir/file_name` when it is
/// larger than `size_limit` bytes, then opens it for appending (created with 0666 before
/// the umask). `dir` itself is not followed when it is a symbolic link, and the file is
/// opened without blocking and without following a link; anything at the file's path that
/// is neither a regular file nor a folder (a FIFO, a socket, a link, a device) is removed
/// and a new file begins, as for an oversized one. Its lines carry no colour codes
/// (format_plain_log_line).
Result<SinkPtr, LogFileError> open_log_file_sink(const std::filesystem::path& dir, std::string_view file_name,
                                                 std::uintmax_t size_limit = 40000);

/// The log directory: the per-user configuration directory ($XDG_CONFIG_HOME, else
/// ~/.config) joined with `app_id` and "logs". Fails with "app_log_dir is None" when no
/// configuration directory can be determined.
Result<std::filesystem::path, std::string> app_log_dir(std::string_view app_id);

/// One message as a capture sink saw it.
struct CapturedLine {
  Level level;
  std::string target;
  std::string text;  // the message text, without the line decoration

  bool operator==(const CapturedLine&) const = default;
};

/// A sink that records every message it receives, for tests and tools.
class CaptureSink {
public:
  CaptureSink();
  /// The spdlog sink to install with set_sinks().
  SinkPtr sink() const;
  std::vector<CapturedLine> lines() const;
  /// The messages captured since the last take (or clear), which are then forgotten.
  std::vector<CapturedLine> take();
  /// The formatted line bytes of every message, concatenated.
  std::string text() const;
  void clear();

  struct State;

private:
  std::shared_ptr<State> state_;
};

// ---- the facade ------------------------------------------------------------

namespace detail {
void write(Level level, std::string_view target, std::string_view text);

template <typename... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (!enabled(level, target)) return;
  write(level, target, fmt::format(f, std::forward<Args>(args)...));
}
}  // namespace detail

template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  detail::log(Level::Error, target, f, std::forward<Args>(args)...);
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  detail::log(Level::Warn, target, f, std::forward<Args>(args)...);
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  detail::log(Level::Info, target, f, std::forward<Args>(args)...);
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  detail::log(Level::Debug, target, f, std::forward<Args>(args)...);
}
template <typename... Args>
void trace(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  detail::log(Level::Trace, target, f, std::forward<Args>(args)...);
}

}  // namespace kestrin::log

template <>
struct fmt::formatter<kestrin::log::Outside> {
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
  auto format(const kestrin::log::Outside& o, fmt::format_context& ctx) const {
    std::string escaped;
    kestrin::log::append_escaped(escaped, o.text);
    return std::copy(escaped.begin(), escaped.end(), ctx.out());
  }
};
