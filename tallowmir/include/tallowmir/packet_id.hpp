#pragma once
// The keyboard's one-byte packet identifiers. The value of each variant is the byte on the
// wire; a reply whose identifier byte is none of these is refused by the driver.

#include <cstdint>
#include <optional>
#include <string_view>

#include <fmt/format.h>

namespace tallowmir::packet_id {

enum class PacketID : std::uint8_t {
  Null = 0,  ///< never sent; an all-zero report (a ping that timed out) reads as this
  Ok = 1,
  Bad = 2,
  Ping = 3,
  SetConfig = 5,
  GetConfig = 6,
  GetFirmwareVersion = 7,
  GetDeviceName = 8,
  CalibrationKey = 9,
  EraseFirmware = 10,
  Debug = 11,
  AutoConfig = 12,
  SetMiddlePoint = 13,
  ToggleKeyboard = 14,
  Reset = 15,
  GetStatus = 16,
  DebugValue = 50,
  DebugKeyState = 51,
  CalibrateKeyStatus = 52,
  GetKeyConfig = 100,
  SetKeyConfig = 102,
  SaveKeyConfig = 104,
  ClearKeyConfig = 106,
  GetHallConfig = 108,
  ClearHallConfig = 109,
};

/// The variant whose value equals `value`; nothing for every other number.
std::optional<PacketID> from_i64(std::int64_t value);

/// The variant's name ("GetStatus"), its debug form.
std::string_view name(PacketID id);

constexpr std::uint8_t to_byte(PacketID id) { return static_cast<std::uint8_t>(id); }

}  // namespace tallowmir::packet_id

template <>
struct fmt::formatter<tallowmir::packet_id::PacketID> : fmt::formatter<std::string_view> {
  template <typename Ctx>
  auto format(tallowmir::packet_id::PacketID id, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(tallowmir::packet_id::name(id), ctx);
  }
};
