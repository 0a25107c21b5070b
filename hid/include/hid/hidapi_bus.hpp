#pragma once
// hid::HidapiBus: the HID seam over hidapi's Linux hidraw backend.
//
//   auto bus = hid::HidapiBus::create();   // initialises hidapi
//   if (!bus) fail(bus.error());
//   auto devices = (*bus)->enumerate();
//
// hidapi's process-wide calls (init, enumerate, open) run under one leaf mutex that is
// never held while anything else is awaited; calls on an opened handle need no lock.
// Wide strings from hidapi are converted to UTF-8; one that is not valid Unicode is
// reported as absent.

#include <memory>
#include <string>

#include "hid/bus.hpp"

namespace hid {

class HidapiBus final : public Bus {
public:
  /// Initialises hidapi (once per process; later calls only check it); fails with
  /// hidapi's error text.
  static kestrin::Result<std::unique_ptr<HidapiBus>, std::string> create();

  kestrin::Result<std::vector<DeviceRecord>, std::string> enumerate() override;
  kestrin::Result<std::unique_ptr<Handle>, std::string> open_path(std::string_view path) override;
  kestrin::Result<std::unique_ptr<Handle>, std::string> open(std::uint16_t vendor_id, std::uint16_t product_id,
                                                             std::optional<std::string> serial) override;

private:
  HidapiBus() = default;
};

/// UTF-32 text from hidapi as UTF-8; nullopt for a null pointer or an invalid code point.
std::optional<std::string> wide_to_utf8(const wchar_t* text);

}  // namespace hid
