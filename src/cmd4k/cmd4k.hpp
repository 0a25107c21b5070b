#pragma once
// kestrin_configurator::cmd4k: the commands of the 4-key keypad ("Kestrin").

#include <string_view>

#include <vector>

#include "cmd4k/find_devices.hpp"
#include "dispatcher/table.hpp"
#include "error/error.hpp"
#include "kestrin/models.hpp"
#include "kestrin4k/cbor.hpp"
#include "kestrin4k/config.hpp"
#include "kestrin4k/kestrin.hpp"
#include "state/app_state.hpp"

namespace kestrin_configurator::cmd4k {

inline constexpr std::string_view kLogTarget = "kestrin_configurator::cmd4k";

/// The whole configuration as the raw editor shows it.
struct Config {
  kestrin4k::config::Key key;
  kestrin4k::config::Light light;
};

/// Loads the lighting record into the driver's cache.
kestrin::Result<void, kestrin::error::Error> load_light(state::Kestrin4k& driver);

/// The family as the shared keypad commands see it.
struct Family {
  static constexpr std::string_view kSuffix = "4k";
  static constexpr std::string_view kTarget = kLogTarget;
  static constexpr auto kSlot = &state::AppState::device_handle_4k;
  using Driver = state::Kestrin4k;
  using Key = kestrin4k::config::Key;
  using Light = kestrin4k::config::Light;
  using CborKey = kestrin4k::cbor::Keyboard;
  using CborLight = kestrin4k::cbor::Light;
  using Config = cmd4k::Config;
  static kestrin::Result<void, kestrin::error::Error> load_light(Driver& d) { return cmd4k::load_light(d); }
  static std::vector<device::DeviceInfoExtened> find_devices(const device::HidApi& api) {
    return cmd4k::find_devices(api);
  }
};

kestrin::Result<kestrin4k::config::Light, error::Error> get_light_config_4k(state::Slot<state::Kestrin4k>& slot);
kestrin::Result<kestrin4k::kestrin::DebugValue, error::Error> get_debug_value_4k(state::Slot<state::Kestrin4k>& slot);

void register_commands(dispatcher::CommandTable& table);

}  // namespace kestrin_configurator::cmd4k

template <>
struct kestrin::record::Describe<kestrin_configurator::cmd4k::Config> {
  using R = kestrin_configurator::cmd4k::Config;
  static constexpr std::string_view name = "Config";
  static constexpr auto fields = std::make_tuple(field("key", &R::key), field("light", &R::light));
};
