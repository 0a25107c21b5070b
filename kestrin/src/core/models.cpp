#include "kestrin/models.hpp"

namespace kestrin::models {

using nlohmann::ordered_json;

void to_json(ordered_json& j, KeyState s) { j = static_cast<std::uint8_t>(s); }

void to_json(ordered_json& j, const DeviceStatus& s) {
  j = ordered_json::object();
  j["key"] = s.key;
  j["light"] = s.light ? ordered_json(*s.light) : ordered_json(nullptr);
  j["hall"] = s.hall;
  j["enabled"] = s.enabled;
}

void to_json(ordered_json& j, const KeyRTStatus& s) {
  j = ordered_json::object();
  j["adc_value"] = s.adc_value;
  j["linear_value"] = s.linear_value;
  // Widened to double so that an integral percentage is still written as a float (37.0).
  j["press_percentage"] = static_cast<double>(s.press_percentage);
  j["key_state"] = s.key_state;
}

void to_json(ordered_json& j, const KeyHallConfig& c) {
  j = ordered_json::object();
  j["adc_min"] = c.adc_min;
  j["adc_max"] = c.adc_max;
  j["hall_middle"] = c.hall_middle;
}

}  // namespace kestrin::models
