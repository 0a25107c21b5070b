#pragma once
// kestrin_configurator::cmd3k: the commands of the 3-key keypad ("Kestrin SE v2").

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

#include <vector>

#include "cmd3k/find_devices.hpp"
#include "dispatcher/table.hpp"
#include "error/error.hpp"
#include "kestrin/models.hpp"
#include "kestrin3k/cbor.hpp"
#include "kestrin3k/config.hpp"
#include "kestrin3k/kestrin.hpp"
#include "state/app_state.hpp"

namespace kestrin_configurator::cmd3k {

inline constexpr std::string_view kLogTarget = "kestrin_configurator::cmd3k";

/// The whole configuration as the raw editor shows it.
struct Config {
  kestrin3k::config::Key key;
  kestrin3k::config::Light light;
};

/// Loads the lighting record into the driver's cache.
kestrin::Result<void, kestrin::error::Error> load_light(state::Kestrin3k& driver);

/// The family as the shared keypad commands see it.
struct Family {
  static constexpr std::string_view kSuffix = "3k";
  static constexpr std::string_view kTarget = kLogTarget;
  static constexpr auto kSlot = &state::AppState::device_handle_3k;
  using Driver = state::Kestrin3k;
  using Key = kestrin3k::config::Key;
  using Light = kestrin3k::config::Light;
  using CborKey = kestrin3k::cbor::Keyboard;
  using CborLight = kestrin3k::cbor::Light;
  using Config = cmd3k::Config;
  static kestrin::Result<void, kestrin::error::Error> load_light(Driver& d) { return cmd3k::load_light(d); }
  static std::vector<device::DeviceInfoExtened> find_devices(const device::HidApi& api) {
    return cmd3k::find_devices(api);
  }
};

/// The live readings of the three keys, in key order, and the side button's state.
/// JSON: {"key": [three readings], "btn": the state's number}.
struct DebugValue {
  std::array<kestrin::models::KeyRTStatus, 3> key;
  kestrin::models::KeyState btn;
};

/// Reads the lighting record itself: the driver has no request for it.
kestrin::Result<kestrin3k::config::Light, error::Error> get_light_config_3k(state::Slot<state::Kestrin3k>& slot);
kestrin::Result<DebugValue, error::Error> get_debug_value_3k(state::Slot<state::Kestrin3k>& slot);
/// The factory settings in the page's form.
kestrin3k::config::Key get_default_key_config_3k();
kestrin3k::config::Light get_default_light_config_3k();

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
