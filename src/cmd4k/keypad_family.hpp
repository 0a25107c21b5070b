#pragma once
// The device commands that the two keypad families share, written once over a family
// description (cmd4k.hpp, cmd3k.hpp). Every body locks the family's slot for its whole run;
// an empty slot gives DeviceDisconnected and nothing is sent; the first failing driver
// operation ends the command with its error inside Kestrin.

#include <string>
#include <string_view>
#include <utility>

#include <memory>

#include "device/hid_api.hpp"
#include "dispatcher/readers.hpp"
#include "dispatcher/row.hpp"
#include "kestrin/record/toml.hpp"
#include "kestrin/log.hpp"
#include "state/held.hpp"

namespace kestrin_configurator::keypad {

using dispatcher::Json;
using error::Error;
using kestrin::Result;

template <typename F>
using SlotOf = state::Slot<typename F::Driver>;

template <typename F>
Result<Json, Error> get_device_info(SlotOf<F>& slot) {
  return state::with_driver(slot, [](auto& d) -> Result<Json, Error> {
    KESTRIN_TRY_VOID(d.get_device_name());
    KESTRIN_TRY_VOID(d.get_firmware_version());
    kestrin::log::info(F::kTarget, "设备名称：{}", *d.name);
    kestrin::log::info(F::kTarget, "固件版本：{}", *d.version);
    return Json{{"name", *d.name}, {"version", *d.version}};
  });
}

template <typename F>
Result<kestrin::models::DeviceStatus, Error> get_device_status(SlotOf<F>& slot) {
  return state::with_driver(slot, [](auto& d) -> Result<kestrin::models::DeviceStatus, Error> {
    auto status = d.get_status();
    if (!status) return kestrin::Err(Error(std::move(status).error()));
    kestrin::log::info(F::kTarget, "按键配置状态: {}，灯光配置状态: {}，按键校准状态: {}，按键是否启用: {}", status->key,
                       status->light.value_or(false), status->hall, status->enabled);
    return *status;
  });
}

template <typename F>
Result<void, Error> clear_config(SlotOf<F>& slot) {
  return state::with_driver(slot, [](auto& d) -> Result<void, Error> {
    KESTRIN_TRY_VOID(d.clear_hall_config());
    KESTRIN_TRY_VOID(d.clear_key_config());
    KESTRIN_TRY_VOID(d.clear_light_config());
    return kestrin::Ok{};
  });
}

template <typename F>
Result<typename F::Key, Error> get_key_config(SlotOf<F>& slot) {
  return state::with_driver(slot, [](auto& d) -> Result<typename F::Key, Error> {
    KESTRIN_TRY_VOID(d.load_key_config());
    return state::lift(F::Key::try_from(*d.keyboard));
  });
}

template <typename F>
Result<void, Error> set_key_config(SlotOf<F>& slot, typename F::Key config) {
  return state::with_driver(slot, [&](auto& d) -> Result<void, Error> {
    // The cache keeps the new record even when the upload fails.
    d.keyboard = F::CborKey::from(config);
    return state::lift(d.set_key_config());
  });
}

template <typename F>
Result<void, Error> set_light_config(SlotOf<F>& slot, typename F::Light config) {
  return state::with_driver(slot, [&](auto& d) -> Result<void, Error> {
    d.light = F::CborLight::from(config);
    return state::lift(d.set_light_config());
  });
}

/// Connects the first answering keypad of the family found by a fresh enumeration; the
/// slot's previous driver is replaced (and its device closed). False, with the slot as it
/// was, when none answers or it cannot be opened again.
template <typename F>
bool connect(SlotOf<F>& slot, hid::Bus& bus) {
  auto held = slot.lock();
  kestrin::log::info(F::kTarget, "开始连接!");
  std::unique_ptr<hid::Handle> opened;
  {
    // A fresh context of its own; the shared enumeration cache stays untouched. One that
    // cannot enumerate lists no device.
    auto api = device::HidApi::create(bus);
    if (api) {
      const auto found = F::find_devices(*api);
      if (!found.empty()) {
        const hid::DeviceRecord& r = found.front().hid_info;
        auto handle = r.path.empty() ? bus.open(r.vendor_id, r.product_id, r.serial_number) : bus.open_path(r.path);
        if (handle) opened = std::move(*handle);
      }
    }
  }
  if (opened) {
    typename F::Driver driver{device::HidDevice(std::move(opened))};
    kestrin::log::info(F::kTarget, "连接到设备");
    *held = std::move(driver);
    return true;
  }
  // The scan pinged the device through a second handle; a driver kept in the slot received
  // those replies too, and must not take them for answers to its next request.
  if (*held) (void)(*held)->device.clear_buffer();
  kestrin::log::warn(F::kTarget, "连接失败，无法找到设备");
  return false;
}

/// The raw configuration text: key and lighting records of the keypad as one TOML document.
template <typename F>
Result<std::string, Error> get_raw_config(SlotOf<F>& slot) {
  return state::with_driver(slot, [](auto& d) -> Result<std::string, Error> {
    KESTRIN_TRY_VOID(d.load_key_config());
    KESTRIN_TRY_VOID(F::load_light(d));
    auto key = F::Key::try_from(*d.keyboard);
    if (!key) return kestrin::Err(Error(std::move(key).error()));
    auto light = F::Light::try_from(*d.light);
    if (!light) return kestrin::Err(Error(std::move(light).error()));
    return kestrin::record::to_toml_text(typename F::Config{std::move(*key), std::move(*light)});
  });
}

/// Whether `config` is a complete configuration of the family; no lock, no device.
template <typename F>
bool check_raw_config(std::string config) {
  return kestrin::record::from_toml_text<typename F::Config>(config).has_value();
}

/// The text of a refused configuration.
inline constexpr std::string_view kBadConfig = "错误配置";

/// Sends and stores the key record, then the lighting record, of the text. A text that
/// does not read is refused with "错误配置" before anything is sent.
template <typename F>
Result<void, Error> save_raw_config(SlotOf<F>& slot, std::string config) {
  return state::with_driver(slot, [&](auto& d) -> Result<void, Error> {
    auto read = kestrin::record::from_toml_text<typename F::Config>(config);
    if (!read) return kestrin::Err(Error(kestrin::error::Error::other(std::string(kBadConfig))));
    d.keyboard = F::CborKey::from(read->key);
    KESTRIN_TRY_VOID(d.set_key_config());
    KESTRIN_TRY_VOID(d.save_key_config());
    d.light = F::CborLight::from(read->light);
    KESTRIN_TRY_VOID(d.set_light_config());
    KESTRIN_TRY_VOID(d.save_light_config());
    return kestrin::Ok{};
  });
}

/// A command that is one driver operation with no result.
template <typename F, auto Op>
Result<void, Error> one_request(SlotOf<F>& slot) {
  return state::with_driver(slot, [](auto& d) { return state::lift((d.*Op)()); });
}

/// The rows that both families share; `F::kSuffix` is "4k" or "3k".
template <typename F>
void register_shared_rows(dispatcher::CommandTable& table) {
  using namespace dispatcher;
  using D = typename F::Driver;
  const std::string s(F::kSuffix);
  auto slot = [] { return state_arg<F::kSlot>("deviceHandle"); };
  table.add(command("connect_" + s, Mode::Sync, connect<F>, slot(), hid_arg()));
  table.add(command("get_device_info_" + s, Mode::Sync, returns<kestrin::models::DeviceInfo>, get_device_info<F>, slot()));
  table.add(command("get_device_status_" + s, Mode::Sync, get_device_status<F>,
                    slot()));
  table.add(command("calibration_key_" + s, Mode::Sync, one_request<F, &D::calibration_key>, slot()));
  table.add(command("clear_config_" + s, Mode::Sync, clear_config<F>, slot()));
  table.add(command("reset_device_" + s, Mode::Sync, one_request<F, &D::reset_device>, slot()));
  table.add(command("erase_firmware_" + s, Mode::Sync, one_request<F, &D::erase_firmware>, slot()));
  table.add(command("get_key_config_" + s, Mode::Sync, get_key_config<F>, slot()));
  table.add(command("set_key_config_" + s, Mode::Sync, set_key_config<F>, slot(),
                    json_arg<typename F::Key>("config", read_json<typename F::Key>)));
  table.add(command("set_light_config_" + s, Mode::Sync, set_light_config<F>, slot(),
                    json_arg<typename F::Light>("config", read_json<typename F::Light>)));
  table.add(command("save_key_config_" + s, Mode::Sync, one_request<F, &D::save_key_config>, slot()));
  table.add(command("save_light_config_" + s, Mode::Sync, one_request<F, &D::save_light_config>, slot()));
  table.add(command("get_raw_config_" + s, Mode::Sync, get_raw_config<F>, slot()));
  table.add(command("check_raw_config_" + s, Mode::Sync, check_raw_config<F>,
                    json_arg<std::string>("config", read_json<std::string>)));
  table.add(command("save_raw_config_" + s, Mode::Sync, save_raw_config<F>, slot(),
                    json_arg<std::string>("config", read_json<std::string>)));
}

}  // namespace kestrin_configurator::keypad
