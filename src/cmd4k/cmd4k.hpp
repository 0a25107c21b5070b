#pragma once
// kestrin_configurator::cmd4k: the commands of the 4-key keypad ("Kestrin"): the family
// commands (cmdfamily/family_commands.hpp) over its family entry, and its live reading.

#include <string_view>

#include "cmd4k/find_devices.hpp"
#include "dispatcher/table.hpp"
#include "error/error.hpp"
#include "families/families.hpp"
#include "kestrin/models.hpp"
#include "kestrin4k/cbor.hpp"
#include "kestrin4k/config.hpp"
#include "kestrin4k/kestrin.hpp"
#include "state/app_state.hpp"

namespace kestrin_configurator::cmd4k {

inline constexpr std::string_view kLogTarget = families::Kestrin4k::info.log_target;

/// The whole configuration as the raw editor shows it.
struct Config {
  kestrin4k::config::Key key;
  kestrin4k::config::Light light;
};

/// Loads the lighting record into the driver's cache.
kestrin::Result<void, kestrin::error::Error> load_light(state::Kestrin4k& driver);

/// The family as the family commands see it: its entry and its commands' extras.
struct Family : families::Kestrin4k {
  using Config = cmd4k::Config;
  static constexpr dispatcher::Mode kKeyMode = dispatcher::Mode::Sync;
  static kestrin::Result<void, kestrin::error::Error> load_light(Driver& d) { return cmd4k::load_light(d); }
};

kestrin::Result<kestrin4k::kestrin::DebugValue, error::Error> get_debug_value_4k(state::Slot<state::Kestrin4k>& slot);

void register_commands(dispatcher::CommandTable& table);

}  // namespace kestrin_configurator::cmd4k

template <>
struct kestrin::record::Describe<kestrin_configurator::cmd4k::Config> {
  using R = kestrin_configurator::cmd4k::Config;
  static constexpr std::string_view name = "Config";
  static constexpr auto fields = std::make_tuple(field("key", &R::key), field("light", &R::light));
};
