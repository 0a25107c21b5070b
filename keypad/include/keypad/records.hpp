#pragma once
// keypad: the configuration records of both keypad families, as far as they agree.
//
// Each family has a key record and a light record in two forms: the page-side form
// (`config::Key`, `config::Light`: JSON and TOML) and the device form (`cbor::Keyboard`,
// `cbor::Light`: CBOR maps with short keys). The families differ only in their field lists,
// their defaults and the top byte of their colour words; the pieces they share are here:
//
// - the records both families use as they are: a colour (`Rgb`), a page-side key
//   (`KeyConfig`) and a device key (`KeyRTConfig`);
// - `DeviceRecord<R, Page, ColorTop>`, the base of a device record R: its CBOR and debug forms
//   and its conversion from the page-side record;
// - `PageRecord<P, Device>`, the base of a page-side record P: its conversion from the device
//   record, its defaults (the converted device defaults) and the reader of a set command's
//   argument.
//
// The conversions pair the two records' fields by position in their field lists, so a
// page-side record lists its fields in the order of the device record. Per pair of field
// types: equal types are copied; key codes go through the six-key report (key_bytes.hpp);
// a colour is a word `ColorTop | 0xRRGGBB`, read back ignoring bits 24-31; a lighting mode is
// written as its number, and a number that is none of the mode's listed values fails with
// ConfigDataCheckFailed(page-side field name, number); arrays and records go element by
// element. The members are defined in keypad_forms.hpp, which a family's source includes to
// instantiate the bases of its records:
//
//   struct Light : keypad::DeviceRecord<Light, config::Light, 0xFF000000> {...};
//   template struct keypad::DeviceRecord<Light, config::Light, 0xFF000000>;  // .cpp

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kestrin/error.hpp"
#include "kestrin/keycode.hpp"
#include "kestrin/record/keycode.hpp"
#include "kestrin/record/record.hpp"
#include "kestrin/result.hpp"

namespace keypad {

/// One lighting colour (page side).
struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;

  friend bool operator==(const Rgb&, const Rgb&) = default;
};

/// One key (page side): travel points and the six key codes it sends (empty places hold None).
struct KeyConfig {
  std::uint8_t press_percentage = 0;
  std::uint8_t release_percentage = 0;
  std::uint8_t dead_zone = 0;
  std::array<kestrin::keycode::KeyCode, 6> key_data{};

  friend bool operator==(const KeyConfig&, const KeyConfig&) = default;
};

/// One key as the device keeps it; the key codes in the six-key report's order.
struct KeyRTConfig {
  std::uint8_t PressPercentage = 0;
  std::uint8_t ReleasePercentage = 0;
  std::uint8_t DeadZone = 0;
  std::array<std::uint8_t, 6> KeyData{};

  friend bool operator==(const KeyRTConfig&, const KeyRTConfig&) = default;
};

/// The colour word of a colour: `top` (bits 24-31) with 0xRRGGBB.
constexpr std::uint32_t color_word(const Rgb& c, std::uint32_t top) {
  return top | (std::uint32_t{c.red} << 16) | (std::uint32_t{c.green} << 8) | std::uint32_t{c.blue};
}

/// The colour of a colour word; bits 24-31 are ignored.
constexpr Rgb color_of(std::uint32_t word) {
  return Rgb{static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 8),
             static_cast<std::uint8_t>(word)};
}

/// The base of a device record R whose page-side form is Page; colour words are written
/// with the top byte ColorTop.
template <typename R, typename Page, std::uint32_t ColorTop>
struct DeviceRecord {
  /// The device record of page-side settings; key codes are normalised through the six-key
  /// report (duplicates and codes below 4 dropped, modifiers first).
  static R from(const Page& page);

  std::vector<std::uint8_t> to_cbor() const;
  static kestrin::Result<R, std::string> from_cbor(std::span<const std::uint8_t> bytes);
  /// The single-line debug form the log lines print.
  std::string debug_text() const;

  friend bool operator==(const DeviceRecord&, const DeviceRecord&) = default;
};

/// The base of a page-side record P whose device form is Device.
template <typename P, typename Device>
struct PageRecord {
  /// The page-side form of a device record; key codes come back in the six-key report's
  /// normal order. Fails only on a lighting mode that is not listed.
  static kestrin::Result<P, kestrin::error::Error> try_from(const Device& device);
  /// The device's default settings (`Device::defaults()`) in page-side form.
  static P defaults();

  friend bool operator==(const PageRecord&, const PageRecord&) = default;
};

}  // namespace keypad

// Field lists: the page-side names are the JSON and TOML keys; the device records' member
// names are their debug-text names and the CBOR keys are the short ones.

template <>
struct kestrin::record::Describe<keypad::Rgb> {
  using R = keypad::Rgb;
  static constexpr std::string_view name = "Rgb";
  static constexpr auto fields =
      std::make_tuple(field("red", &R::red), field("green", &R::green), field("blue", &R::blue));
};

template <>
struct kestrin::record::Describe<keypad::KeyConfig> {
  using R = keypad::KeyConfig;
  static constexpr std::string_view name = "KeyConfig";
  /// The name in the command schema, where other families have a record of this name.
  static constexpr std::string_view schema_name = "KeypadKeyConfig";
  static constexpr auto fields = std::make_tuple(field("press_percentage", &R::press_percentage),
                                                 field("release_percentage", &R::release_percentage),
                                                 field("dead_zone", &R::dead_zone), field("key_data", &R::key_data));
};

template <>
struct kestrin::record::Describe<keypad::KeyRTConfig> {
  using R = keypad::KeyRTConfig;
  static constexpr std::string_view name = "KeyRTConfig";
  static constexpr auto fields =
      std::make_tuple(field("PressPercentage", &R::PressPercentage).cbor("pp"),
                      field("ReleasePercentage", &R::ReleasePercentage).cbor("rp"),
                      field("DeadZone", &R::DeadZone).cbor("dz"), field("KeyData", &R::KeyData).cbor("kd"));
};
