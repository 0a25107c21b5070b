// Readers of the set commands' `config` argument.
#include "kestrin3k/config.hpp"

#include "kestrin4k/config_arg.hpp"

namespace kestrin3k::config {

// Binds one shared argument reader to the 3-key record types, so that callers need only the
// command name, the argument's key and the JSON arguments. The result holds either the record or a
// complaint as text.
kestrin::Result<Key, std::string> read_key_config_arg_3k(std::string_view command,
                                                         std::string_view key,
                                                         const nlohmann::ordered_json& args) {
  return kestrin4k::config::read_config_arg<Key>(command, key, args);
}

// Only the record type differs from the key reader.
kestrin::Result<Light, std::string> read_light_config_arg_3k(std::string_view command,
                                                             std::string_view key,
                                                             const nlohmann::ordered_json& args) {
  return kestrin4k::config::read_config_arg<Light>(command, key, args);
}

}  // namespace kestrin3k::config
