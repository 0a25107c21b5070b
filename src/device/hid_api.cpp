/*
 * Fills the device list from the bus, once in create and again on each refresh.
 */
#include "device/hid_api.hpp"

namespace kestrin_configurator::device {

kestrin::Result<HidApi, std::string> HidApi::create(hid::Bus& bus) {
  HidApi api(bus);
  // A failed first enumeration returns here, so no context is handed out.
  KESTRIN_TRY_VOID(api.refresh());
  return api;
}

kestrin::Result<void, std::string> HidApi::refresh() {
  devices_.clear();
  auto list = bus_->enumerate();
  if (!list) return kestrin::Err(std::move(list).error());
  devices_ = std::move(*list);
  return kestrin::Ok{};
}

}  // namespace kestrin_configurator::device
