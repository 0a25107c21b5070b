/*
 * Uploads firmware to a keypad in bootloader mode over one connection kept in a shared slot.
 * connect_iap fills the slot, iap_start hands the image to that connection, and iap_flush steps it
 * through programming and then verifying. The calls must come in that order: an empty slot stops
 * the later two, and iap_flush sends nothing when the connection is in neither of those states.
 */
#include "cmdiap/cmdiap.hpp"

#include <stdexcept>
#include <thread>

#include "kestrin/log.hpp"

namespace kestrin_configurator::cmdiap {
namespace {

constexpr std::string_view kTarget = "kestrin_configurator::cmdiap";
using hid_iap::iap::IAP;
using hid_iap::iap::State;

}  // namespace

kestrin::Result<void, error::Error> connect_iap(hid::Bus& bus, IapSlot& slot) {
  auto devices = bus.enumerate();
  if (!devices) throw std::runtime_error("HID enumeration failed: " + devices.error());
  std::unique_ptr<hid::Handle> handle;
  for (const hid::DeviceRecord& d : *devices) {
    if (d.vendor_id != hid_iap::iap::kBootloaderVendorId || d.product_id != hid_iap::iap::kBootloaderProductId) {
      continue;
    }
    auto opened = bus.open_path(d.path);  // only the first one is tried
    if (opened) handle = std::move(*opened);
    break;
  }
  // No match and a failed open both end here, before the slot is touched, so an earlier connection
  // stays.
  if (!handle) {
    kestrin::log::warn(kTarget, "连接失败，无法找到设备");
    return kestrin::Err(error::Error::device_not_found());
  }
  state::replace_connection(slot, std::move(handle), &IAP::new_);
  kestrin::log::info(kTarget, "固件更新");
  return kestrin::Ok{};
}

kestrin::Result<std::size_t, error::Error> iap_start(IapSlot& slot, std::vector<std::uint8_t> data) {
  if (!hid_iap::iap::is_valid_image(data)) return std::size_t{0};
  auto held = slot.lock();
  if (!*held) return kestrin::Err(error::Error::device_disconnected());
  auto started = (*held)->start_program(std::move(data));
  if (!started) return kestrin::Err(error::Error(std::move(started).error()));
  return *started;
}

kestrin::Result<void, error::Error> iap_flush(IapSlot& slot, const Progress& progress,
                                              std::chrono::microseconds pause) {
  auto held = slot.lock();
  if (!*held) return kestrin::Err(error::Error::device_disconnected());
  IAP& iap = **held;
  // The state is read again before each step because program() itself moves it on; reaching
  // Verifying lets the second loop follow in the same call.
  while (iap.state() == State::Programming) {
    auto done = iap.program();
    if (!done) return kestrin::Err(error::Error(std::move(done).error()));
    std::this_thread::sleep_for(pause);
    progress(*done, 1);
  }
  while (iap.state() == State::Verifying) {
    auto done = iap.verify();
    if (!done) return kestrin::Err(error::Error(std::move(done).error()));
    std::this_thread::sleep_for(pause);
    progress(*done, 2);
  }
  return kestrin::Ok{};
}

}  // namespace kestrin_configurator::cmdiap
