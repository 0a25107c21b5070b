#pragma once
// The one UTF-8 check of outside bytes: texts read from any device, CBOR text items, paths
// of HID nodes.
//
//   auto check = kestrin::utf8::validate(bytes);   // check.valid_up_to == bytes.size(): valid
//   std::string shown = kestrin::utf8::lossy(path); // bad sequences become U+FFFD

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kestrin::utf8 {

struct Check {
  /// Length of the longest valid prefix.
  std::size_t valid_up_to = 0;
  /// Length of the invalid sequence at valid_up_to; 0 when the bytes end inside a sequence
  /// (or are all valid).
  std::size_t error_len = 0;
};

/// Checks UTF-8 strictly: no overlong forms, no surrogates, nothing above U+10FFFF.
Check validate(std::span<const std::uint8_t> bytes);

/// The bytes as text, each invalid sequence replaced by U+FFFD.
std::string lossy(std::string_view bytes);

/// The conversion error's text of bytes that are not valid UTF-8, as Utf8Error carries it:
/// "invalid utf-8 sequence of 1 bytes from index 0", "incomplete utf-8 byte sequence from index 3".
std::string error_text(const Check& check);

/// True when `bytes` are valid UTF-8.
inline bool valid(std::span<const std::uint8_t> bytes) { return validate(bytes).valid_up_to == bytes.size(); }

}  // namespace kestrin::utf8
