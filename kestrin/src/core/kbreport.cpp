/*
 * Collects pressed keys into a modifier bit mask and a set of key slots, and turns them back into
 * key lists or bytes. Input goes through pressed(), which keeps the slots free of duplicates and
 * filled from the front, with 0 marking a free one.
 */
#include "kestrin/kbreport.hpp"

#include <algorithm>

namespace kestrin::kbreport {

using keycode::KeyCode;

void KbReport::pressed(KeyCode code) noexcept {
  const std::uint8_t b = keycode::to_u8(code);
  if (b < 4) return;  // None and the error codes
  if (keycode::is_modifier(code)) {
    // Code 0xE1 sets bit 1 (0x02); the output methods add the bit number to 0xE0 to reverse this.
    modifier_ |= static_cast<std::uint8_t>(1u << (b - 0xE0));
    return;
  }
  if (std::find(slots_.begin(), slots_.end(), b) != slots_.end()) return;
  const auto empty = std::find(slots_.begin(), slots_.end(), std::uint8_t{0});
  if (empty != slots_.end()) *empty = b;  // a seventh distinct key is dropped
}

KbReport KbReport::from(const Slots& bytes) noexcept {
  KbReport r;
  for (const std::uint8_t b : bytes) r.pressed(keycode::from(b));
  return r;
}

std::vector<KeyCode> KbReport::to_vec() const {
  std::vector<KeyCode> out;
  // Room for 8 modifiers and 6 slots, the most a report can hold.
  out.reserve(14);
  for (unsigned bit = 0; bit < 8; ++bit) {
    if (modifier_ & (1u << bit)) out.push_back(static_cast<KeyCode>(0xE0 + bit));
  }
  for (const std::uint8_t b : slots_) {
    const KeyCode c = keycode::from(b);
    if (c != KeyCode::None) out.push_back(c);
  }
  return out;
}

// Modifiers come first and share the six places: with two held and six keys in the slots, the last
// two keys are left out.
std::array<KeyCode, 6> KbReport::to_codes() const noexcept {
  std::array<KeyCode, 6> out{};  // None
  std::size_t n = 0;
  for (unsigned bit = 0; bit < 8 && n < out.size(); ++bit) {
    if (modifier_ & (1u << bit)) out[n++] = static_cast<KeyCode>(0xE0 + bit);
  }
  for (std::size_t i = 0; i < slots_.size() && n < out.size(); ++i) {
    const KeyCode c = keycode::from(slots_[i]);
    if (c != KeyCode::None) out[n++] = c;
  }
  return out;
}

KbReport::Slots KbReport::to_bytes() const noexcept {
  Slots out{};
  const auto codes = to_codes();
  std::transform(codes.begin(), codes.end(), out.begin(), keycode::to_u8);
  return out;
}

}  // namespace kestrin::kbreport

namespace kestrin::keycode {

kbreport::KbReport to_report(KeyCode c) noexcept {
  kbreport::KbReport r;
  r.pressed(c);  // below 4: empty; modifier: its bit; otherwise slot 0
  return r;
}

}  // namespace kestrin::keycode
