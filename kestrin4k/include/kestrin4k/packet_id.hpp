#pragma once
// Packet ids of the 4-key keypad, one byte each on the wire: the keypads' ids
// (keypad/packet_id.hpp), which the 3-key keypad shares.
//
//   auto id = kestrin4k::packet_id::from_i64(reply[0]);   // nothing: not a packet id
//   fmt::format("{}", kestrin4k::packet_id::PacketID::GetKeyConfig);   // "GetKeyConfig"

#include "keypad/packet_id.hpp"

namespace kestrin4k::packet_id {

using ::keypad::packet_id::from_i64;
using ::keypad::packet_id::name;
using ::keypad::packet_id::name_of;
using ::keypad::packet_id::PacketID;
using ::keypad::packet_id::to_u8;

}  // namespace kestrin4k::packet_id
