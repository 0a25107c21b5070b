#pragma once
// The reader of a set command's configuration argument, shared by both keypad families.
//
//   auto key = kestrin4k::config::read_config_arg<kestrin4k::config::Key>(
//       "set_key_config_4k", "config", args);
//   // refused: "invalid args `config` for command `set_key_config_4k`: missing field `keys`"

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kestrin/record/json.hpp"
#include "kestrin/record/refusal.hpp"
#include "kestrin/result.hpp"

namespace kestrin4k::config {

/// Reads args[key] as the record T; the refusal is the answer text that the page receives:
/// "invalid args `{key}` for command `{command}`: {complaint}", where a missing key's
/// complaint is "command {command} missing required key {key}".
template <typename T>
kestrin::Result<T, std::string> read_config_arg(std::string_view command, std::string_view key,
                                                const nlohmann::ordered_json& args) {
  const auto refused = [&](std::string_view complaint) {
    return kestrin::Err(kestrin::record::invalid_args_text(key, command, complaint));
  };
  const auto it = args.is_object() ? args.find(std::string(key)) : args.end();
  if (it == args.end()) return refused(kestrin::record::missing_key_text(command, key));
  auto record = kestrin::record::from_json<T>(*it);
  if (!record) return refused(record.error());
  return record;
}

}  // namespace kestrin4k::config
