#pragma once
// The commands that every device family shares, written once over a family: its entry of
// the family table (families/families.hpp) and its commands' extras, which the family's own
// command folder adds (cmd4k.hpp, cmd3k.hpp, cmdkbd.hpp):
//
//   Config            the raw configuration document (key, and lighting where there is one)
//   load_light(d)     loads the lighting record into the driver's cache (lighting only)
//   kKeyMode          the mode of get_key_config_<suffix>
//
// Every body with a slot locks the family's slot for its whole run; an empty slot gives
// DeviceDisconnected and nothing is sent; the first failing driver operation ends the
// command with its error inside Kestrin.

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "device/hid_api.hpp"
#include "device/hid_device.hpp"
#include "devices/connect_texts.hpp"
#include "devices/scan.hpp"
#include "dispatcher/readers.hpp"
#include "dispatcher/row.hpp"
#include "families/families.hpp"
#include "kestrin/log.hpp"
#include "kestrin/record/toml.hpp"
#include "state/held.hpp"

namespace kestrin_configurator::cmdfamily {

using dispatcher::Json;
using error::Error;
using kestrin::Result;

template <typename F>
using SlotOf = state::Slot<typename F::Driver>;

/// The text of a refused raw configuration.
inline constexpr std::string_view kBadConfig = "错误配置";

/// The key record of the driver's cache in the page's form; EmptyConfig without one.
template <typename F>
Result<typename F::Key, Error> cached_key(typename F::Driver& d) {
  const auto& cache = d.*F::kKeyCache;
  if (!cache) return kestrin::Err(Error(kestrin::error::Error::empty_config()));
  return state::lift(F::Key::try_from(*cache));
}

template <typename F>
Result<Json, Error> get_device_info(SlotOf<F>& slot) {
  return state::with_driver(slot, [](auto& d) -> Result<Json, Error> {
    KESTRIN_TRY_VOID(state::lift(d.get_device_name()));
    KESTRIN_TRY_VOID(state::lift(d.get_firmware_version()));
    const std::string name = d.name.value_or(std::string());
    const std::string version = d.version.value_or(std::string());
    kestrin::log::info(F::info.log_target, "设备名称：{}", kestrin::log::outside(name));
    kestrin::log::info(F::info.log_target, "固件版本：{}", kestrin::log::outside(version));
    return Json{{"name", name}, {"version", version}};
  });
}

template <typename F>
Result<kestrin::models::DeviceStatus, Error> get_device_status(SlotOf<F>& slot) {
  return state::with_driver(slot, [](auto& d) -> Result<kestrin::models::DeviceStatus, Error> {
    auto status = d.get_status();
    if (!status) return kestrin::Err(Error(std::move(status).error()));
    if constexpr (F::info.lighting) {
      kestrin::log::info(F::info.log_target, "按键配置状态: {}，灯光配置状态: {}，按键校准状态: {}，按键是否启用: {}",
                         status->key, status->light.value_or(false), status->hall, status->enabled);
    } else {
      kestrin::log::info(F::info.log_target, "按键配置状态: {}，按键校准状态: {}，按键是否启用: {}", status->key,
                         status->hall, status->enabled);
    }
    return *status;
  });
}

/// Clears the calibration, the key configuration and, where there is one, the lighting;
/// stops at the first failure.
template <typename F>
Result<void, Error> clear_config(SlotOf<F>& slot) {
  return state::with_driver(slot, [](auto& d) -> Result<void, Error> {
    KESTRIN_TRY_VOID(state::lift(d.clear_hall_config()));
    KESTRIN_TRY_VOID(state::lift(d.clear_key_config()));
    if constexpr (F::info.lighting) KESTRIN_TRY_VOID(state::lift(d.clear_light_config()));
    return kestrin::Ok{};
  });
}

template <typename F>
Result<typename F::Key, Error> get_key_config(SlotOf<F>& slot) {
  return state::with_driver(slot, [](auto& d) -> Result<typename F::Key, Error> {
    KESTRIN_TRY_VOID(state::lift(d.load_key_config()));
    return cached_key<F>(d);
  });
}

template <typename F>
Result<void, Error> set_key_config(SlotOf<F>& slot, typename F::Key config) {
  return state::with_driver(slot, [&](auto& d) -> Result<void, Error> {
    // The cache keeps the new record even when the upload fails.
    d.*F::kKeyCache = F::CborKey::from(config);
    return state::lift(d.set_key_config());
  });
}

template <typename F>
Result<typename F::Light, Error> get_light_config(SlotOf<F>& slot) {
  return state::with_driver(slot, [](auto& d) -> Result<typename F::Light, Error> {
    KESTRIN_TRY_VOID(state::lift(F::load_light(d)));
    // A lighting mode out of range fails here; the cache keeps the loaded record.
    return state::lift(F::Light::try_from(*(d.*F::kLightCache)));
  });
}

template <typename F>
Result<void, Error> set_light_config(SlotOf<F>& slot, typename F::Light config) {
  return state::with_driver(slot, [&](auto& d) -> Result<void, Error> {
    d.*F::kLightCache = F::CborLight::from(config);
    return state::lift(d.set_light_config());
  });
}

/// Connects the first answering device of the family found by a fresh enumeration; the
/// slot's previous driver is replaced (and its device closed). False, with the slot as it
/// was, when none answers or it cannot be opened again. A fresh enumeration that cannot be
/// made lists no device, or fails fatally where the family says so.
template <typename F>
bool connect(SlotOf<F>& slot, hid::Bus& bus) {
  auto held = slot.lock();
  kestrin::log::info(F::info.log_target, "{}", devices::kConnecting);
  std::unique_ptr<hid::Handle> opened;
  std::string opened_path;
  devices::Identity learned;
  {
    // A fresh context of its own; the shared enumeration cache stays untouched.
    auto api = device::HidApi::create(bus);
    if (!api && F::info.enumeration_failure_fatal) throw std::runtime_error("HID enumeration failed: " + api.error());
    if (api) {
      // A device held in the slot is asked through its driver (devices/scan.hpp).
      const auto found = devices::scan_family<F>(*api, devices::HeldIn<typename F::Driver>{&*held});
      if (!found.empty()) {
        const hid::DeviceRecord& r = found.front().hid_info;
        auto handle = r.path.empty() ? bus.open(r.vendor_id, r.product_id, r.serial_number) : bus.open_path(r.path);
        if (handle) {
          opened = std::move(*handle);
          opened_path = r.path;
          learned = devices::Identity{found.front().device_name, found.front().firmware_version};
        }
      }
    }
  }
  if (opened) {
    // The replaced driver goes first: a reply it still expects is left under its path, and
    // the new driver, at the same path, waits it out (kestrin/link.hpp).
    held->reset();
    held->emplace(device::HidDevice(std::move(opened), std::move(opened_path)));
    devices::keep_identity(**held, learned.name, learned.version);
    kestrin::log::info(F::info.log_target, "{}", devices::kConnected);
    return true;
  }
  // A driver kept in the slot must not take stray input for answers to its next request;
  // a reply its link expects is left for its next request to wait out.
  if (*held) (*held)->drain_input();
  kestrin::log::warn(F::info.log_target, "{}", devices::kConnectFailed);
  return false;
}

/// The raw configuration document of what the device holds.
template <typename F>
Result<std::string, Error> get_raw_config(SlotOf<F>& slot) {
  return state::with_driver(slot, [](auto& d) -> Result<std::string, Error> {
    KESTRIN_TRY_VOID(state::lift(d.load_key_config()));
    if constexpr (F::info.lighting) {
      KESTRIN_TRY_VOID(state::lift(F::load_light(d)));
      auto key = cached_key<F>(d);
      if (!key) return kestrin::Err(std::move(key).error());
      auto light = state::lift(F::Light::try_from(*(d.*F::kLightCache)));
      if (!light) return kestrin::Err(std::move(light).error());
      return kestrin::record::to_toml_text(typename F::Config{std::move(*key), std::move(*light)});
    } else {
      auto key = cached_key<F>(d);
      if (!key) return kestrin::Err(std::move(key).error());
      return kestrin::record::to_toml_text(typename F::Config{std::move(*key)});
    }
  });
}

/// Whether `config` is a complete configuration of the family; no lock, no device.
template <typename F>
bool check_raw_config(std::string config) {
  return kestrin::record::from_toml_text<typename F::Config>(config).has_value();
}

/// Sends and stores the key record, then (where there is one) the lighting record, of the
/// text. A text that does not read is refused with "错误配置" before anything is sent.
template <typename F>
Result<void, Error> save_raw_config(SlotOf<F>& slot, std::string config) {
  return state::with_driver(slot, [&](auto& d) -> Result<void, Error> {
    auto read = kestrin::record::from_toml_text<typename F::Config>(config);
    if (!read) return kestrin::Err(Error(kestrin::error::Error::other(std::string(kBadConfig))));
    d.*F::kKeyCache = F::CborKey::from(read->key);
    KESTRIN_TRY_VOID(state::lift(d.set_key_config()));
    KESTRIN_TRY_VOID(state::lift(d.save_key_config()));
    if constexpr (F::info.lighting) {
      d.*F::kLightCache = F::CborLight::from(read->light);
      KESTRIN_TRY_VOID(state::lift(d.set_light_config()));
      KESTRIN_TRY_VOID(state::lift(d.save_light_config()));
    }
    return kestrin::Ok{};
  });
}

/// A command that is one driver operation with no result.
template <typename F, auto Op>
Result<void, Error> one_request(SlotOf<F>& slot) {
  return state::with_driver(slot, [](auto& d) { return state::lift((d.*Op)()); });
}

/// The rows that every family has; the family's own command folder adds the rest.
template <typename F>
void register_shared_rows(dispatcher::CommandTable& table) {
  using namespace dispatcher;
  using D = typename F::Driver;
  using Key = typename F::Key;
  const std::string s(F::info.suffix);
  auto slot = [] { return state_arg<F::kSlot>("deviceHandle"); };
  auto text = [] { return json_arg<std::string>("config", read_json<std::string>); };
  table.add(command("connect_" + s, Mode::Sync, connect<F>, slot(), hid_arg()));
  table.add(
      command("get_device_info_" + s, Mode::Sync, returns<kestrin::models::DeviceInfo>, get_device_info<F>, slot()));
  table.add(command("get_device_status_" + s, Mode::Sync, get_device_status<F>, slot()));
  if constexpr (requires(D & d) { d.calibration_key(); }) {
    table.add(command("calibration_key_" + s, Mode::Sync, one_request<F, &D::calibration_key>, slot()));
  }
  table.add(command("clear_config_" + s, Mode::Sync, clear_config<F>, slot()));
  table.add(command("reset_device_" + s, Mode::Sync, one_request<F, &D::reset_device>, slot()));
  table.add(command("erase_firmware_" + s, Mode::Sync, one_request<F, &D::erase_firmware>, slot()));
  table.add(command("get_key_config_" + s, F::kKeyMode, get_key_config<F>, slot()));
  table.add(
      command("set_key_config_" + s, Mode::Sync, set_key_config<F>, slot(), json_arg<Key>("config", read_json<Key>)));
  table.add(command("save_key_config_" + s, Mode::Sync, one_request<F, &D::save_key_config>, slot()));
  table.add(command("get_raw_config_" + s, Mode::Sync, get_raw_config<F>, slot()));
  table.add(command("check_raw_config_" + s, Mode::Sync, check_raw_config<F>, text()));
  table.add(command("save_raw_config_" + s, Mode::Sync, save_raw_config<F>, slot(), text()));
  table.add(command("get_default_key_config_" + s, Mode::Sync, &F::default_key));
  table.add(command(
      "get_firmware_" + s + "_version", Mode::Sync, [](App&) { return std::string(F::info.firmware_version); },
      app_arg("app")));
  if constexpr (F::info.lighting) {
    using Light = typename F::Light;
    table.add(command("get_light_config_" + s, Mode::Sync, get_light_config<F>, slot()));
    table.add(command("set_light_config_" + s, Mode::Sync, set_light_config<F>, slot(),
                      json_arg<Light>("config", read_json<Light>)));
    table.add(command("save_light_config_" + s, Mode::Sync, one_request<F, &D::save_light_config>, slot()));
    table.add(command("get_default_light_config_" + s, Mode::Sync, &F::default_light));
  }
}

}  // namespace kestrin_configurator::cmdfamily
