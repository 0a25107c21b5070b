/*
 * Pins the JSON text of the device status, key status and hall configuration records. Each record
 * is converted to ordered_json and dumped, which fixes field names, field order and number forms
 * at once, and a second test checks the number types directly.
 */
#include "kestrin/models.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace kestrin::models;
using nlohmann::ordered_json;

TEST(StatusRecords, JsonForms) {
  struct Case {
    ordered_json value;
    const char* text;
  };
  const Case cases[] = {
      {DeviceStatus{true, true, false, true}, R"({"key":true,"light":true,"hall":false,"enabled":true})"},
      {DeviceStatus{true, false, true, false}, R"({"key":true,"light":false,"hall":true,"enabled":false})"},
      {DeviceStatus{true, std::nullopt, true, true}, R"({"key":true,"light":null,"hall":true,"enabled":true})"},
      {KeyRTStatus{2048, 1500, 37.0f, KeyState::Pressed},
       R"({"adc_value":2048,"linear_value":1500,"press_percentage":37.0,"key_state":0})"},
      {KeyRTStatus{65535, 0, 0.0f, KeyState::Calibrating},
       R"({"adc_value":65535,"linear_value":0,"press_percentage":0.0,"key_state":2})"},
      {KeyRTStatus{1, 2, 12.5f, KeyState::Released},
       R"({"adc_value":1,"linear_value":2,"press_percentage":12.5,"key_state":1})"},
      {KeyHallConfig{100, 3000, 1500}, R"({"adc_min":100,"adc_max":3000,"hall_middle":1500})"},
      {KeyState::Pressed, "0"},
      {KeyState::Released, "1"},
      {KeyState::Calibrating, "2"},
      {std::vector<KeyState>{KeyState::Released, KeyState::Pressed}, "[1,0]"},
      {std::vector<KeyHallConfig>{{1, 2, 3}, {4, 5, 6}},
       R"([{"adc_min":1,"adc_max":2,"hall_middle":3},{"adc_min":4,"adc_max":5,"hall_middle":6}])"},
  };
  // ordered_json keeps insertion order, so a reordered field fails the text comparison too. An
  // unset light is written as null, not left out, and a key state is written as its number.
  for (const auto& c : cases) EXPECT_EQ(c.value.dump(), c.text);
}

TEST(StatusRecords, PercentageIsAFloatAndStateAnInteger) {
  // A whole percentage is the case that could pass for an integer; it has to stay a float, dumped
  // as 12.0.
  const ordered_json j = KeyRTStatus{0, 0, 12.0f, KeyState::Released};
  EXPECT_TRUE(j["press_percentage"].is_number_float());
  EXPECT_TRUE(j["key_state"].is_number_integer());
  EXPECT_TRUE(j["adc_value"].is_number_integer());
}

}  // namespace
