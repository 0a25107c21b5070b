// Level names, the LOG_LEVEL parser and the line format shared by every sink.

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>

#include "escape.hpp"
#include "kestrin/log.hpp"

namespace kestrin::log {

namespace {

struct LevelInfo {
  std::string_view name;
  std::string_view colour;
};

// Entry i belongs to the level whose numeric value is i + 1, so the order here must follow Level;
// moving a row would give levels the wrong name and colour.
constexpr std::array<LevelInfo, 5> kLevels{{
    {"ERROR", "31"},
    {"WARN", "33"},
    {"INFO", "37"},
    {"DEBUG", "37"},
    {"TRACE", "37"},
}};

const LevelInfo& info_of(Level level) {
  // A level of 0 wraps round to the largest size_t, fails the bound test and, like a value above
  // 5, gets entry 2, "INFO". So at() cannot throw, which the noexcept write_plain_log_line relies
  // on.
  auto index = static_cast<std::size_t>(level) - 1;
  return kLevels.at(index < kLevels.size() ? index : 2);
}

// Only `a` is folded, and only its ASCII letters, so `lower` must already be in lower case: "WaRn"
// matches "warn".
bool equals_ascii_nocase(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

std::string_view level_name(Level level) { return info_of(level).name; }

// The whole value has to match: " debug" with its leading space falls through to Info, as a
// missing value does.
LevelFilter parse_level_filter(std::optional<std::string_view> value) {
  if (!value) return LevelFilter::Info;
  static constexpr std::array<std::pair<std::string_view, LevelFilter>, 6> kNames{{
      {"off", LevelFilter::Off},
      {"error", LevelFilter::Error},
      {"warn", LevelFilter::Warn},
      {"info", LevelFilter::Info},
      {"debug", LevelFilter::Debug},
      {"trace", LevelFilter::Trace},
  }};
  for (const auto& [name, filter] : kNames) {
    if (equals_ascii_nocase(*value, name)) return filter;
  }
  return LevelFilter::Info;
}

void append_escaped(std::string& out, std::string_view text) {
  detail::escape_into([&out](std::string_view piece) { out += piece; }, text, detail::Escaping::Outside);
}

void append_message(std::string& out, std::string_view message) {
  detail::escape_into([&out](std::string_view piece) { out += piece; }, message, detail::Escaping::Message);
}

void format_log_line(std::string& out, Level level, std::string_view message) {
  const LevelInfo& li = info_of(level);
  // Only a size hint: escapes and continuation indents can lengthen the line, and the string then
  // grows by itself.
  out.reserve(out.size() + message.size() + 16);
  out += "[\x1b[";
  out += li.colour;
  out += 'm';
  out += li.name;
  out += "\x1b[0m] ";
  append_message(out, message);
  out += '\n';
}

void format_plain_log_line(std::string& out, Level level, std::string_view message) {
  out.reserve(out.size() + message.size() + 8);
  out += '[';
  out += info_of(level).name;
  out += "] ";
  append_message(out, message);
  out += '\n';
}

// Has to give the same bytes as format_plain_log_line, so a change to the line's form belongs in
// both.
void detail::write_plain_log_line(int fd, Level level, std::string_view message) noexcept {
  // Gathered in a buffer of its own and written when full, so that nothing allocates.
  struct Buffered {
    int fd;
    char data[1024];
    std::size_t used = 0;
    void flush() {
      std::size_t done = 0;
      // write may take only part of the data, so each pass goes on from `done`. An interrupted
      // call is repeated; after another error the rest of the buffer is dropped.
      while (done < used) {
        const ssize_t n = ::write(fd, data + done, used - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      // Emptied even after a failed write, so that operator() has room again and cannot run past
      // `data`.
      used = 0;
    }
    void operator()(std::string_view piece) {
      for (const char c : piece) {
        // A line of 2500 bytes leaves in pieces of 1024, 1024 and 452, the last by the closing
        // flush.
        if (used == sizeof data) flush();
        data[used++] = c;
      }
    }
  } out{fd, {}};
  out("[");
  out(info_of(level).name);
  out("] ");
  detail::escape_into(out, message, detail::Escaping::Message);
  out("\n");
  out.flush();
}

std::string format_log_line(Level level, std::string_view message) {
  std::string out;
  format_log_line(out, level, message);
  return out;
}

}  // namespace kestrin::log
