#pragma once
// The 3-key keypad's configuration as the device keeps it (keypad/records.hpp has
// what both keypad families share). Colour words are 0xFFRRGGBB.
//
//   auto bytes = kestrin3k::cbor::Light::defaults().to_cbor();   // 33 bytes
//   auto back = kestrin3k::cbor::Light::from_cbor(bytes);

#include <array>
#include <cstdint>

#include "kestrin/record/record.hpp"
#include "kestrin3k/config.hpp"
#include "keypad/records.hpp"

namespace kestrin3k::cbor {

namespace keypad = ::keypad;

/// The top byte of the 3-key colour words.
inline constexpr std::uint32_t kColorTop = 0xFF000000;

/// The packed colour word of a page-side colour (top byte 0xFF).
constexpr std::uint32_t color_word(const config::Rgb& c) { return keypad::color_word(c, kColorTop); }
/// The colour of a colour word; bits 24-31 are ignored.
using keypad::color_of;

using keypad::KeyRTConfig;

/// The key record: three keys and the side button's codes.
struct Keyboard : keypad::DeviceRecord<Keyboard, config::Key, kColorTop> {
  std::array<KeyRTConfig, 3> KeyConfigs{};
  std::array<std::uint8_t, 6> SideBtnKeyData{};
  std::uint16_t JittersEliminationTime = 0;
  bool ContinuousReport = false;
  bool KalmanFilter = false;

  /// Z, X, C at 10 % / 10 %, dead zone 20; side button Escape; debounce 15; filter on.
  static Keyboard defaults();

  friend bool operator==(const Keyboard&, const Keyboard&) = default;
};

/// The light record.
struct Light : keypad::DeviceRecord<Light, config::Light, kColorTop> {
  std::array<std::uint32_t, 3> led_colors{};
  std::uint8_t led_mode = 0;
  std::uint8_t max_brightness = 0;
  std::uint16_t sleep_time = 0;

  /// White keys, solid light, full brightness, two minutes to sleep.
  static Light defaults();

  friend bool operator==(const Light&, const Light&) = default;
};

}  // namespace kestrin3k::cbor

// Field lists: the member names are the debug-text names; the CBOR keys are the short ones.

template <>
struct kestrin::record::Describe<kestrin3k::cbor::Keyboard> {
  using R = kestrin3k::cbor::Keyboard;
  static constexpr std::string_view name = "Keyboard";
  static constexpr auto fields = std::make_tuple(
      field("KeyConfigs", &R::KeyConfigs).cbor("ks"), field("SideBtnKeyData", &R::SideBtnKeyData).cbor("sbd"),
      field("JittersEliminationTime", &R::JittersEliminationTime).cbor("jet"),
      field("ContinuousReport", &R::ContinuousReport).cbor("cr"), field("KalmanFilter", &R::KalmanFilter).cbor("kf"));
};

template <>
struct kestrin::record::Describe<kestrin3k::cbor::Light> {
  using R = kestrin3k::cbor::Light;
  static constexpr std::string_view name = "Light";
  static constexpr auto fields = std::make_tuple(
      field("led_colors", &R::led_colors).cbor("c"), field("led_mode", &R::led_mode).cbor("km"),
      field("max_brightness", &R::max_brightness).cbor("mb"), field("sleep_time", &R::sleep_time).cbor("st"));
};
