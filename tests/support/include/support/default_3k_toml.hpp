#pragma once
// support::kDefault3kToml: the 3-key keypad's default configuration as the raw TOML text,
// byte for byte: the key table with its three keys, then the light table with its three
// colours, each array of tables after the plain values of its table.
//
//   EXPECT_EQ(kestrin::record::to_toml_text(defaults), support::kDefault3kToml);

namespace support {

inline constexpr char kDefault3kToml[] = R"([key]
side_btn = [41, 0, 0, 0, 0, 0]
jitters_elimination_time = 15
continuous_report = false
kalman_filter = true

[[key.keys]]
press_percentage = 10
release_percentage = 10
dead_zone = 20
key_data = [29, 0, 0, 0, 0, 0]

[[key.keys]]
press_percentage = 10
release_percentage = 10
dead_zone = 20
key_data = [27, 0, 0, 0, 0, 0]

[[key.keys]]
press_percentage = 10
release_percentage = 10
dead_zone = 20
key_data = [6, 0, 0, 0, 0, 0]

[light]
lighting_mode = 3
max_brightness = 50
sleep_time = 120

[[light.led_colors]]
red = 255
green = 255
blue = 255

[[light.led_colors]]
red = 255
green = 255
blue = 255

[[light.led_colors]]
red = 255
green = 255
blue = 255
)";

}  // namespace support
