#pragma once
// The one text of a refused command argument, for the dispatcher and for the device
// families' argument readers alike:
//
//   refused   "invalid args `index` for command `get_debug_value_part_kb`: invalid value: integer `256`, expected u8"
//   missing   "invalid args `config` for command `set_key_config_4k`: command set_key_config_4k missing required key
//   config"

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace kestrin::record {

/// "invalid args `{key}` for command `{command}`: {reason}"
inline std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

/// The reason for a missing key: "command {command} missing required key {key}"
inline std::string missing_key_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

}  // namespace kestrin::record
