#pragma once
// The USB identification of the maker's devices: one vendor id, five product ids.
//
//   if (devices::is_supported(record.vendor_id, record.product_id)) ...
//
// The three device kinds are found by their scans (which open and ping each candidate);
// the two bootloaders are listed straight from the enumeration, without being opened,
// under the name and version given here.

#include <array>
#include <cstdint>
#include <string_view>

namespace kestrin_configurator::devices {

inline constexpr std::uint16_t kVendorId = 0x5D3E;

inline constexpr std::uint16_t kKeypad4kProductId = 0xFE07;
inline constexpr std::uint16_t kKeypad3kProductId = 0xFE17;
inline constexpr std::uint16_t kKeyboardProductId = 0xFB01;
inline constexpr std::uint16_t kKeypadBootloaderProductId = 0xFE08;
inline constexpr std::uint16_t kKeyboardBootloaderProductId = 0xFA00;

/// A device in bootloader mode as the device list shows it.
struct BootloaderEntry {
  std::uint16_t product_id;
  std::string_view device_name;
  std::string_view firmware_version;
};

/// In list order: the keypad's bootloader, then the keyboard's.
inline constexpr std::array<BootloaderEntry, 2> kBootloaders{{
    {kKeypadBootloaderProductId, "Kestrin", "IAP"},
    {kKeyboardBootloaderProductId, "Zendra", "IAP"},
}};

inline constexpr std::array<std::uint16_t, 5> kProductIds{
    kKeypad4kProductId, kKeypad3kProductId, kKeyboardProductId, kKeypadBootloaderProductId,
    kKeyboardBootloaderProductId};

/// True for the vendor id and one of the five product ids.
constexpr bool is_supported(std::uint16_t vendor_id, std::uint16_t product_id) {
  if (vendor_id != kVendorId) return false;
  for (std::uint16_t p : kProductIds)
    if (p == product_id) return true;
  return false;
}

}  // namespace kestrin_configurator::devices
