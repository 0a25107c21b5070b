#pragma once
// Packet ids of the keypads (4-key and 3-key alike), one byte each on the wire.
//
//   auto id = keypad::packet_id::from_i64(reply[0]);   // nothing: not a packet id
//   fmt::format("{}", keypad::packet_id::PacketID::GetKeyConfig);   // "GetKeyConfig"

#include <cstdint>
#include <optional>
#include <string_view>

#include <fmt/format.h>

namespace keypad::packet_id {

enum class PacketID : std::uint8_t {
  Null = 0,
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
  GetKeyConfig = 100,
  GetLightConfig = 101,
  SetKeyConfig = 102,
  SetLightConfig = 103,
  SaveKeyConfig = 104,
  SaveLightConfig = 105,
  ClearKeyConfig = 106,
  ClearLightConfig = 107,
  GetHallConfig = 108,
  ClearHallConfig = 109,
};

/// The name of a packet id ("Ok", "GetKeyConfig", ...), or nothing for a byte that is no id.
std::optional<std::string_view> name_of(std::int64_t value);

/// The id of that value when it is one of the 26 packet ids, else nothing.
inline std::optional<PacketID> from_i64(std::int64_t value) {
  if (!name_of(value)) return std::nullopt;
  return static_cast<PacketID>(value);
}

/// The debug text of an id: its name.
inline std::string_view name(PacketID id) { return *name_of(static_cast<std::uint8_t>(id)); }

inline std::uint8_t to_u8(PacketID id) { return static_cast<std::uint8_t>(id); }

}  // namespace keypad::packet_id

template <>
struct fmt::formatter<keypad::packet_id::PacketID> : fmt::formatter<std::string_view> {
  template <typename Ctx>
  auto format(keypad::packet_id::PacketID id, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(keypad::packet_id::name(id), ctx);
  }
};
