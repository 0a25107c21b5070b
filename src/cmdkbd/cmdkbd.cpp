#include "cmdkbd/cmdkbd.hpp"

#include <stdexcept>
#include <utility>

#include "cmdkbd/config.hpp"
#include "cmdkbd/find_devices.hpp"
#include "device/hid_api.hpp"
#include "device/hid_device.hpp"
#include "kestrin/log.hpp"
#include "state/held.hpp"

namespace kestrin_configurator::cmdkbd {

using state::lift;
using state::with_driver;
using state::Zendra;

namespace {

/// A command that is one driver operation with no result.
template <auto Op>
Result<void> one_request(KeyboardSlot& slot) {
  return with_driver(slot, [](Zendra& d) { return lift((d.*Op)()); });
}

/// The page form of the driver's cache, which the caller has just filled.
Result<tallowmir::config::Device> cached_config(Zendra& d) {
  if (!d.config()) return kestrin::Err(error::Error(kestrin::error::Error::empty_config()));
  return lift(tallowmir::config::Device::try_from(*d.config()));
}

/// Puts `config` into the cache, sends it and, when asked, saves it.
Result<void> upload(Zendra& d, const tallowmir::config::Device& config, bool save) {
  // The cache keeps the new record even when sending it fails.
  d.config() = tallowmir::cbor::Device::from(config);
  KESTRIN_TRY_VOID(lift(d.set_key_config()));
  if (save) KESTRIN_TRY_VOID(lift(d.save_key_config()));
  return kestrin::Ok{};
}

}  // namespace

bool connect_kb(hid::Bus& bus, KeyboardSlot& slot) {
  auto held = slot.lock();
  kestrin::log::info(kLogTarget, "开始连接!");
  // A context of our own, not the shared one: it enumerates every device now.
  auto api = device::HidApi::create(bus);
  if (!api) throw std::runtime_error("HID enumeration failed: " + api.error());
  const auto hits = find_devices(*api);
  if (!hits.empty()) {
    const hid::DeviceRecord& record = hits.front().hid_info;
    auto handle = record.path.empty() ? api->bus().open(record.vendor_id, record.product_id, record.serial_number)
                                      : api->bus().open_path(record.path);
    if (handle) {
      Zendra driver(device::HidDevice(std::move(handle).value()));
      kestrin::log::info(kLogTarget, "连接到设备");
      *held = std::move(driver);  // the previous driver, if any, is closed here
      return true;
    }
  }
  kestrin::log::warn(kLogTarget, "连接失败，无法找到设备");
  // Every handle of a keyboard receives the replies to the scan's requests; a driver that
  // stays in the slot must not read them as answers to its own next requests.
  if (*held) (void)(*held)->device().clear_buffer();
  return false;
}

Result<dispatcher::Json> get_device_info_kb(KeyboardSlot& slot) {
  return with_driver(slot, [](Zendra& d) -> Result<dispatcher::Json> {
    KESTRIN_TRY_VOID(lift(d.get_device_name()));
    KESTRIN_TRY_VOID(lift(d.get_firmware_version()));
    const std::string name = d.name().value_or(std::string());
    const std::string version = d.version().value_or(std::string());
    kestrin::log::info(kLogTarget, "设备名称：{}", name);
    kestrin::log::info(kLogTarget, "固件版本：{}", version);
    return dispatcher::Json{{"name", name}, {"version", version}};
  });
}

Result<kestrin::models::DeviceStatus> get_device_status_kb(KeyboardSlot& slot) {
  return with_driver(slot, [](Zendra& d) -> Result<kestrin::models::DeviceStatus> {
    auto status = d.get_status();
    if (!status) return kestrin::Err(error::Error(std::move(status).error()));
    kestrin::log::info(kLogTarget, "按键配置状态: {}，按键校准状态: {}，按键是否启用: {}", status->key, status->hall,
                       status->enabled);
    return *status;
  });
}

Result<void> calibration_key_kb(KeyboardSlot& slot, std::vector<std::uint8_t> key_indexs) {
  return with_driver(slot, [&](Zendra& d) { return lift(d.calibration_key(std::move(key_indexs))); });
}

Result<void> clear_config_kb(KeyboardSlot& slot) {
  return with_driver(slot, [](Zendra& d) -> Result<void> {
    KESTRIN_TRY_VOID(lift(d.clear_hall_config()));
    return lift(d.clear_key_config());
  });
}

Result<void> reset_device_kb(KeyboardSlot& slot) { return one_request<&Zendra::reset_device>(slot); }
Result<void> erase_firmware_kb(KeyboardSlot& slot) { return one_request<&Zendra::erase_firmware>(slot); }
Result<void> save_key_config_kb(KeyboardSlot& slot) { return one_request<&Zendra::save_key_config>(slot); }

tallowmir::config::Device get_default_key_config_kb() {
  // The conversion of a device-form record never fails.
  return tallowmir::config::Device::try_from(tallowmir::cbor::Device{}).value();
}

Result<void> set_key_config_kb(KeyboardSlot& slot, tallowmir::config::Device config) {
  return with_driver(slot, [&](Zendra& d) { return upload(d, config, false); });
}

Result<tallowmir::config::Device> get_key_config_kb(KeyboardSlot& slot) {
  return with_driver(slot, [](Zendra& d) -> Result<tallowmir::config::Device> {
    KESTRIN_TRY_VOID(lift(d.load_key_config()));
    return cached_config(d);
  });
}

Result<std::string> get_raw_config_kb(KeyboardSlot& slot) {
  return with_driver(slot, [](Zendra& d) -> Result<std::string> {
    KESTRIN_TRY_VOID(lift(d.load_key_config()));
    auto page = cached_config(d);
    if (!page) return kestrin::Err(std::move(page).error());
    return to_toml_text(Config{std::move(*page)});
  });
}

bool check_raw_config_kb(std::string config) { return from_toml_text(config).has_value(); }

Result<void> save_raw_config_kb(KeyboardSlot& slot, std::string config) {
  return with_driver(slot, [&](Zendra& d) -> Result<void> {
    auto parsed = from_toml_text(config);
    if (!parsed) return kestrin::Err(error::Error(kestrin::error::Error::other(std::string(kBadRawConfig))));
    return upload(d, parsed->key, true);
  });
}

Result<std::array<kestrin::models::KeyState, kKeys>> get_keystates_kb(KeyboardSlot& slot) {
  return with_driver(slot, [](Zendra& d) { return lift(d.get_keystates()); });
}

Result<std::array<std::uint16_t, kKeys>> get_keyvalues_kb(KeyboardSlot& slot) {
  return with_driver(slot, [](Zendra& d) { return lift(d.get_keyvalues()); });
}

Result<std::array<bool, kKeys>> get_key_calibrate_status_kb(KeyboardSlot& slot) {
  return with_driver(slot, [](Zendra& d) { return lift(d.get_key_calibrate_status()); });
}

Result<std::array<kestrin::models::KeyHallConfig, kKeys>> get_hall_config_kb(KeyboardSlot& slot) {
  return with_driver(slot, [](Zendra& d) { return lift(d.get_hall_config()); });
}

Result<std::array<kestrin::models::KeyRTStatus, kKeys>> get_debug_value_kb(KeyboardSlot& slot) {
  return with_driver(slot, [](Zendra& d) { return lift(d.get_debug_value()); });
}

Result<std::array<kestrin::models::KeyRTStatus, tallowmir::decode::kPart>> get_debug_value_part_kb(
    KeyboardSlot& slot, std::uint8_t index) {
  return with_driver(slot, [index](Zendra& d) { return lift(d.get_debug_value_part(index)); });
}

}  // namespace kestrin_configurator::cmdkbd
