#pragma once
// The bootloader upload commands: connect_iap, iap_start and iap_flush.
//
//   cmdiap::connect_iap(bus, state.iap_device);           // the first keypad in bootloader mode
//   cmdiap::iap_start(state.iap_device, image);            // image length, or 0 if refused
//   cmdiap::iap_flush(state.iap_device, [&](std::uint16_t done, std::uint8_t phase) {
//     app.emit("iap_process", {done, phase});             // [60, 1], [120, 1], ... [N, 2]
//   });

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "error/error.hpp"
#include "hid/bus.hpp"
#include "hid_iap/iap.hpp"
#include "kestrin/result.hpp"
#include "state/slot.hpp"

namespace kestrin_configurator::cmdiap {

using IapSlot = state::Slot<hid_iap::iap::IAP>;

/// The progress of iap_flush after each step: bytes done in the phase, and the phase
/// (1 programming, 2 verifying).
using Progress = std::function<void(std::uint16_t done, std::uint8_t phase)>;

/// The pause after each step of iap_flush.
inline constexpr std::chrono::milliseconds kStepPause{1};

/// Enumerates `bus` afresh, opens the first keypad in bootloader mode (0x5D3E:0xFE08) and
/// puts a new connection over it into the slot, replacing any earlier one. DeviceNotFound
/// when there is none or it cannot be opened.
kestrin::Result<void, error::Error> connect_iap(hid::Bus& bus, IapSlot& slot);

/// Answers 0 for an image that may not be uploaded (shorter than 513 bytes, longer than
/// 65,535 bytes, or without the kind mark), without looking at the slot. Otherwise erases
/// the device and starts programming: the image length, DeviceDisconnected for an empty
/// slot, or the upload's error.
kestrin::Result<std::size_t, error::Error> iap_start(IapSlot& slot, std::vector<std::uint8_t> data);

/// Runs the started upload to its end while holding the slot, calling `progress` after each
/// step: every chunk programmed, the end of programming (done 0), every chunk verified, End.
/// A connection that is Idle returns at once.
kestrin::Result<void, error::Error> iap_flush(IapSlot& slot, const Progress& progress,
                                              std::chrono::microseconds pause = kStepPause);

}  // namespace kestrin_configurator::cmdiap
