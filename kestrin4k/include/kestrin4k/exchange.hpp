#pragma once
// The keypad packet exchange, shared by the 4-key and the 3-key driver.
//
// A request is one packet sent as 65-byte output reports, each followed by a short pause,
// and one reply read from 64-byte input reports: the first carries the id, the big-endian
// payload length and 61 payload bytes, every further one 64 payload bytes, and the host
// acknowledges each report that another one follows with a packet of the reply's id and
// the sequence number (1, 2, ... one byte) as its payload.
//
//   kestrin4k::exchange::Exchange ex("kestrin4k::kestrin");
//   kestrin4k::exchange::DeviceRef<MyTransport> dev{transport};
//   auto reply = ex.request_ok(dev, {8, {}});          // GetDeviceName; Ok required
//
// Every reply read waits at most `Timing::reply_limit`; a report that does not come within
// it ends the exchange with Disconnect, as if the device had gone. An exchange that ends
// early (a timed-out or failed read, an id byte that is no packet id, a ping cut short)
// leaves the transport to be drained (`clear_buffer`, errors ignored) before the next
// request, so that a late reply is never taken for the answer to a later request.
//
// Log lines go to the exchange's target at debug level; nothing is formatted unless debug
// output is enabled for it.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kestrin/device.hpp"
#include "kestrin/error.hpp"
#include "kestrin/models.hpp"
#include "kestrin/packet.hpp"
#include "kestrin/result.hpp"
#include "kestrin/source_location.hpp"
#include "kestrin/timing.hpp"

namespace kestrin4k::exchange {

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

/// A `kestrin::device::Device` view of any transport with the four operations.
template <::kestrin::device::DeviceLike D>
class DeviceRef final : public ::kestrin::device::Device {
public:
  explicit DeviceRef(D& d) : d_(d) {}
  Result<std::size_t, Error> write(std::span<const std::uint8_t> data) override { return d_.write(data); }
  Result<std::size_t, Error> read(std::span<std::uint8_t> buf) override { return d_.read(buf); }
  Result<std::size_t, Error> read_timeout(std::span<std::uint8_t> buf, std::int32_t ms) override {
    return d_.read_timeout(buf, ms);
  }
  Result<void, Error> clear_buffer() override { return d_.clear_buffer(); }

private:
  D& d_;
};

/// How a packet is framed: the plain frame, or the large frame whose payload is padded
/// with zero bytes to at least 62 bytes.
enum class Framing { Plain, Large };

class Exchange {
public:
  /// `target`: the log target (a string literal; it is not copied).
  explicit Exchange(std::string_view target, Timing timing = default_timing());

  const Timing& timing() const noexcept { return timing_; }
  void set_timing(Timing timing) noexcept { timing_ = timing; }
  /// True when the last exchange ended early and the transport is drained before the next.
  bool needs_drain() const noexcept { return needs_drain_; }

  /// Sends one packet. A payload over 65,535 bytes fails with InvalidPacket, unsent.
  Result<void, Error> write(::kestrin::device::Device& dev, Packet packet);
  /// As write, with the large frame.
  Result<void, Error> write_large(::kestrin::device::Device& dev, Packet packet);
  /// Reads one reply, acknowledging each report that another one follows.
  Result<Packet, Error> read(::kestrin::device::Device& dev);
  /// Sends Ping; true when the answer carries the id Ping. No answer within the ping limit
  /// reads as an empty Null reply (false); collection stops at the first report that does
  /// not come.
  Result<bool, Error> ping(::kestrin::device::Device& dev);

  /// write (or write_large) then read; the reply's id is not looked at.
  Result<Packet, Error> request(::kestrin::device::Device& dev, Packet packet,
                                Framing framing = Framing::Plain);
  /// As request, and the reply must carry the id Ok: otherwise the two diagnostic lines
  /// go to standard error, naming `at`, and the result is UnexceptedResponse(reply).
  Result<Packet, Error> request_ok(::kestrin::device::Device& dev, Packet packet, Framing framing,
                                   ::kestrin::SourceLocation at = ::kestrin::SourceLocation::current());
  /// As request_ok, but a reply other than Ok fails with Other(`other`).
  Result<Packet, Error> request_ok_or(::kestrin::device::Device& dev, Packet packet,
                                      const char* other,
                                      ::kestrin::SourceLocation at = ::kestrin::SourceLocation::current());

private:
  void drain_if_needed(::kestrin::device::Device& dev);
  Result<void, Error> send(::kestrin::device::Device& dev, Packet packet, Framing framing);
  Result<std::size_t, Error> read_report(::kestrin::device::Device& dev, std::span<std::uint8_t> buf);

  std::string_view target_;
  Timing timing_;
  bool needs_drain_ = false;
};

/// The two diagnostic lines of an unexpected reply, straight to standard error:
/// "[file:line:column] packet.id = <id>" and "[...] packet.data.hex_dump() = <dump>".
void print_unexpected(const Packet& reply, ::kestrin::SourceLocation at);
/// The source file of `at` from its library folder on ("kestrin4k/src/kestrin.cpp").
std::string source_position(::kestrin::SourceLocation at);

// ---- decoding of reply payloads ----------------------------------------------

/// Status bytes: key, light, hall, enabled (each true when not 0); ReadFailed under 4 bytes.
Result<::kestrin::models::DeviceStatus, Error> decode_status(std::span<const std::uint8_t> payload);

/// The payload as text; Utf8Error when it is not valid UTF-8.
Result<std::string, Error> decode_text(std::span<const std::uint8_t> payload);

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

}  // namespace kestrin4k::exchange
