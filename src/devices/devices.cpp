#include "devices/devices.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "device/hid_device.hpp"
#include "devices/connect_texts.hpp"
#include "devices/scan.hpp"
#include "dispatcher/row.hpp"
#include "kestrin/log.hpp"
#include "kestrin/record/json.hpp"

namespace kestrin_configurator::devices {
namespace {

using device::DeviceInfoExtened;
using device::DeviceInfoSerdi;

/// Whether the new entry `n` was already there: an entry with a path is the old entry of
/// that path (a device replaced by one of its kind within one poll comes back on a path of
/// its own, and is a change); an entry without one is known by its serial number, or else
/// by its ids.
bool matches(const hid::DeviceRecord& n, const std::vector<hid::DeviceRecord>& before) {
  if (!n.path.empty()) {
    return std::any_of(before.begin(), before.end(), [&](const hid::DeviceRecord& o) { return o.path == n.path; });
  }
  if (n.serial_number) {
    return std::any_of(before.begin(), before.end(),
                       [&](const hid::DeviceRecord& o) { return o.serial_number == n.serial_number; });
  }
  return std::any_of(before.begin(), before.end(), [&](const hid::DeviceRecord& o) {
    return o.vendor_id == n.vendor_id && o.product_id == n.product_id;
  });
}

/// The cache entry that `info` designates, by the first rule that applies: its path, else
/// its ids and serial number, else its ids and interface number.
const hid::DeviceRecord* find_entry(const device::HidApi& api, const DeviceInfoSerdi& info) {
  const auto& list = api.devices();
  const auto found = [&](auto pred) -> const hid::DeviceRecord* {
    const auto it = std::find_if(list.begin(), list.end(), pred);
    return it == list.end() ? nullptr : &*it;
  };
  if (!info.path.bytes.empty()) {
    return found([&](const hid::DeviceRecord& d) { return d.path == info.path.bytes; });
  }
  if (info.serial_number) {
    return found([&](const hid::DeviceRecord& d) {
      return d.vendor_id == info.vendor_id && d.product_id == info.product_id && d.serial_number == info.serial_number;
    });
  }
  return found([&](const hid::DeviceRecord& d) {
    return d.vendor_id == info.vendor_id && d.product_id == info.product_id &&
           d.interface_number == info.interface_number;
  });
}

/// Opens the device of `info`, provided that it is a listed device of ours; `path` is set
/// to its enumeration path.
std::unique_ptr<hid::Handle> open_listed(const device::HidApi& api, const DeviceInfoSerdi& info, std::string& path) {
  const hid::DeviceRecord* entry = find_entry(api, info);
  if (!entry || !families::is_supported(entry->vendor_id, entry->product_id)) return nullptr;
  auto handle = entry->path.empty() ? api.bus().open(entry->vendor_id, entry->product_id, entry->serial_number)
                                    : api.bus().open_path(entry->path);
  if (!handle) return nullptr;
  path = entry->path;
  return std::move(handle).value();
}

}  // namespace

std::vector<DeviceInfoSerdi> device_list(ApiHandle& api_handle, state::Slot<state::Kestrin4k>& slot_4k,
                                         state::Slot<state::Kestrin3k>& slot_3k, state::Slot<state::Zendra>& slot_kb) {
  auto api = api_handle.lock();

  // A family's slot is taken only while the device its driver holds is asked
  // (devices/scan.hpp): a list never waits on a device it does not ask.
  std::vector<DeviceInfoExtened> found;
  auto slot_of = [&]<typename F>() -> state::Slot<typename F::Driver>* {
    if constexpr (std::is_same_v<F, families::Kestrin4k>) return &slot_4k;
    if constexpr (std::is_same_v<F, families::Kestrin3k>) return &slot_3k;
    if constexpr (std::is_same_v<F, families::Zendra>) return &slot_kb;
  };
  families::for_each([&]<typename F>() {
    auto more = scan_family<F>(*api, HeldBy<typename F::Driver>{slot_of.template operator()<F>()});
    found.insert(found.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  });
  // Each bootloader once, in the order of the first family that has it.
  for (std::size_t i = 0; i < families::kInfos.size(); ++i) {
    const families::Bootloader& b = families::kInfos[i].bootloader;
    const bool earlier = std::any_of(families::kInfos.begin(), families::kInfos.begin() + static_cast<long>(i),
                                     [&](const families::Info& f) { return f.bootloader.product_id == b.product_id; });
    if (earlier) continue;
    for (const hid::DeviceRecord& d : api->devices()) {
      if (d.vendor_id == families::kInfos[i].vendor_id && d.product_id == b.product_id) {
        found.push_back(
            DeviceInfoExtened{std::string(b.listed_name), std::string(families::kBootloaderVersion), std::nullopt, d});
      }
    }
  }

  std::vector<DeviceInfoSerdi> list;
  list.reserve(found.size());
  for (auto& f : found) list.push_back(DeviceInfoSerdi::from(std::move(f)));
  return list;
}

bool devices_changed(const std::vector<hid::DeviceRecord>& before, const std::vector<hid::DeviceRecord>& now) {
  if (before.size() != now.size()) return true;
  return !std::all_of(now.begin(), now.end(), [&](const hid::DeviceRecord& n) { return matches(n, before); });
}

bool refresh_devices(ApiHandle& api_handle) {
  auto api = api_handle.lock();
  const std::vector<hid::DeviceRecord> before = api->devices();
  (void)api->refresh();
  return devices_changed(before, api->devices());
}

bool connect_device(ApiHandle& api_handle, state::Slot<hid_iap::iap::IAP>& slot_iap,
                    state::Slot<state::Kestrin4k>& slot_4k, state::Slot<state::Kestrin3k>& slot_3k,
                    state::Slot<state::Zendra>& slot_kb, DeviceInfoSerdi info) {
  auto api = api_handle.lock();
  std::string path;
  std::unique_ptr<hid::Handle> handle = open_listed(*api, info, path);
  if (!handle) {
    kestrin::log::warn(kLogTarget, "{}", kConnectFailed);
    return false;
  }
  kestrin::log::info(kLogTarget, "{}", kConnected);
  // A bootloader's listed entry goes into the bootloader slot where its family says so;
  // every other entry into the slot of the family whose name it carries.
  const bool to_bootloader =
      info.firmware_version == families::kBootloaderVersion &&
      std::any_of(families::kInfos.begin(), families::kInfos.end(), [&](const families::Info& f) {
        return f.bootloader.own_slot && f.bootloader.listed_name == info.device_name;
      });
  if (to_bootloader) {
    state::replace_connection(slot_iap, std::move(handle), &hid_iap::iap::IAP::new_);
    return true;
  }
  bool placed = false;
  auto place = [&]<typename F>(state::Slot<typename F::Driver>& slot) {
    if (placed || info.device_name != F::info.display_name) return;
    state::replace_connection(slot, std::move(handle), [&](std::unique_ptr<hid::Handle> h) {
      // A driver over the device's transport, knowing the name and version it was listed with.
      typename F::Driver driver{device::HidDevice(std::move(h), path)};
      keep_identity(driver, info.device_name, info.firmware_version);
      return driver;
    });
    placed = true;
  };
  place.template operator()<families::Kestrin4k>(slot_4k);
  place.template operator()<families::Kestrin3k>(slot_3k);
  place.template operator()<families::Zendra>(slot_kb);
  if (!placed) kestrin::log::warn(kLogTarget, "{}", kConnectFailed);
  return placed;  // an opened handle that no slot took is closed here
}

void register_commands(dispatcher::CommandTable& table) {
  using namespace dispatcher;
  using state::AppState;
  table.add(command(
      "device_list", Mode::Async, returns<std::vector<device::DeviceInfoSerdi>>,
      [](ApiHandle& api, state::Slot<state::Kestrin4k>& s4, state::Slot<state::Kestrin3k>& s3,
         state::Slot<state::Zendra>& kb) { return kestrin::record::to_json(device_list(api, s4, s3, kb)); },
      state_arg<&AppState::api_handle>("apiHandle"), state_arg<&AppState::device_handle_4k>("deviceHandle4k"),
      state_arg<&AppState::device_handle_3k>("deviceHandle3k"),
      state_arg<&AppState::device_handle_zendra>("deviceHandleZendra")));
  table.add(command("refresh_devices", Mode::Async, refresh_devices, state_arg<&AppState::api_handle>("apiHandle")));
  table.add(command("connect_device", Mode::Sync, connect_device, state_arg<&AppState::api_handle>("apiHandle"),
                    state_arg<&AppState::iap_device>("deviceHandleIap"),
                    state_arg<&AppState::device_handle_4k>("deviceHandle4k"),
                    state_arg<&AppState::device_handle_3k>("deviceHandle3k"),
                    state_arg<&AppState::device_handle_zendra>("deviceHandleZendra"),
                    json_arg<device::DeviceInfoSerdi>("deviceInfo", device::read_device_info)));
}

}  // namespace kestrin_configurator::devices
