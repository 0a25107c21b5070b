/*
 * Turns reply payloads into typed values, one function per page layout. Each checks the length
 * before it indexes, and bytes beyond the expected size are ignored. Multi-byte numbers are
 * big-endian and go through one helper, while key states share a range check.
 */
#include "tallowmir/decode.hpp"

#include <string>

namespace tallowmir::decode {

using kestrin::error::Error;
using kestrin::models::KeyState;

namespace {

Error short_payload() { return Error::read_failed(std::string(kestrin::error::kUnexpectedEof)); }

// Does no bounds check, so callers must have checked that at + 1 is inside the payload. Bytes 01
// 2C give 300.
std::uint16_t be16(Bytes p, std::size_t at) { return static_cast<std::uint16_t>(p[at] << 8 | p[at + 1]); }

// Rejects bytes above 2 before the cast, so no out-of-range KeyState is made; out is untouched on
// failure.
bool to_state(std::uint8_t b, KeyState& out) {
  if (b > 2) return false;
  out = static_cast<KeyState>(b);
  return true;
}

}  // namespace

Result<kestrin::models::DeviceStatus> status(Bytes payload) {
  if (payload.size() < 3) return kestrin::Err(short_payload());
  kestrin::models::DeviceStatus s;
  s.key = payload[0] != 0;
  s.hall = payload[1] != 0;
  s.enabled = payload[2] != 0;
  return s;
}

Result<std::array<KeyState, kStatePage>> key_state_page(Bytes payload) {
  if (payload.size() < kStatePage) return kestrin::Err(Error::invalid_packet());
  std::array<KeyState, kStatePage> out{};
  for (std::size_t k = 0; k < kStatePage; ++k) {
    if (!to_state(payload[k], out[k])) return kestrin::Err(Error::invalid_packet());
  }
  return out;
}

Result<std::array<bool, kStatePage>> calibrate_page(Bytes payload) {
  if (payload.size() < kStatePage) return kestrin::Err(Error::invalid_packet());
  std::array<bool, kStatePage> out{};
  for (std::size_t k = 0; k < kStatePage; ++k) out[k] = payload[k] != 0;
  return out;
}

Result<std::vector<std::uint16_t>> raw_value_page(Bytes payload, std::size_t count) {
  // Each value takes two bytes, so a count of 10 needs 20; a count of zero yields an empty vector.
  if (payload.size() < 2 * count) return kestrin::Err(short_payload());
  std::vector<std::uint16_t> out(count);
  for (std::size_t k = 0; k < count; ++k) out[k] = be16(payload, 2 * k);
  return out;
}

Result<std::array<kestrin::models::KeyHallConfig, kPart>> hall_page(Bytes payload) {
  if (payload.size() < 6 * kPart) return kestrin::Err(short_payload());
  std::array<kestrin::models::KeyHallConfig, kPart> out{};
  for (std::size_t k = 0; k < kPart; ++k) {
    // The keyboard sends the maximum first.
    out[k].adc_max = be16(payload, 6 * k);
    out[k].adc_min = be16(payload, 6 * k + 2);
    out[k].hall_middle = be16(payload, 6 * k + 4);
  }
  return out;
}

Result<std::array<kestrin::models::KeyRTStatus, kPart>> live_part(Bytes payload) {
  std::array<kestrin::models::KeyRTStatus, kPart> out{};
  for (std::size_t k = 0; k < kPart; ++k) {
    const std::size_t at = 6 * k;
    // Length is checked per key, so a bad state in an earlier key is reported before a later
    // shortfall.
    if (payload.size() < at + 6) return kestrin::Err(short_payload());
    out[k].adc_value = be16(payload, at);
    out[k].linear_value = be16(payload, at + 2);
    // The byte counts half percents: 200 becomes 100.0 and 25 becomes 12.5.
    out[k].press_percentage = static_cast<float>(payload[at + 4]) * 0.5f;
    if (!to_state(payload[at + 5], out[k].key_state)) return kestrin::Err(Error::invalid_packet());
  }
  return out;
}

}  // namespace tallowmir::decode
