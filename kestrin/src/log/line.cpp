// Level names, the LOG_LEVEL parser and the line format shared by every sink.

#include <array>
#include <cstddef>

#include "kestrin/log.hpp"

namespace kestrin::log {

namespace {

struct LevelInfo {
  std::string_view name;
  std::string_view colour;
};

constexpr std::array<LevelInfo, 5> kLevels{{
    {"ERROR", "31"},
    {"WARN", "33"},
    {"INFO", "37"},
    {"DEBUG", "37"},
    {"TRACE", "37"},
}};

const LevelInfo& info_of(Level level) {
  auto index = static_cast<std::size_t>(level) - 1;
  return kLevels.at(index < kLevels.size() ? index : 2);
}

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

void format_log_line(std::string& out, Level level, std::string_view message) {
  const LevelInfo& li = info_of(level);
  out.reserve(out.size() + message.size() + 16);
  out += "[\x1b[";
  out += li.colour;
  out += 'm';
  out += li.name;
  out += "\x1b[0m] ";
  out += message;
  out += '\n';
}

std::string format_log_line(Level level, std::string_view message) {
  std::string out;
  format_log_line(out, level, message);
  return out;
}

}  // namespace kestrin::log
