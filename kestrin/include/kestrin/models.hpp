#pragma once
// kestrin::models: the status records that every device family shares and that reach the
// page as command results. Each has a JSON form (keys in declared order):
//
//   DeviceStatus  {"key":true,"light":null,"hall":true,"enabled":true}   (absent light: null)
//   KeyRTStatus   {"adc_value":2048,"linear_value":1500,"press_percentage":37.0,"key_state":0}
//   KeyHallConfig {"adc_min":100,"adc_max":3000,"hall_middle":1500}
//   KeyState      0, 1 or 2
//   DeviceInfo    {"name":"...","version":"..."}
//
// nlohmann's to_json hooks, so `ordered_json j = status;` and vectors of records work; they
// write the record binding's form of the field lists below.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "kestrin/record/record.hpp"

namespace kestrin::models {

/// A key's state, one byte. A device value above 2 is no state (drivers refuse it).
enum class KeyState : std::uint8_t {
  Pressed = 0,
  Released = 1,
  Calibrating = 2,
};

/// What a device has stored.
struct DeviceStatus {
  bool key = false;           // a key configuration is stored
  std::optional<bool> light;  // a lighting configuration is stored; absent without lighting
  bool hall = false;          // the Hall-sensor calibration is stored
  bool enabled = false;       // the keys are enabled
  friend bool operator==(const DeviceStatus&, const DeviceStatus&) = default;
};

/// The live reading of one key.
struct KeyRTStatus {
  std::uint16_t adc_value = 0;     // raw analog reading
  std::uint16_t linear_value = 0;  // the reading linearised by the device
  float press_percentage = 0.0f;   // percent of travel
  KeyState key_state = KeyState::Pressed;
  friend bool operator==(const KeyRTStatus&, const KeyRTStatus&) = default;
};

/// The calibration of one key.
struct KeyHallConfig {
  std::uint16_t adc_min = 0;
  std::uint16_t adc_max = 0;
  std::uint16_t hall_middle = 0;
  friend bool operator==(const KeyHallConfig&, const KeyHallConfig&) = default;
};

/// A device's name and firmware version, as the device-information commands answer them.
struct DeviceInfo {
  std::string name;
  std::string version;
};

void to_json(nlohmann::ordered_json& j, KeyState s);
void to_json(nlohmann::ordered_json& j, const DeviceStatus& s);
void to_json(nlohmann::ordered_json& j, const KeyRTStatus& s);
void to_json(nlohmann::ordered_json& j, const KeyHallConfig& c);

}  // namespace kestrin::models

template <>
struct kestrin::record::Describe<kestrin::models::DeviceStatus> {
  using R = kestrin::models::DeviceStatus;
  static constexpr std::string_view name = "DeviceStatus";
  static constexpr auto fields = std::make_tuple(field("key", &R::key), field("light", &R::light),
                                                 field("hall", &R::hall), field("enabled", &R::enabled));
};

template <>
struct kestrin::record::Describe<kestrin::models::KeyRTStatus> {
  using R = kestrin::models::KeyRTStatus;
  static constexpr std::string_view name = "KeyRTStatus";
  static constexpr auto fields =
      std::make_tuple(field("adc_value", &R::adc_value), field("linear_value", &R::linear_value),
                      field("press_percentage", &R::press_percentage), field("key_state", &R::key_state));
};

template <>
struct kestrin::record::Describe<kestrin::models::KeyHallConfig> {
  using R = kestrin::models::KeyHallConfig;
  static constexpr std::string_view name = "KeyHallConfig";
  static constexpr auto fields = std::make_tuple(field("adc_min", &R::adc_min), field("adc_max", &R::adc_max),
                                                 field("hall_middle", &R::hall_middle));
};

template <>
struct kestrin::record::Describe<kestrin::models::DeviceInfo> {
  using R = kestrin::models::DeviceInfo;
  static constexpr std::string_view name = "DeviceInfo";
  static constexpr auto fields = std::make_tuple(field("name", &R::name), field("version", &R::version));
};
