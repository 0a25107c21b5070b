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
// Lock order: api_handle first, then the slots 4-key, 3-key, keyboard; the bootloader
// slot after api_handle or alone. Commands that hold several take them in that order.

#include "hid/bus.hpp"
#include "hid_iap/iap.hpp"
#include "state/http_client.hpp"
#include "state/slot.hpp"

namespace kestrin_configurator::state {

struct AppState {
  explicit AppState(hid::Bus& hid_bus) : bus(hid_bus) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  /// The HID library that connect commands enumerate with a fresh context of their own.
  hid::Bus& bus;

  HttpClient client;
  Slot<hid_iap::iap::IAP> iap_device;
};

}  // namespace kestrin_configurator::state
