// The shared record conversions pair the page-side and device fields by their place in the
// two field lists: every field reaches its namesake, also between fields of one type whose
// defaults are equal (rainbow_speed and rain_drop_speed are both 2).
#include <gtest/gtest.h>

#include "kestrin/record/json.hpp"
#include "kestrin4k/cbor.hpp"
#include "kestrin4k/config.hpp"

namespace {

namespace cbor = kestrin4k::cbor;
namespace config = kestrin4k::config;

TEST(KeypadRecords, EveryLightFieldReachesItsNamesakeBothWays) {
  // Each field holds a value of its own: its place in the list (1 to 24) in its first digits.
  const auto page = kestrin::record::from_json_text<config::Light>(R"({
      "led_colors": [{"red": 1, "green": 1, "blue": 1}, {"red": 1, "green": 1, "blue": 2},
                     {"red": 1, "green": 1, "blue": 3}, {"red": 1, "green": 1, "blue": 4}],
      "lighting_mode": 2, "lighting_mode_sleep": 3, "max_brightness": 4, "sleep_time": 500,
      "rainbow_flow_speed": 600, "color_change_rate": 7, "is_flow_delay": true,
      "rainbow_speed": 900, "breathing_speed": 1000, "max_keep_time": 1100,
      "min_keep_time": 1200, "breaths_before_color_switch": 13, "rain_drop_speed": 1400,
      "random_rain_chance": 1500, "tap_to_glow_speed": 1600, "max_lum_freeze_time": 17,
      "change_color_when_pressed": false, "random_color_mode": true,
      "speed_light_mode_speed": 2000, "attenuation_speed": 2100, "increase_difficulty": 22,
      "low_speed_color": {"red": 0, "green": 0, "blue": 23},
      "high_speed_color": {"red": 0, "green": 0, "blue": 24}})");
  ASSERT_TRUE(page.has_value()) << page.error();

  const cbor::Light device = cbor::Light::from(*page);
  EXPECT_EQ(device.debug_text(),
            "Light { led_colors: [65793, 65794, 65795, 65796], led_mode: 2, led_mode_sleep: 3, "
            "max_brightness: 4, sleep_time: 500, rainbow_flow_speed: 600, color_change_rate: 7, "
            "is_flow_delay: true, rainbow_speed: 900, breathing_speed: 1000, max_keep_time: 1100, "
            "min_keep_time: 1200, breaths_before_color_switch: 13, rain_drop_speed: 1400, "
            "random_rain_chance: 1500, tap_to_glow_speed: 1600, max_lum_freeze_time: 17, "
            "change_color_when_pressed: false, random_color_mode: true, "
            "speed_light_mode_speed: 2000, attenuation_speed: 2100, increase_difficulty: 22, "
            "low_speed_color: 23, high_speed_color: 24 }");
  EXPECT_EQ(config::Light::try_from(device).value(), *page);
}

}  // namespace
