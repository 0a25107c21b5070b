/*
 * Runs packet exchanges with the device over 64-byte reports and decodes what comes back. A
 * request is split into reports and written, then the reply is gathered report by report, with an
 * acknowledgement sent before each further one. When a reply fails or stops short, a drain flag is
 * set, and the next write or ping empties the device buffer first so that late reports aren't
 * taken for the new answer. On top of this sit the variants that insist on an Ok reply and print
 * any other to stderr. Numbers in replies are big-endian.
 */
#include "kestrin4k/exchange.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "kestrin/hexdump.hpp"
#include "kestrin/log.hpp"
#include "kestrin4k/packet_id.hpp"
#include "kestrin/utf8.hpp"

namespace kestrin4k::exchange {

namespace {

using ::kestrin::device::Device;
using ::kestrin::hexdump::HexDump;
namespace log = ::kestrin::log;

constexpr std::size_t kInputReport = 64;
// The first report starts with the id and a two-byte length, leaving 61 bytes of payload; later
// reports carry 64 and have no header.
constexpr std::size_t kFirstPayloadOffset = 3;

// Clamps before narrowing, so a negative duration becomes 0 and one beyond 32 bits becomes
// INT32_MAX instead of wrapping.
std::int32_t to_ms(std::chrono::milliseconds d) {
  return static_cast<std::int32_t>(std::clamp<std::chrono::milliseconds::rep>(d.count(), 0, INT32_MAX));
}

}  // namespace

Exchange::Exchange(std::string_view target, Timing timing) : target_(target), timing_(timing) {}

// The flag is cleared before the attempt, so one failed exchange causes at most one drain,
// whatever its outcome.
void Exchange::drain_if_needed(Device& dev) {
  if (!needs_drain_) return;
  needs_drain_ = false;
  (void)dev.clear_buffer();  // a device that has gone fails the request that follows
}

Result<void, Error> Exchange::send(Device& dev, Packet packet, Framing framing) {
  // Checked before the first write, so an oversized packet leaves nothing half sent.
  if (!packet.fits()) return ::kestrin::Err(Error::invalid_packet());
  log::debug(target_, "发送：{}", packet);
  log::debug(target_, "总数据大小：{}", packet.data.size());
  // The packet is moved into the builder, so both log lines that read it have to stay above.
  auto builder = framing == Framing::Large ? Packet::build_packets_large(std::move(packet))
                                           : Packet::build_packets(std::move(packet));
  while (auto report = builder.next()) {
    log::debug(target_, "raw：{}", HexDump{*report});
    auto written = dev.write(*report);
    if (!written) return ::kestrin::Err(std::move(written).error());
    // The pause follows every report, the last one included, so it also separates the request from
    // whatever is sent next.
    if (timing_.report_pause.count() > 0) std::this_thread::sleep_for(timing_.report_pause);
  }
  return ::kestrin::Ok{};
}

Result<void, Error> Exchange::write(Device& dev, Packet packet) {
  drain_if_needed(dev);
  return send(dev, std::move(packet), Framing::Plain);
}

Result<void, Error> Exchange::write_large(Device& dev, Packet packet) {
  drain_if_needed(dev);
  return send(dev, std::move(packet), Framing::Large);
}

// Turns both a read error and a silent time limit into an error and marks the buffer for draining.
// A report shorter than buf still counts as success, and read ignores the count, which is why its
// buffer is zeroed beforehand.
Result<std::size_t, Error> Exchange::read_report(Device& dev, std::span<std::uint8_t> buf) {
  auto n = dev.read_timeout(buf, to_ms(timing_.reply_limit));
  if (!n) {
    needs_drain_ = true;
    return n;
  }
  if (*n == 0) {
    // Nothing within the limit: the device is treated as gone, and whatever it sends
    // late is drained before the next request.
    needs_drain_ = true;
    return ::kestrin::Err(Error::disconnect());
  }
  return n;
}

Result<Packet, Error> Exchange::read(Device& dev) {
  std::array<std::uint8_t, kInputReport> buf{};
  KESTRIN_TRY_VOID(read_report(dev, buf));
  log::debug(target_, "收到数据包: {}", HexDump{buf});

  // The id is checked before the length is used: if the first byte is no packet id, the next two
  // can't be relied on as a length.
  const auto id = packet_id::from_i64(buf[0]);
  if (!id) {
    needs_drain_ = true;
    return ::kestrin::Err(Error::invalid_packet());
  }
  // High byte first: 00 97 means 151 bytes. Two bytes cap the length at 65535, which also bounds
  // the reservation below.
  const std::size_t length = (std::size_t{buf[1]} << 8) | buf[2];
  std::vector<std::uint8_t> payload;
  payload.reserve(length);
  std::size_t pos = kFirstPayloadOffset;
  std::uint8_t seq = 1;
  // A reply of 151 bytes takes three reports, 61 + 64 + 26, with acknowledgements 1 and 2 between
  // them. A length of zero skips the loop, so a reply that fits in one report is never
  // acknowledged.
  while (payload.size() < length) {
    if (pos < kInputReport) {
      const std::size_t take = std::min(length - payload.size(), kInputReport - pos);
      payload.insert(payload.end(), buf.begin() + static_cast<std::ptrdiff_t>(pos),
                     buf.begin() + static_cast<std::ptrdiff_t>(pos + take));
      pos += take;
      continue;
    }
    // Cleared so that a short report leaves zeros behind it, not bytes of the previous one.
    buf.fill(0);
    pos = 0;
    // The acknowledgement repeats the reply's id with the sequence number as its only payload
    // byte. It goes through send, not write, because a drain at this point could throw away the
    // rest of the reply.
    auto acked = send(dev, Packet{packet_id::to_u8(*id), {seq}},
                      Framing::Plain);
    if (!acked) {
      needs_drain_ = true;
      return ::kestrin::Err(std::move(acked).error());
    }
    KESTRIN_TRY_VOID(read_report(dev, buf));
    ++seq;  // one byte: 255 is followed by 0
  }
  log::debug(target_, "返回包: {}\n内容: {}", *id, HexDump{payload});
  return Packet{packet_id::to_u8(*id), std::move(payload)};
}

// Differs from request in three ways: it waits for ping_limit, sends no acknowledgements, and
// returns false, not an error, when the device answers with a known id other than Ping.
Result<bool, Error> Exchange::ping(Device& dev) {
  drain_if_needed(dev);
  KESTRIN_TRY_VOID(send(dev, Packet{packet_id::to_u8(packet_id::PacketID::Ping), {}}, Framing::Plain));

  const std::int32_t limit = to_ms(timing_.ping_limit);
  std::array<std::uint8_t, kInputReport> buf{};
  auto n = dev.read_timeout(buf, limit);
  if (!n) {
    needs_drain_ = true;
    return ::kestrin::Err(std::move(n).error());
  }
  // Doesn't return: the checks below then work on the zeroed buffer.
  if (*n == 0) needs_drain_ = true;  // an answer may still come late

  const auto id = packet_id::from_i64(buf[0]);
  if (!id) {
    needs_drain_ = true;
    return ::kestrin::Err(Error::invalid_packet());
  }
  const std::size_t length = (std::size_t{buf[1]} << 8) | buf[2];
  std::vector<std::uint8_t> payload;
  // Capped at the 61 bytes of the first report, since collection may end early and the announced
  // length can be as large as 65535.
  payload.reserve(std::min(length, kInputReport - kFirstPayloadOffset));
  std::size_t pos = kFirstPayloadOffset;
  while (payload.size() < length) {
    if (pos < kInputReport) {
      const std::size_t take = std::min(length - payload.size(), kInputReport - pos);
      payload.insert(payload.end(), buf.begin() + static_cast<std::ptrdiff_t>(pos),
                     buf.begin() + static_cast<std::ptrdiff_t>(pos + take));
      pos += take;
      continue;
    }
    // Only the id matters: the first report that does not come ends the collection.
    buf.fill(0);
    pos = 0;
    auto more = dev.read_timeout(buf, limit);
    if (!more) {
      needs_drain_ = true;
      return ::kestrin::Err(std::move(more).error());
    }
    if (*more == 0) {
      needs_drain_ = true;
      break;
    }
  }
  log::debug(target_, "返回包: {}\n内容: {}", *id, HexDump{payload});
  return *id == packet_id::PacketID::Ping;
}

// The framing applies to the request only; the reply is read the same way for both. If the write
// fails, no read is attempted.
Result<Packet, Error> Exchange::request(Device& dev, Packet packet, Framing framing) {
  KESTRIN_TRY_VOID(framing == Framing::Large ? write_large(dev, std::move(packet))
                                             : write(dev, std::move(packet)));
  return read(dev);
}

Result<Packet, Error> Exchange::request_ok(Device& dev, Packet packet, Framing framing,
                                           ::kestrin::SourceLocation at) {
  auto reply = request(dev, std::move(packet), framing);
  if (!reply) return reply;
  if (reply->id != packet_id::to_u8(packet_id::PacketID::Ok)) {
    print_unexpected(*reply, at);
    // The whole reply moves into the error, so it has to be printed first.
    return ::kestrin::Err(Error::unexcepted_response(std::move(reply).value()));
  }
  return reply;
}

// For requests whose failure is shown as a fixed text: the reply goes to stderr only, and the
// error carries other in place of the packet.
Result<Packet, Error> Exchange::request_ok_or(Device& dev, Packet packet, const char* other,
                                              ::kestrin::SourceLocation at) {
  auto reply = request(dev, std::move(packet), Framing::Plain);
  if (!reply) return reply;
  if (reply->id != packet_id::to_u8(packet_id::PacketID::Ok)) {
    print_unexpected(*reply, at);
    return ::kestrin::Err(Error::other(other));
  }
  return reply;
}

std::string source_position(::kestrin::SourceLocation at) {
  std::string_view file = at.file;
  // Keep the path from the library folder on: ".../kestrin4k/src/kestrin.cpp".
  if (const auto src = file.rfind("/src/"); src != std::string_view::npos) {
    // Finds the slash before the library folder. With src at 0, src - 1 would wrap round to the
    // largest index, hence the guard. "/a/kestrin4k/src/x.cpp" becomes "kestrin4k/src/x.cpp"; a
    // path with no earlier slash is kept whole.
    const auto folder = file.rfind('/', src == 0 ? 0 : src - 1);
    file = folder == std::string_view::npos ? file : file.substr(folder + 1);
  }
  return fmt::format("{}:{}:{}", file, at.line, at.column);
}

void print_unexpected(const Packet& reply, ::kestrin::SourceLocation at) {
  const std::string where = source_position(at);
  std::string text = fmt::format("[{}] packet.id = {}\n[{}] packet.data.hex_dump() = {}", where,
                                 reply.id, where, HexDump{reply.data});
  if (text.back() != '\n') text.push_back('\n');  // the dump of no bytes ends its title line
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// ---- decoding -------------------------------------------------------------------

Result<::kestrin::models::DeviceStatus, Error> decode_status(std::span<const std::uint8_t> payload) {
  if (payload.size() < 4) return ::kestrin::Err(Error::read_failed(std::string(::kestrin::error::kUnexpectedEof)));
  ::kestrin::models::DeviceStatus s;
  // Any non-zero byte counts as true, and bytes after the fourth are ignored.
  s.key = payload[0] != 0;
  s.light = payload[1] != 0;
  s.hall = payload[2] != 0;
  s.enabled = payload[3] != 0;
  return s;
}

Result<std::string, Error> decode_text(std::span<const std::uint8_t> payload) {
  // The payload must be valid UTF-8 to its last byte; one bad sequence rejects the whole text. An
  // empty payload gives an empty string.
  const auto check = ::kestrin::utf8::validate(payload);
  if (check.valid_up_to < payload.size()) return ::kestrin::Err(Error::utf8_error(::kestrin::utf8::error_text(check)));
  return std::string(payload.begin(), payload.end());
}

Result<std::uint16_t, Error> WordReader::word() {
  // pos_ moves only after this check, so it never passes the end and the unsigned subtraction
  // can't wrap. A single leftover byte is an error, not half a word.
  if (payload_.size() - pos_ < 2) {
    return ::kestrin::Err(Error::read_failed(std::string(::kestrin::error::kUnexpectedEof)));
  }
  const auto w = static_cast<std::uint16_t>((payload_[pos_] << 8) | payload_[pos_ + 1]);
  pos_ += 2;
  return w;
}

Result<::kestrin::models::KeyState, Error> WordReader::state() {
  auto w = word();
  if (!w) return ::kestrin::Err(std::move(w).error());
  // Must precede the cast; only 0, 1 and 2 are accepted as key states.
  if (*w > 2) return ::kestrin::Err(Error::invalid_packet());
  return static_cast<::kestrin::models::KeyState>(*w);
}

// Takes eight bytes: ADC value, linear value, percentage and state, one word each. Every call
// advances the reader, so the order of the calls is the wire format.
Result<::kestrin::models::KeyRTStatus, Error> WordReader::key() {
  ::kestrin::models::KeyRTStatus k;
  auto adc = word();
  if (!adc) return ::kestrin::Err(std::move(adc).error());
  auto linear = word();
  if (!linear) return ::kestrin::Err(std::move(linear).error());
  auto percent = word();
  if (!percent) return ::kestrin::Err(std::move(percent).error());
  auto st = state();
  if (!st) return ::kestrin::Err(std::move(st).error());
  k.adc_value = *adc;
  k.linear_value = *linear;
  // The word is converted without scaling: 57 becomes 57.0.
  k.press_percentage = static_cast<float>(*percent);
  k.key_state = *st;
  return k;
}

}  // namespace kestrin4k::exchange
