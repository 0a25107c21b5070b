#include "kestrin/models.hpp"

#include "kestrin/record/json.hpp"

namespace kestrin::models {

using nlohmann::ordered_json;

void to_json(ordered_json& j, KeyState s) { j = static_cast<std::uint8_t>(s); }

// The binding widens the percentage, a float, to double, so that an integral one is still
// written as a float (37.0).
void to_json(ordered_json& j, const DeviceStatus& s) { j = record::to_json(s); }
void to_json(ordered_json& j, const KeyRTStatus& s) { j = record::to_json(s); }
void to_json(ordered_json& j, const KeyHallConfig& c) { j = record::to_json(c); }

}  // namespace kestrin::models
