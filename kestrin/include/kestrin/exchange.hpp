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
// id (a successful one carries Ok, whatever was asked), so a reply that comes after its
// read gave up would pass for the answer to the next request, and every answer after it
// would be one request behind. So after an exchange that was cut short (a failed write, a
// timed-out or failed read, an id byte that is no packet id, a ping whose answer did not
// come) the next request first brings the link back in step: the transport is drained
// (`clear_buffer`, errors ignored), a Ping goes out, and input reports are read and
// discarded until the Ping's answer, known by its whole header (the id Ping and the
// length 0), all within `reply_limit`. The device answers in order, so nothing older can
// come after that answer. A link that does not come back in step fails the request with
// Disconnect before it is sent, logs a warning saying so, and the next request tries again
// with a new Ping. A Ping left unanswered (by that attempt or by `ping`) is counted, and
// the link is in step only once each has had its answer. A Ping sent into a wait in which
// the device sent nothing may have been swallowed: once the device is heard from again and
// such Pings are still owed after a resync's wait, they are forgotten, so that a device
// that went silent for a while does not hold the link for good. Should one of their
// answers come after all, it is a reply whose id its request does not accept: a request
// accepts Ok, Bad and its own id, and any other reply is returned as it came (the
// operation judges it as before) but puts the link out of step, so that the request after
// it resyncs. A request
// whose reply was never read, and a ping's answer that stops after its first report (the
// device sends a further report only when it is acknowledged), leave only the drain before
// the next request.
//
// Every open handle of a device gets a copy of each input report, so a new connection to a
// device receives the replies that the connection it replaces still awaits: it takes over
// that connection's link state (`link_state`, `follow`) and starts out of step where it was.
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

/// Where a link stands: whether the last reply was read whole, and how many Pings sent
/// are still owed an answer.
struct LinkState {
  // InStep: the last reply was read whole. Unread: a request went out and no read of its
  // reply was cut short (none was tried, or a ping's answer was cut after its first
  // report); the transport is drained before the next request. OutOfStep: an exchange was
  // cut short, and the link is brought back in step before the next request.
  enum class Link { InStep, Unread, OutOfStep };
  Link link = Link::InStep;
  // Pings sent whose answer has not been read: each may still come.
  unsigned unanswered_pings = 0;
  // Of those, the Pings sent into a wait in which the device sent nothing.
  unsigned suspect_pings = 0;
};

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
  /// that outlives the exchange.
  Exchange(std::string_view target, const Family& family, Timing timing = ::kestrin::timing::default_timing());

  const Timing& timing() const noexcept { return timing_; }
  void set_timing(Timing timing) noexcept { timing_ = timing; }
  /// Called after each output report in place of the pause of `timing().report_pause`
  /// (tests count the pauses with it); empty: that pause.
  void set_pause(std::function<void()> pause) { pause_ = std::move(pause); }
  /// True when the last request's reply was not read whole, so that the link is brought
  /// back in step before the next request.
  bool needs_drain() const noexcept { return link_ != Link::InStep; }

  /// The link's state, for a new connection to the same device to take over.
  LinkState link_state() const noexcept { return LinkState{link_, unanswered_pings_, suspect_pings_}; }
  /// Continues the link of the connection to the same device that this one replaces: the
  /// replies that one still awaits reach this one's transport too.
  void follow(LinkState replaced) noexcept {
    link_ = replaced.link;
    unanswered_pings_ = replaced.unanswered_pings;
    suspect_pings_ = replaced.suspect_pings;
  }
  /// Discards the transport's queued input (errors ignored), unless answers to Pings that
  /// the link counts may be among it: the next request's resync reads those through.
  void drain(::kestrin::device::Device& dev);

  /// Sends one packet, after bringing the link back in step where the last request was
  /// cut short. A payload over 65,535 bytes fails with InvalidPacket, and nothing is sent.
  Result<void, Error> write(::kestrin::device::Device& dev, Packet packet, Framing framing = Framing::Plain,
                            Pause pause = Pause::Each);
  /// Reads one reply, acknowledging each report that another one follows. A reply whose id
  /// the request does not accept (neither Ok nor Bad nor the request's own id, as a Ping's
  /// answer or a loaded configuration carries) is returned, and puts the link out of step.
  Result<Packet, Error> read(::kestrin::device::Device& dev);
  /// Sends Ping; true when the answer carries the id Ping. No answer within the ping limit
  /// reads as an empty Null reply (false); collection stops at the first report that does
  /// not come.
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
  Result<void, Error> resync(::kestrin::device::Device& dev);
  Result<void, Error> give_up_resync(bool heard);
  Result<void, Error> send(::kestrin::device::Device& dev, Packet packet, Framing framing, Pause pause);
  Result<void, Error> read_report(::kestrin::device::Device& dev, std::span<std::uint8_t> buf);
  void pause_after_report() const;

  std::string_view target_;
  const Family* family_;
  Timing timing_;
  std::function<void()> pause_;
  using Link = LinkState::Link;
  Link link_ = Link::InStep;
  unsigned unanswered_pings_ = 0;
  // Of those, the Pings sent into a wait in which the device sent nothing (resync).
  unsigned suspect_pings_ = 0;
  // The id of the last packet written, whose reply the next read is.
  std::uint8_t asked_ = 0;
};

/// The source file of `at` from its library folder on ("kestrin4k/src/kestrin.cpp"), with
/// line and column.
std::string source_position(::kestrin::SourceLocation at);

/// The payload as text; Utf8Error when it is not valid UTF-8.
Result<std::string, Error> decode_text(std::span<const std::uint8_t> payload);

}  // namespace kestrin::exchange
