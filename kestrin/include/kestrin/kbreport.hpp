#pragma once
// kestrin::kbreport::KbReport: a USB HID boot-keyboard report (six key slots and a
// modifier mask), used to bring the six key codes of one key into a fixed normal form:
// empty entries and error codes dropped, repeated codes kept once, modifiers first in bit
// order (LCtrl .. RGui), then the other keys in the order first given, zero padding last.
//
//   KbReport r;                       // A, LShift, A, None, ErrorRollOver, B
//   for (auto c : codes) r.pressed(c);
//   r.slots()    == {4, 5, 0, 0, 0, 0};  r.modifier() == 0x02
//   r.to_vec()   == {LShift, A, B}
//   r.to_bytes() == {0xE1, 0x04, 0x05, 0, 0, 0}
//   KbReport::from(r.to_bytes()) == r

#include <array>
#include <cstdint>
#include <vector>

#include "kestrin/keycode.hpp"

namespace kestrin::kbreport {

class KbReport {
public:
  using Slots = std::array<std::uint8_t, 6>;

  /// The empty report: six empty slots, no modifier.
  constexpr KbReport() = default;

  /// Adds one key code: codes below 4 change nothing; a modifier sets its bit; any other
  /// code takes the first empty slot unless a slot already holds it, and is dropped when
  /// all six slots are full.
  void pressed(keycode::KeyCode code) noexcept;

  /// The report of six bytes added in order (bytes that are no key codes read as None).
  static KbReport from(const Slots& bytes) noexcept;

  /// Code list: the held modifiers in bit order, then the slot codes; 0 to 14 entries.
  std::vector<keycode::KeyCode> to_vec() const;
  /// The first six entries of the code list, padded with None.
  std::array<keycode::KeyCode, 6> to_codes() const noexcept;
  /// The numbers of to_codes().
  Slots to_bytes() const noexcept;

  const Slots& slots() const noexcept { return slots_; }
  std::uint8_t modifier() const noexcept { return modifier_; }

  friend bool operator==(const KbReport&, const KbReport&) = default;

private:
  Slots slots_{};
  std::uint8_t modifier_ = 0;
};

}  // namespace kestrin::kbreport
