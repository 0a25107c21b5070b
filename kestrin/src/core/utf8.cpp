/*
 * Checks bytes for well-formed UTF-8 and reports where the first fault starts and how long it is.
 * The lossy conversion runs that check again after each fault, and the error text words its
 * result.
 */
#include "kestrin/utf8.hpp"

#include <fmt/format.h>

namespace kestrin::utf8 {

Check validate(std::span<const std::uint8_t> s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::uint8_t b = s[i];
    std::size_t need = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lo = 0xA0;  // no overlong forms
      if (b == 0xED) hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      return Check{i, 1};
    }
    for (std::size_t k = 1; k <= need; ++k) {
      // The input ends inside a sequence; length 0 tells this from a wrong byte.
      if (i + k >= s.size()) return Check{i, 0};
      const std::uint8_t c = s[i + k];
      const std::uint8_t min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
      // The offending byte is not counted: E2 82 41 gives length 2, so 41 is read afresh as a
      // character.
      if (c < min || c > max) return Check{i, k};
    }
    i += need + 1;
  }
  return Check{i, 0};
}

std::string lossy(std::string_view text) {
  std::span<const std::uint8_t> rest(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  std::string out;
  out.reserve(text.size());
  while (!rest.empty()) {
    const Check c = validate(rest);
    out.append(reinterpret_cast<const char*>(rest.data()), c.valid_up_to);
    // Must come before the length is looked at, because fully valid input also has error_len 0.
    if (c.valid_up_to == rest.size()) break;
    out += "\xEF\xBF\xBD";
    // A cut-off sequence at the end is dropped whole, for one replacement character.
    const std::size_t skip = c.error_len == 0 ? rest.size() - c.valid_up_to : c.error_len;
    rest = rest.subspan(c.valid_up_to + skip);
  }
  return out;
}

// Expects a failed check: a fully valid one would be worded as incomplete.
std::string error_text(const Check& check) {
  if (check.error_len == 0) {
    return fmt::format("incomplete utf-8 byte sequence from index {}", check.valid_up_to);
  }
  return fmt::format("invalid utf-8 sequence of {} bytes from index {}", check.error_len, check.valid_up_to);
}

}  // namespace kestrin::utf8
