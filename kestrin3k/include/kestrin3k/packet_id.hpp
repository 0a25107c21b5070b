#pragma once
// Packet ids of the 3-key keypad, one byte each on the wire. They are the 4-key keypad's
// ids, values and names alike (kestrin4k/packet_id.hpp), so the 3-key names are the same
// type and functions.
//
//   auto id = kestrin3k::packet_id::from_i64(reply[0]);   // nothing: not a packet id
//   fmt::format("{}", kestrin3k::packet_id::PacketID::GetKeyConfig);   // "GetKeyConfig"

#include "kestrin4k/packet_id.hpp"

namespace kestrin3k::packet_id {

using ::kestrin4k::packet_id::PacketID;
using ::kestrin4k::packet_id::from_i64;
using ::kestrin4k::packet_id::name;
using ::kestrin4k::packet_id::name_of;
using ::kestrin4k::packet_id::to_u8;

}  // namespace kestrin3k::packet_id
