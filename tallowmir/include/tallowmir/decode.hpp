#pragma once
// Decoders of the keyboard's reply payloads. Multi-byte numbers are big-endian; bytes beyond
// what a decoder needs are ignored, and no decoder reads beyond the end of its payload.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kestrin/error.hpp"
#include "kestrin/models.hpp"
#include "kestrin/result.hpp"

namespace tallowmir::decode {

using Bytes = std::span<const std::uint8_t>;
template <typename T>
using Result = kestrin::Result<T, kestrin::error::Error>;

/// Keys per page of key states and calibration flags.
inline constexpr std::size_t kStatePage = 32;
/// Keys per part of live readings and per page of hall calibration values.
inline constexpr std::size_t kPart = 8;

/// Key, hall and enabled flags from bytes 0, 1, 2 (not zero: true); `light` absent.
/// Fewer than 3 bytes: ReadFailed.
Result<kestrin::models::DeviceStatus> status(Bytes payload);

/// 32 key states; fewer than 32 bytes or a byte above 2: InvalidPacket.
Result<std::array<kestrin::models::KeyState, kStatePage>> key_state_page(Bytes payload);

/// 32 calibration flags (not zero: calibrated); fewer than 32 bytes: InvalidPacket.
Result<std::array<bool, kStatePage>> calibrate_page(Bytes payload);

/// `count` raw values, two bytes each; a payload too short for them: ReadFailed.
Result<std::vector<std::uint16_t>> raw_value_page(Bytes payload, std::size_t count);

/// 8 hall entries of 6 bytes (maximum, minimum, middle); fewer than 48 bytes: ReadFailed.
Result<std::array<kestrin::models::KeyHallConfig, kPart>> hall_page(Bytes payload);

/// 8 live entries of 6 bytes (adc, linear, press, state), checked one after the other: an
/// entry cut before its state byte is ReadFailed, a state byte above 2 InvalidPacket.
Result<std::array<kestrin::models::KeyRTStatus, kPart>> live_part(Bytes payload);

}  // namespace tallowmir::decode
