// The device defaults of the 3-key records, and the shared record forms
// (keypad/forms.hpp) made for them.
#include "kestrin3k/cbor.hpp"

#include "kestrin/keycode.hpp"
#include "kestrin3k/config.hpp"
#include "keypad/forms.hpp"
#include "keypad/key_bytes.hpp"

namespace keypad {

namespace cbor = ::kestrin3k::cbor;
namespace config = ::kestrin3k::config;

// Instantiates the shared record forms for the 3-key types and supplies the device defaults. The
// four instantiations pair device and page records in both directions, so a new record needs a
// line for each side.
template struct DeviceRecord<cbor::Keyboard, config::Key, cbor::kColorTop>;
template struct DeviceRecord<cbor::Light, config::Light, cbor::kColorTop>;
template struct PageRecord<config::Key, cbor::Keyboard>;
template struct PageRecord<config::Light, cbor::Light>;

}  // namespace keypad

namespace kestrin3k::cbor {

namespace {

using kestrin::keycode::KeyCode;
using ::keypad::key_bytes::single;

KeyRTConfig default_key(KeyCode code) { return KeyRTConfig{10, 10, 20, single(code)}; }

// Already has the top byte that color_word adds, so default white survives a trip through the page
// side unchanged.
constexpr std::uint32_t kWhite = 0xFFFFFFFF;

}  // namespace

Keyboard Keyboard::defaults() {
  Keyboard k;
  k.KeyConfigs = {default_key(KeyCode::Z), default_key(KeyCode::X), default_key(KeyCode::C)};
  // single puts the code in the first of the six slots and leaves the others zero.
  k.SideBtnKeyData = single(KeyCode::Escape);
  k.JittersEliminationTime = 15;
  k.ContinuousReport = false;
  k.KalmanFilter = true;
  return k;
}

Light Light::defaults() {
  Light d;
  d.led_colors = {kWhite, kWhite, kWhite};
  // The device field is a plain number, so Solid is stored as 3.
  d.led_mode = static_cast<std::uint8_t>(config::LightingMode::Solid);
  d.max_brightness = 50;
  d.sleep_time = 120;
  return d;
}

}  // namespace kestrin3k::cbor
