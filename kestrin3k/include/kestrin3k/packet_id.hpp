#pragma once
// Packet ids of the 3-key keypad, one byte each on the wire. They are the 4-key keypad's
// ids, values and names alike (keypad/packet_id.hpp), so the 3-key names are the same
// type and functions.
//
//   auto id = kestrin3k::packet_id::from_i64(reply[0]);   // nothing: not a packet id
//   fmt::format("{}", kestrin3k::packet_id::PacketID::GetKeyConfig);   // "GetKeyConfig"

#include "keypad/packet_id.hpp"

namespace kestrin3k::packet_id {

using ::keypad::packet_id::from_i64;
using ::keypad::packet_id::name;
using ::keypad::packet_id::name_of;
using ::keypad::packet_id::PacketID;
using ::keypad::packet_id::to_u8;

}  // namespace kestrin3k::packet_id
