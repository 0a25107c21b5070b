#pragma once
// The keypad packet exchange, shared by the 4-key and the 3-key driver: the exchange of
// every device family (kestrin/exchange.hpp) with the keypads' packet ids, log lines and
// diagnostics, and the decoding of the keypads' reply payloads.
//
//   keypad::exchange::Exchange ex("kestrin4k::kestrin");
//   keypad::exchange::DeviceRef<MyTransport> dev{transport};
//   auto reply = ex.request_ok(dev, {8, {}}, Framing::Plain);   // GetDeviceName; Ok required
//
// Each output report is logged ("raw：") before it is written; of a reply only its first
// report is logged ("收到数据包: "), and the ping's answer not at all. The diagnostics of an
// unexpected reply give its id in decimal.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "kestrin/device.hpp"
#include "kestrin/error.hpp"
#include "kestrin/exchange.hpp"
#include "kestrin/models.hpp"
#include "kestrin/packet.hpp"
#include "kestrin/result.hpp"
#include "kestrin/source_location.hpp"
#include "kestrin/timing.hpp"

namespace keypad::exchange {

using ::kestrin::Result;
using ::kestrin::error::Error;
using ::kestrin::packet::Packet;

// The one timing of every device exchange (kestrin/timing.hpp).
using ::kestrin::timing::default_timing;
using ::kestrin::timing::kPingLimit;
using ::kestrin::timing::kReplyLimit;
using ::kestrin::timing::kReportPause;
using ::kestrin::timing::set_default_timing;
using ::kestrin::timing::Timing;

using ::kestrin::exchange::decode_text;
using ::kestrin::exchange::DeviceRef;
using ::kestrin::exchange::Framing;
using ::kestrin::exchange::source_position;

/// The keypads' share of the exchange.
extern const ::kestrin::exchange::Family kKeypadFamily;

class Exchange : public ::kestrin::exchange::Exchange {
public:
  /// `target`: the log target (a string literal; it is not copied); `path`: the device's
  /// path (empty: unknown).
  explicit Exchange(std::string_view target, Timing timing = default_timing(), std::string path = {})
      : ::kestrin::exchange::Exchange(target, kKeypadFamily, timing, std::move(path)) {}

  /// As write, with the large frame.
  Result<void, Error> write_large(::kestrin::device::Device& dev, Packet packet) {
    return write(dev, std::move(packet), Framing::Large);
  }
  /// As request, and the reply must carry the id Ok: otherwise the two diagnostic lines
  /// go to standard error, naming `at`, and the result is UnexceptedResponse(reply).
  Result<Packet, Error> request_ok(::kestrin::device::Device& dev, Packet packet, Framing framing,
                                   ::kestrin::SourceLocation at = ::kestrin::SourceLocation::current()) {
    return ::kestrin::exchange::Exchange::request_ok(dev, std::move(packet), framing, nullptr, at);
  }
  /// As request_ok, but a reply other than Ok fails with Other(`other`).
  Result<Packet, Error> request_ok_or(::kestrin::device::Device& dev, Packet packet, const char* other,
                                      ::kestrin::SourceLocation at = ::kestrin::SourceLocation::current()) {
    return ::kestrin::exchange::Exchange::request_ok(dev, std::move(packet), Framing::Plain, other, at);
  }
};

// ---- decoding of reply payloads ----------------------------------------------

/// Status bytes: key, light, hall, enabled (each true when not 0); ReadFailed under 4 bytes.
Result<::kestrin::models::DeviceStatus, Error> decode_status(std::span<const std::uint8_t> payload);

/// Reads consecutive 16-bit big-endian words of a live-value payload.
class WordReader {
public:
  explicit WordReader(std::span<const std::uint8_t> payload) : payload_(payload) {}
  /// The next word; ReadFailed when the payload does not hold it in full.
  Result<std::uint16_t, Error> word();
  /// The next word as a key state: InvalidPacket when the whole word is above 2.
  Result<::kestrin::models::KeyState, Error> state();
  /// The next key's four words: analog value, linearised value, percentage, state.
  Result<::kestrin::models::KeyRTStatus, Error> key();

private:
  std::span<const std::uint8_t> payload_;
  std::size_t pos_ = 0;
};

}  // namespace keypad::exchange
