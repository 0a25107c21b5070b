/*
 * Maps a packet id's number to its name by searching a fixed table. The table also decides which
 * numbers are ids: from_i64 casts only what name_of finds, and name dereferences the result
 * unchecked, so every enumerator needs a row here.
 */
#include "keypad/packet_id.hpp"

#include <array>
#include <utility>

namespace keypad::packet_id {

namespace {

constexpr std::array<std::pair<std::uint8_t, std::string_view>, 26> kNames{{
    {0, "Null"},
    {1, "Ok"},
    {2, "Bad"},
    {3, "Ping"},
    {5, "SetConfig"},
    {6, "GetConfig"},
    {7, "GetFirmwareVersion"},
    {8, "GetDeviceName"},
    {9, "CalibrationKey"},
    {10, "EraseFirmware"},
    {11, "Debug"},
    {12, "AutoConfig"},
    {13, "SetMiddlePoint"},
    {14, "ToggleKeyboard"},
    {15, "Reset"},
    {16, "GetStatus"},
    {100, "GetKeyConfig"},
    {101, "GetLightConfig"},
    {102, "SetKeyConfig"},
    {103, "SetLightConfig"},
    {104, "SaveKeyConfig"},
    {105, "SaveLightConfig"},
    {106, "ClearKeyConfig"},
    {107, "ClearLightConfig"},
    {108, "GetHallConfig"},
    {109, "ClearHallConfig"},
}};

}  // namespace

std::optional<std::string_view> name_of(std::int64_t value) {
  for (const auto& [id, text] : kNames) {
    // Compared at full width, so 256 or -1 matches no row instead of being cut to a byte.
    if (id == value) return text;
  }
  return std::nullopt;
}

}  // namespace keypad::packet_id
