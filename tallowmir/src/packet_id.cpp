/*
 * Maps packet identifiers to and from raw numbers and text through one constant table. Both
 * lookups scan it from the start and stop at the first match, so an identifier missing from the
 * table is unknown to both. The returned names view string literals and stay valid for the whole
 * run.
 */
#include "tallowmir/packet_id.hpp"

#include <array>
#include <utility>

namespace tallowmir::packet_id {

namespace {

// Every identifier with its name, in value order.
constexpr std::array<std::pair<PacketID, std::string_view>, 25> kIds{{
    {PacketID::Null, "Null"},
    {PacketID::Ok, "Ok"},
    {PacketID::Bad, "Bad"},
    {PacketID::Ping, "Ping"},
    {PacketID::SetConfig, "SetConfig"},
    {PacketID::GetConfig, "GetConfig"},
    {PacketID::GetFirmwareVersion, "GetFirmwareVersion"},
    {PacketID::GetDeviceName, "GetDeviceName"},
    {PacketID::CalibrationKey, "CalibrationKey"},
    {PacketID::EraseFirmware, "EraseFirmware"},
    {PacketID::Debug, "Debug"},
    {PacketID::AutoConfig, "AutoConfig"},
    {PacketID::SetMiddlePoint, "SetMiddlePoint"},
    {PacketID::ToggleKeyboard, "ToggleKeyboard"},
    {PacketID::Reset, "Reset"},
    {PacketID::GetStatus, "GetStatus"},
    {PacketID::DebugValue, "DebugValue"},
    {PacketID::DebugKeyState, "DebugKeyState"},
    {PacketID::CalibrateKeyStatus, "CalibrateKeyStatus"},
    {PacketID::GetKeyConfig, "GetKeyConfig"},
    {PacketID::SetKeyConfig, "SetKeyConfig"},
    {PacketID::SaveKeyConfig, "SaveKeyConfig"},
    {PacketID::ClearKeyConfig, "ClearKeyConfig"},
    {PacketID::GetHallConfig, "GetHallConfig"},
    {PacketID::ClearHallConfig, "ClearHallConfig"},
}};

}  // namespace

// Compares at 64 bits, so a number too large for the identifier type is not narrowed onto a known
// one.
std::optional<PacketID> from_i64(std::int64_t value) {
  for (const auto& [id, text] : kIds) {
    if (static_cast<std::int64_t>(id) == value) return id;
  }
  return std::nullopt;
}

std::string_view name(PacketID id) {
  for (const auto& [known, text] : kIds) {
    if (known == id) return text;
  }
  // Reached when an enum value has no table row, for instance one cast from an arbitrary number.
  return "Unknown";
}

}  // namespace tallowmir::packet_id
