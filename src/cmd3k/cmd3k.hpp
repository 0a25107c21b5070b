#pragma once
// kestrin_configurator::cmd3k: the commands of the 3-key keypad ("Kestrin SE v2"): the
// family commands (cmdfamily/family_commands.hpp) over its family entry, its own reading of
// the lighting record and its live reading.

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cmd3k/find_devices.hpp"
#include "dispatcher/table.hpp"
#include "error/error.hpp"
#include "families/families.hpp"
#include "kestrin/models.hpp"
#include "kestrin3k/cbor.hpp"
#include "kestrin3k/config.hpp"
#include "kestrin3k/kestrin.hpp"
#include "state/app_state.hpp"

namespace kestrin_configurator::cmd3k {

inline constexpr std::string_view kLogTarget = families::Kestrin3k::info.log_target;

/// The whole configuration as the raw editor shows it.
struct Config {
  kestrin3k::config::Key key;
  kestrin3k::config::Light light;
};

/// Loads the lighting record into the driver's cache: the driver has no request for it,
/// so the request is written and its reply read here.
kestrin::Result<void, kestrin::error::Error> load_light(state::Kestrin3k& driver);

/// The family as the family commands see it: its entry and its commands' extras.
struct Family : families::Kestrin3k {
  using Config = cmd3k::Config;
  static constexpr dispatcher::Mode kKeyMode = dispatcher::Mode::Sync;
  static kestrin::Result<void, kestrin::error::Error> load_light(Driver& d) { return cmd3k::load_light(d); }
};

/// The live readings of the three keys, in key order, and the side button's state.
/// JSON: {"key": [three readings], "btn": the state's number}.
struct DebugValue {
  std::array<kestrin::models::KeyRTStatus, 3> key;
  kestrin::models::KeyState btn;
};

kestrin::Result<DebugValue, error::Error> get_debug_value_3k(state::Slot<state::Kestrin3k>& slot);

void register_commands(dispatcher::CommandTable& table);

}  // namespace kestrin_configurator::cmd3k

template <>
struct kestrin::record::Describe<kestrin_configurator::cmd3k::Config> {
  using R = kestrin_configurator::cmd3k::Config;
  static constexpr std::string_view name = "Config";
  static constexpr auto fields = std::make_tuple(field("key", &R::key), field("light", &R::light));
};

template <>
struct kestrin::record::Describe<kestrin_configurator::cmd3k::DebugValue> {
  using R = kestrin_configurator::cmd3k::DebugValue;
  static constexpr std::string_view name = "DebugValue3k";
  static constexpr auto fields = std::make_tuple(field("key", &R::key), field("btn", &R::btn));
};
