/*
 * Converts the keyboard configuration to and from TOML through the record library, driven by the
 * Describe specialization of Config.
 */
#include "cmdkbd/config.hpp"

#include "kestrin/record/toml.hpp"

namespace kestrin_configurator::cmdkbd {

std::string to_toml_text(const Config& config) { return kestrin::record::to_toml_text(config); }

kestrin::Result<Config, std::string> from_toml_text(std::string_view text) {
  return kestrin::record::from_toml_text<Config>(text);
}

}  // namespace kestrin_configurator::cmdkbd
