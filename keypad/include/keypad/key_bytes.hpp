#pragma once
// The six key-code bytes of one keypad key, shared by both keypad families: the device
// keeps them in the six-key report's normal form.
//
//   keypad::key_bytes::single(KeyCode::Z)                 // {0x1D, 0, 0, 0, 0, 0}
//   keypad::key_bytes::codes({0x1D, 0, 0, 0, 0, 0})       // {Z, None, None, ...}

#include <array>
#include <cstdint>

#include "kestrin/kbreport.hpp"
#include "kestrin/keycode.hpp"

namespace keypad::key_bytes {

using Bytes = std::array<std::uint8_t, 6>;
using Codes = std::array<::kestrin::keycode::KeyCode, 6>;

/// Six key codes in the six-key report's normal form: modifiers first in bit order,
/// then the other codes in the order first given, duplicates and codes below 4 dropped.
inline Bytes normalised(const Codes& codes) {
  ::kestrin::kbreport::KbReport report{};
  for (auto c : codes) report.pressed(c);
  return report.to_bytes();
}

/// The six bytes of the report that holds one code.
inline Bytes single(::kestrin::keycode::KeyCode code) { return ::kestrin::keycode::to_report(code).to_bytes(); }

/// Six key codes from the device's six bytes, through the six-key report: a byte that
/// is no key code is dropped and the codes after it move up.
inline Codes codes(const Bytes& bytes) { return ::kestrin::kbreport::KbReport::from(bytes).to_codes(); }

}  // namespace keypad::key_bytes
