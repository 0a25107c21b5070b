#pragma once
// kestrin::exchange::Exchange: the packet exchange of every device family, keypads and
// keyboard alike.
//
// A request is one packet sent as 65-byte output reports, each followed by a short pause,
// and one reply read from 64-byte input reports: the first carries the id, the big-endian
// payload length and 61 payload bytes, every further one 64 payload bytes, and the host
// acknowledges each report that another one follows with a packet of the reply's id and
// the sequence number (1, 2, ... one byte) as its payload.
//
//   kestrin::exchange::Exchange ex("kestrin4k::kestrin", kKeypadFamily);
//   kestrin::exchange::DeviceRef<MyTransport> dev{transport};
//   auto reply = ex.request(dev, {8, {}});               // GetDeviceName
//   KESTRIN_TRY_VOID(ex.require_ok(*reply));             // Ok required
//
// Every reply read waits at most `Timing::reply_limit`; a report that does not come within
// it ends the exchange with Disconnect, as if the device had gone. Replies carry no request
// id (a successful one carries Ok, whatever was asked), so the link keeps to the rule of
// time of kestrin/link.hpp, with `Timing::reply_lifetime()` as its T: while a reply is
// expected nothing else is written, and the next request first waits for it (within its own
// limit) and discards it. A reply whose id its request
// does not accept (neither Ok nor Bad nor the request's own id) is returned as it came (the
// operation judges it as before), and the request's own reply stays expected. A new
// connection to the same path waits out what an ended one still expected.
//
// What sets the families apart is data (`Family`): which bytes are packet ids and their
// names, and which log lines and diagnostics they write. Log lines go to the exchange's
// target at debug level; nothing is formatted unless debug output is enabled for it.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kestrin/device.hpp"
#include "kestrin/error.hpp"
#include "kestrin/link.hpp"
#include "kestrin/packet.hpp"
#include "kestrin/result.hpp"
#include "kestrin/source_location.hpp"
#include "kestrin/timing.hpp"

namespace kestrin::exchange {

using ::kestrin::error::Error;
using ::kestrin::packet::Packet;
using ::kestrin::timing::Timing;

/// The reply id of an accepted request, the same in every family.
inline constexpr std::uint8_t kOk = 1;
/// The reply id of a refused request, the same in every family.
inline constexpr std::uint8_t kBad = 2;
/// The id of the ping and of its answer, the same in every family.
inline constexpr std::uint8_t kPing = 3;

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

/// Whether the pause follows each output report of a request.
enum class Pause { Each, None };

/// What one device family's exchange does its own way.
struct Family {
  /// The name of a packet id of the family; nothing for a byte that is no packet id.
  std::optional<std::string_view> (*id_name)(std::int64_t value);
  /// Each output report is logged ("raw：" and its dump) before it is written.
  bool log_output_reports = false;
  /// Every input report is logged ("收到数据包: "): each report of a reply and the first
  /// report of a ping's answer. Otherwise only the first report of a reply is.
  bool log_every_input_report = false;
  /// The diagnostics of an unexpected reply name its id by name, not in decimal.
  bool diagnostic_id_name = false;
};

class Exchange {
public:
  /// `target`: the log target (a string literal; it is not copied); `family`: a constant
  /// that outlives the exchange; `path`: the device's path (empty: unknown), under which
  /// the link leaves a reply it still expects when it ends.
  Exchange(std::string_view target, const Family& family, Timing timing = ::kestrin::timing::default_timing(),
           std::string path = {});

  const Timing& timing() const noexcept { return timing_; }
  void set_timing(Timing timing) noexcept {
    timing_ = timing;
    link_.set_lifetime(timing.reply_lifetime());
  }
  /// Called after each output report in place of the pause of `timing().report_pause`
  /// (tests count the pauses with it); empty: that pause.
  void set_pause(std::function<void()> pause) { pause_ = std::move(pause); }
  /// The link's rule of time: whether a reply is expected, and until when.
  const ::kestrin::link::Link& link() const noexcept { return link_; }
  /// Discards the transport's queued input (errors ignored), unless a reply is expected:
  /// the next request waits for that one.
  void drain(::kestrin::device::Device& dev);

  /// Sends one packet, once the link is in step (kestrin/link.hpp): an expected reply is
  /// waited for and discarded first; a request whose reply limit passes before that reply
  /// comes or expires fails with Disconnect and is not sent. A payload over 65,535 bytes fails with InvalidPacket, and
  /// nothing is sent.
  Result<void, Error> write(::kestrin::device::Device& dev, Packet packet, Framing framing = Framing::Plain,
                            Pause pause = Pause::Each);
  /// Reads one reply, acknowledging each report that another one follows. A reply whose id
  /// the request does not accept (neither Ok nor Bad nor the request's own id, as a Ping's
  /// answer or a loaded configuration carries) is returned, and the request's own reply
  /// stays expected.
  Result<Packet, Error> read(::kestrin::device::Device& dev);
  /// Sends Ping; true when the answer carries the id Ping. No answer within the ping limit
  /// reads as an empty Null reply (false); collection stops at the first report that does
  /// not come. The wait for an expected reply before it is bounded by the ping limit. An
  /// answer of another id leaves the Ping's own answer expected.
  Result<bool, Error> ping(::kestrin::device::Device& dev);

  /// write then read; the reply's id is not looked at.
  Result<Packet, Error> request(::kestrin::device::Device& dev, Packet packet, Framing framing = Framing::Plain);
  /// As request, and the reply must pass require_ok.
  Result<Packet, Error> request_ok(::kestrin::device::Device& dev, Packet packet, Framing framing, const char* other,
                                   ::kestrin::SourceLocation at);

  /// Ok when `reply` carries the id Ok. Otherwise the two diagnostic lines go to standard
  /// error, naming `at`, and the result is Other(`other`), or UnexceptedResponse(reply)
  /// when `other` is null.
  Result<void, Error> require_ok(const Packet& reply, const char* other = nullptr,
                                 ::kestrin::SourceLocation at = ::kestrin::SourceLocation::current()) const;

private:
  Result<void, Error> settle(::kestrin::device::Device& dev, std::chrono::milliseconds limit);
  Result<void, Error> write_in_step(::kestrin::device::Device& dev, Packet packet, Framing framing, Pause pause,
                                    std::chrono::milliseconds limit);
  Result<void, Error> send(::kestrin::device::Device& dev, Packet packet, Framing framing, Pause pause);
  Result<void, Error> read_report(::kestrin::device::Device& dev, std::span<std::uint8_t> buf);
  void pause_after_report() const;

  std::string_view target_;
  const Family* family_;
  Timing timing_;
  std::function<void()> pause_;
  ::kestrin::link::Link link_;
  // The id of the last request written, whose reply the next read is, and when that
  // reply expires.
  std::uint8_t asked_ = 0;
  ::kestrin::timing::TimePoint asked_expires_{};
};

/// The source file of `at` from its library folder on ("kestrin4k/src/kestrin.cpp"), with
/// line and column.
std::string source_position(::kestrin::SourceLocation at);

/// The payload as text; Utf8Error when it is not valid UTF-8.
Result<std::string, Error> decode_text(std::span<const std::uint8_t> payload);

}  // namespace kestrin::exchange
