/*
 * Forwards both directions of the Device conversion to the shared record codec, so encoding and
 * refusal rules come from there.
 */
#include "tallowmir/cbor.hpp"

#include "kestrin/record/cbor.hpp"

namespace tallowmir::cbor {

std::vector<std::uint8_t> to_cbor(const Device& device) { return kestrin::record::to_cbor(device); }

kestrin::Result<Device, std::string> from_cbor(std::span<const std::uint8_t> bytes) {
  return kestrin::record::from_cbor<Device>(bytes);
}

}  // namespace tallowmir::cbor
