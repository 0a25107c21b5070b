// Page-side records from the device records, and the page-side defaults.
#include "kestrin3k/cbor.hpp"
#include "kestrin3k/config.hpp"

#include "kestrin4k/key_bytes.hpp"

namespace kestrin3k::config {

namespace {

using ::kestrin4k::key_bytes::codes;

}  // namespace

// Turns device records into page-side records, and derives the page-side defaults from the device
// defaults so that the two sets cannot drift apart. Key conversion has no failing branch of its
// own, while light conversion rejects an unknown mode before it builds anything.
kestrin::Result<Key, kestrin::error::Error> Key::try_from(const cbor::Keyboard& k) {
  Key key;
  for (std::size_t i = 0; i < k.KeyConfigs.size(); ++i) {
    const cbor::KeyRTConfig& src = k.KeyConfigs[i];
    key.keys[i] = KeyConfig{src.PressPercentage, src.ReleasePercentage, src.DeadZone,
                            codes(src.KeyData)};
  }
  key.side_btn = codes(k.SideBtnKeyData);
  key.jitters_elimination_time = k.JittersEliminationTime;
  key.continuous_report = k.ContinuousReport;
  key.kalman_filter = k.KalmanFilter;
  return key;
}

kestrin::Result<Light, kestrin::error::Error> Light::try_from(const cbor::Light& d) {
  // Must come before the cast below, which would accept 4 and give a LightingMode with no named
  // value.
  if (d.led_mode > kMaxLightingMode)
    return kestrin::Err(kestrin::error::Error::config_data_check_failed("lighting_mode", d.led_mode));
  Light l;
  for (std::size_t i = 0; i < d.led_colors.size(); ++i) l.led_colors[i] = cbor::color_of(d.led_colors[i]);
  l.lighting_mode = static_cast<LightingMode>(d.led_mode);
  l.max_brightness = d.max_brightness;
  l.sleep_time = d.sleep_time;
  return l;
}

// The built-in defaults always convert; a failure here is a bug of the program.
Key Key::defaults() { return try_from(cbor::Keyboard::defaults()).value(); }
// value() relies on the default mode, Solid, passing the check in try_from.
Light Light::defaults() { return try_from(cbor::Light::defaults()).value(); }

}  // namespace kestrin3k::config
