#pragma once
// tallowmir::cbor: the keyboard's configuration in device form, as it travels in the
// packets SetKeyConfig and GetKeyConfig: CBOR with short keys, both key layers packed into
// one 256-byte key map.
//
//   tallowmir::cbor::Device d;                         // the default configuration
//   std::vector<std::uint8_t> bytes = tallowmir::cbor::to_cbor(d);   // 1521 bytes
//   auto back = tallowmir::cbor::from_cbor(bytes);     // Result<Device, std::string>
//
// A default-constructed Device is the keyboard's default configuration: every key presses
// and releases at 16, dead zone 30, release dead zone 0, rapid trigger on; debounce 120,
// high report rate, bottom-out protection and auto calibration on, filter 1, brightness 50,
// white.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kestrin/record/record.hpp"
#include "kestrin/result.hpp"
#include "tallowmir/keymap.hpp"

namespace tallowmir::config {
struct Device;
}

namespace tallowmir::cbor {

/// One key's analog settings in device form.
struct KeyRTConfig {
  std::uint8_t p = 16;  ///< press point
  std::uint8_t r = 16;  ///< release point
  std::uint8_t d = 30;  ///< dead zone at the top
  std::uint8_t rd = 0;  ///< dead zone at the bottom
  bool e = true;        ///< rapid trigger

  friend bool operator==(const KeyRTConfig&, const KeyRTConfig&) = default;
};

/// The whole configuration in device form.
struct Device {
  std::array<KeyRTConfig, keymap::kKeys> ks{};
  keymap::KeyMap km = keymap::default_key_map();
  std::uint16_t jet = 120;
  bool hr = true;
  bool kp = true;
  bool ac = true;
  std::uint8_t hf = 1;
  std::uint8_t mb = 50;
  std::uint32_t c = 0xFFFFFFFF;  ///< colour, 0xFFRRGGBB

  /// The device form of a page-form configuration. Cannot fail.
  static Device from(const config::Device& page);

  friend bool operator==(const Device&, const Device&) = default;
};

/// The CBOR encoding: a map of the nine keys in declaration order, shortest integer heads.
std::vector<std::uint8_t> to_cbor(const Device& device);

/// Reads the device form; the error is the decoder's complaint.
kestrin::Result<Device, std::string> from_cbor(std::span<const std::uint8_t> bytes);

/// The encoder under the name the driver uses.
struct CborConvertor {
  static std::vector<std::uint8_t> to_cbor(const Device& device) { return cbor::to_cbor(device); }
};

}  // namespace tallowmir::cbor

template <>
struct kestrin::record::Describe<tallowmir::cbor::KeyRTConfig> {
  using T = tallowmir::cbor::KeyRTConfig;
  static constexpr std::string_view name = "KeyRTConfig";
  static constexpr auto fields =
      std::make_tuple(field("p", &T::p), field("r", &T::r), field("d", &T::d), field("rd", &T::rd), field("e", &T::e));
};

template <>
struct kestrin::record::Describe<tallowmir::cbor::Device> {
  using T = tallowmir::cbor::Device;
  static constexpr std::string_view name = "Device";
  static constexpr auto fields = std::make_tuple(field("ks", &T::ks), field("km", &T::km), field("jet", &T::jet),
                                                 field("hr", &T::hr), field("kp", &T::kp), field("ac", &T::ac),
                                                 field("hf", &T::hf), field("mb", &T::mb), field("c", &T::c));
};
