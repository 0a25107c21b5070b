// Readers of the set commands' `config` argument.
#include "kestrin3k/config.hpp"

#include <fmt/format.h>

#include "kestrin/record/json.hpp"

namespace kestrin3k::config {

namespace {

/// Reads args[key] as a T; the refusal is the answer text that the page receives.
template <typename T>
kestrin::Result<T, std::string> read_arg(std::string_view command, std::string_view key,
                                         const nlohmann::ordered_json& args) {
  const auto refused = [&](std::string_view complaint) {
    return kestrin::Err(fmt::format("invalid args `{}` for command `{}`: {}", key, command, complaint));
  };
  const auto it = args.is_object() ? args.find(std::string(key)) : args.end();
  if (it == args.end())
    return refused(fmt::format("command {} missing required key {}", command, key));
  auto record = kestrin::record::from_json<T>(*it);
  if (!record) return refused(record.error());
  return record;
}

}  // namespace

kestrin::Result<Key, std::string> read_key_config_arg_3k(std::string_view command,
                                                         std::string_view key,
                                                         const nlohmann::ordered_json& args) {
  return read_arg<Key>(command, key, args);
}

kestrin::Result<Light, std::string> read_light_config_arg_3k(std::string_view command,
                                                             std::string_view key,
                                                             const nlohmann::ordered_json& args) {
  return read_arg<Light>(command, key, args);
}

}  // namespace kestrin3k::config
