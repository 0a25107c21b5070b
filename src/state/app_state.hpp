#pragma once
// AppState: the managed values that every command works on, built once at start-up and
// kept until the process ends (it is never destroyed under a running command).
//
// Members in registration order, with the argument keys under which commands take them:
//
//   1 client             `client`                 HTTP client, no lock
//   2 device_handle_3k   `deviceHandle3k`         3-key keypad slot
//   3 device_handle_4k   `deviceHandle4k`         4-key keypad slot
//   4 device_handle_zendra `deviceHandleZendra`   keyboard slot
//   5 iap_device         `iapDevice`              bootloader slot (`deviceHandleIap`)
//   6 api_handle         `apiHandle`              HID enumeration context
//
// The family commands take their family slot under the key `deviceHandle`.
//
// Besides them, `settings` holds the update server's address and the resource directory;
// it is set before the first command and only read afterwards, so it has no lock.
//
// Lock order: api_handle first, then the slots 4-key, 3-key, keyboard; the bootloader
// slot after api_handle or alone. Commands that hold several take them in that order.

#include <memory>
#include <string>

#include "device/hid_api.hpp"
#include "device/hid_device.hpp"
#include "hid/bus.hpp"
#include "hid_iap/iap.hpp"
#include "kestrin3k/kestrin.hpp"
#include "kestrin4k/kestrin.hpp"
#include "tallowmir/tallowmir.hpp"
#include "state/http_client.hpp"
#include "state/settings.hpp"
#include "state/slot.hpp"

namespace kestrin_configurator::state {

using Kestrin4k = kestrin4k::kestrin::Kestrin<device::HidDevice>;
using Kestrin3k = kestrin3k::kestrin::Kestrin<device::HidDevice>;
using Zendra = tallowmir::tallowmir::Tallowmir<device::HidDevice>;

struct AppState {
  /// `api` is the enumeration context made at start-up over `hid_bus`.
  AppState(hid::Bus& hid_bus, device::HidApi api) : bus(hid_bus), api_handle(std::move(api)) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  /// Makes the enumeration context over `hid_bus` (enumerating every device now) and the
  /// state around it; fails with the bus's text.
  static kestrin::Result<std::unique_ptr<AppState>, std::string> create(hid::Bus& hid_bus) {
    auto api = device::HidApi::create(hid_bus);
    if (!api) return kestrin::Err(std::move(api).error());
    return std::make_unique<AppState>(hid_bus, std::move(*api));
  }

  /// The HID library that connect commands enumerate with a fresh context of their own.
  hid::Bus& bus;

  HttpClient client;
  Slot<Kestrin3k> device_handle_3k;
  Slot<Kestrin4k> device_handle_4k;
  Slot<Zendra> device_handle_zendra;
  Slot<hid_iap::iap::IAP> iap_device;
  Locked<device::HidApi> api_handle;

  Settings settings;
};

}  // namespace kestrin_configurator::state
