#pragma once
// kestrin_configurator::cmdkbd::Config: the keyboard's whole configuration as the one TOML
// document of the raw configuration editor, a root table `key` holding the page form.
//
//   std::string text = kestrin_configurator::cmdkbd::to_toml_text(Config{page});
//   // [key]
//   // jitters_elimination_time = 120
//   // ...
//   // [[key.keys]]
//   // press_percentage = 16
//   // ...
//   // [key.led_color]
//   // red = 255
//   auto back = kestrin_configurator::cmdkbd::from_toml_text(text);  // Result<Config, std::string>
//
// The reader takes any TOML text of the same structure: records as tables, inline tables or
// arrays of their values in field order; unknown entries are ignored; the key arrays must
// hold at least 64 elements and the first 64 are taken. Its error is the first fault found,
// with its position in the text when that is known.

#include <string>
#include <string_view>

#include "kestrin/record/record.hpp"
#include "kestrin/result.hpp"
#include "tallowmir/config.hpp"

namespace kestrin_configurator::cmdkbd {

struct Config {
  tallowmir::config::Device key;

  friend bool operator==(const Config&, const Config&) = default;
};

/// The document in the compact layout; cannot fail.
std::string to_toml_text(const Config& config);

/// Reads the document; the error is the reader's complaint.
kestrin::Result<Config, std::string> from_toml_text(std::string_view text);

}  // namespace kestrin_configurator::cmdkbd

template <>
struct kestrin::record::Describe<kestrin_configurator::cmdkbd::Config> {
  using T = kestrin_configurator::cmdkbd::Config;
  static constexpr std::string_view name = "Config";
  static constexpr auto fields = std::make_tuple(field("key", &T::key));
};
