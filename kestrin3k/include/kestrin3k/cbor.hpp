#pragma once
// The 3-key keypad's configuration as the device keeps it: CBOR maps with short keys.
//
// The driver caches one Keyboard and one Light, sends them with `to_cbor` and decodes
// the device's replies with `from_cbor`. Colours are packed into words 0xFFRRGGBB
// (readers ignore the top byte); key codes are bytes in the six-key report's order.
//
//   auto bytes = kestrin3k::cbor::Light::defaults().to_cbor();   // 33 bytes
//   auto back = kestrin3k::cbor::Light::from_cbor(bytes);

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kestrin/record/record.hpp"
#include "kestrin/result.hpp"
#include "kestrin3k/config.hpp"

namespace kestrin3k::cbor {

/// The packed colour word of a page-side colour (top byte 0xFF).
std::uint32_t color_word(const config::Rgb& c);
/// The colour of a colour word; bits 24-31 are ignored.
config::Rgb color_of(std::uint32_t word);

/// One key as the device keeps it.
struct KeyRTConfig {
  std::uint8_t PressPercentage = 0;
  std::uint8_t ReleasePercentage = 0;
  std::uint8_t DeadZone = 0;
  std::array<std::uint8_t, 6> KeyData{};

  friend bool operator==(const KeyRTConfig&, const KeyRTConfig&) = default;
};

/// The key record.
struct Keyboard {
  std::array<KeyRTConfig, 3> KeyConfigs{};
  std::array<std::uint8_t, 6> SideBtnKeyData{};
  std::uint16_t JittersEliminationTime = 0;
  bool ContinuousReport = false;
  bool KalmanFilter = false;

  /// The device record of page-side key settings; key codes (the side button's too)
  /// are normalised through the six-key report.
  static Keyboard from(const config::Key& key);
  /// Z, X, C at 10 % / 10 %, dead zone 20; side button Escape; debounce 15; filter on.
  static Keyboard defaults();

  std::vector<std::uint8_t> to_cbor() const;
  static kestrin::Result<Keyboard, std::string> from_cbor(std::span<const std::uint8_t> bytes);
  /// The single-line debug form the log lines print.
  std::string debug_text() const;

  friend bool operator==(const Keyboard&, const Keyboard&) = default;
};

/// The light record.
struct Light {
  std::array<std::uint32_t, 3> led_colors{};
  std::uint8_t led_mode = 0;
  std::uint8_t max_brightness = 0;
  std::uint16_t sleep_time = 0;

  /// The device record of page-side lighting settings.
  static Light from(const config::Light& light);
  /// White keys, solid light, full brightness, two minutes to sleep.
  static Light defaults();

  std::vector<std::uint8_t> to_cbor() const;
  static kestrin::Result<Light, std::string> from_cbor(std::span<const std::uint8_t> bytes);
  std::string debug_text() const;

  friend bool operator==(const Light&, const Light&) = default;
};

}  // namespace kestrin3k::cbor

// Field lists: the member names are the debug-text names; the CBOR keys are the short ones.

template <>
struct kestrin::record::Describe<kestrin3k::cbor::KeyRTConfig> {
  using R = kestrin3k::cbor::KeyRTConfig;
  static constexpr std::string_view name = "KeyRTConfig";
  static constexpr auto fields = std::make_tuple(
      field("PressPercentage", &R::PressPercentage).cbor("pp"),
      field("ReleasePercentage", &R::ReleasePercentage).cbor("rp"),
      field("DeadZone", &R::DeadZone).cbor("dz"), field("KeyData", &R::KeyData).cbor("kd"));
};

template <>
struct kestrin::record::Describe<kestrin3k::cbor::Keyboard> {
  using R = kestrin3k::cbor::Keyboard;
  static constexpr std::string_view name = "Keyboard";
  static constexpr auto fields = std::make_tuple(
      field("KeyConfigs", &R::KeyConfigs).cbor("ks"),
      field("SideBtnKeyData", &R::SideBtnKeyData).cbor("sbd"),
      field("JittersEliminationTime", &R::JittersEliminationTime).cbor("jet"),
      field("ContinuousReport", &R::ContinuousReport).cbor("cr"),
      field("KalmanFilter", &R::KalmanFilter).cbor("kf"));
};

template <>
struct kestrin::record::Describe<kestrin3k::cbor::Light> {
  using R = kestrin3k::cbor::Light;
  static constexpr std::string_view name = "Light";
  static constexpr auto fields = std::make_tuple(
      field("led_colors", &R::led_colors).cbor("c"), field("led_mode", &R::led_mode).cbor("km"),
      field("max_brightness", &R::max_brightness).cbor("mb"),
      field("sleep_time", &R::sleep_time).cbor("st"));
};
