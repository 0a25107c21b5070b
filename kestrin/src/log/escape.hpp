#pragma once
// The escaping of log messages, shared by the sinks' line format and the crash report's
// lines in the log file, which is written from a signal handler: the code below only reads
// its input and hands bytes to `out`, which neither allocates nor locks when the caller's
// does not.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "kestrin/log.hpp"
#include "kestrin/utf8.hpp"

namespace kestrin::log::detail {

/// What starts every line of a message after its first, so that no text in a message can
/// pass for a line of its own: a line of the log begins with "[" and its level.
inline constexpr std::string_view kContinuation = "    ";

enum class Escaping {
  /// The program's own text: a line break goes on in a continuation line.
  Message,
  /// Text from outside: everything that could end a line, move the cursor, reorder the
  /// text or look like an escape is escaped, the backslash included.
  Outside,
};

/// Writes `text` to `out` (a callable taking a std::string_view) escaped as `escaping` says:
/// LF, CR and TAB as "\n", "\r", "\t", the other C0 controls and DEL as "\x1b" and the like,
/// the C1 controls U+0080 to U+009F, the bidirectional controls U+202A to U+202E and U+2066
/// to U+2069 and the separators U+2028 and U+2029 as "\u{9b}", "\u{202e}" and the like, and
/// bytes that are not UTF-8 as "\xff". In a message an LF starts a continuation line instead
/// (one that ends the text ends its line), and a backslash is kept; in outside text it is
/// written "\\".
template <typename Out>
void escape_into(Out&& out, std::string_view text, Escaping escaping) {
  constexpr char kHex[] = "0123456789abcdef";
  const auto hex_byte = [&](unsigned char b) {
    const char escaped[] = {'\\', 'x', kHex[b >> 4], kHex[b & 15]};
    out(std::string_view(escaped, sizeof escaped));
  };
  const auto code_point = [&](std::uint32_t cp) {
    char escaped[12] = {'\\', 'u', '{'};
    std::size_t n = 3;
    bool started = false;
    for (int shift = 20; shift >= 0; shift -= 4) {
      const unsigned digit = (cp >> shift) & 15;
      if (digit == 0 && !started && shift > 4) continue;
      started = true;
      escaped[n++] = kHex[digit];
    }
    escaped[n++] = '}';
    out(std::string_view(escaped, n));
  };
  const bool message = escaping == Escaping::Message;
  while (!text.empty()) {
    const auto check = utf8::validate(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    std::size_t plain = 0;  // start of the run of bytes copied as they are
    const auto flush = [&](std::size_t end) {
      if (end > plain) out(text.substr(plain, end - plain));
    };
    for (std::size_t i = 0; i < check.valid_up_to; ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      const auto next = [&](std::size_t k) {
        return i + k < check.valid_up_to ? static_cast<unsigned char>(text[i + k]) : 0;
      };
      std::size_t width = 0;  // bytes of an escaped character
      if (c == '\n') {
        flush(i);
        if (!message) {
          out("\\n");
        } else if (i + 1 < text.size()) {
          out("\n");
          out(kContinuation);
        }
        width = 1;
      } else if (c == '\\' && !message) {
        flush(i);
        out("\\\\");
        width = 1;
      } else if (c == '\r' || c == '\t') {
        flush(i);
        out(c == '\r' ? "\\r" : "\\t");
        width = 1;
      } else if (c < 0x20 || c == 0x7f) {
        flush(i);
        hex_byte(c);
        width = 1;
      } else if (c == 0xc2 && next(1) < 0xa0 && next(1) >= 0x80) {
        // U+0080 to U+009F, the C1 controls (a terminal may read U+009B as an escape).
        flush(i);
        code_point((next(1) & 0x3fu) | 0x80u);
        width = 2;
      } else if (c == 0xe2 && ((next(1) == 0x80 && next(2) >= 0xa8 && next(2) <= 0xae) ||
                               (next(1) == 0x81 && next(2) >= 0xa6 && next(2) <= 0xa9))) {
        // U+2028 to U+202E and U+2066 to U+2069: line and paragraph separators and the
        // controls that reorder text on display.
        flush(i);
        code_point(0x2000u | (static_cast<std::uint32_t>(next(1) & 0x3f) << 6) | (next(2) & 0x3fu));
        width = 3;
      }
      if (width != 0) {
        i += width - 1;
        plain = i + 1;
      }
    }
    flush(check.valid_up_to);
    text.remove_prefix(check.valid_up_to);
    // Bytes that are no UTF-8 are written as their values.
    const std::size_t bad = check.error_len != 0 ? check.error_len : text.size();
    for (std::size_t i = 0; i < bad; ++i) hex_byte(static_cast<unsigned char>(text[i]));
    text.remove_prefix(bad);
  }
}

/// Writes one log line of the log file's form (format_plain_log_line) straight to `fd`, with
/// nothing that allocates or locks: for the crash report, written from a signal handler.
void write_plain_log_line(int fd, Level level, std::string_view message) noexcept;

}  // namespace kestrin::log::detail
