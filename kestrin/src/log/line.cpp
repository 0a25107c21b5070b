// Level names, the LOG_LEVEL parser and the line format shared by every sink.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "kestrin/log.hpp"
#include "kestrin/utf8.hpp"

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

void append_escaped(std::string& out, std::string_view text) {
  constexpr char kHex[] = "0123456789abcdef";
  const auto hex_byte = [&](unsigned char b) {
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 15];
  };
  while (!text.empty()) {
    const auto check = utf8::validate(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    for (std::size_t i = 0; i < check.valid_up_to; ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c == '\t') {
        out += "\\t";
      } else if (c < 0x20 || c == 0x7f) {
        hex_byte(c);
      } else if (c == 0xc2 && i + 1 < check.valid_up_to && static_cast<unsigned char>(text[i + 1]) < 0xa0) {
        // U+0080 to U+009F, the C1 controls (a terminal may read U+009B as an escape).
        const auto low = static_cast<unsigned char>(text[++i]);
        out += "\\u{";
        out += kHex[low >> 4];
        out += kHex[low & 15];
        out += '}';
      } else {
        out += static_cast<char>(c);
      }
    }
    text.remove_prefix(check.valid_up_to);
    // Bytes that are no UTF-8 are written as their values.
    const std::size_t bad = check.error_len != 0 ? check.error_len : text.size();
    for (std::size_t i = 0; i < bad; ++i) hex_byte(static_cast<unsigned char>(text[i]));
    text.remove_prefix(bad);
  }
}

void format_log_line(std::string& out, Level level, std::string_view message) {
  const LevelInfo& li = info_of(level);
  out.reserve(out.size() + message.size() + 16);
  out += "[\x1b[";
  out += li.colour;
  out += 'm';
  out += li.name;
  out += "\x1b[0m] ";
  append_escaped(out, message);
  out += '\n';
}

void format_plain_log_line(std::string& out, Level level, std::string_view message) {
  out.reserve(out.size() + message.size() + 8);
  out += '[';
  out += info_of(level).name;
  out += "] ";
  append_escaped(out, message);
  out += '\n';
}

std::string format_log_line(Level level, std::string_view message) {
  std::string out;
  format_log_line(out, level, message);
  return out;
}

}  // namespace kestrin::log
