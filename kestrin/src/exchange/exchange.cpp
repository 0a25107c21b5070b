#include "kestrin/exchange.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "kestrin/hexdump.hpp"
#include "kestrin/log.hpp"
#include "kestrin/utf8.hpp"

namespace kestrin::exchange {

namespace {

using ::kestrin::device::Device;
using ::kestrin::hexdump::HexDump;
using ::kestrin::timing::to_ms;
namespace log = ::kestrin::log;

constexpr std::size_t kInputReport = 64;
constexpr std::size_t kFirstPayloadOffset = 3;

using Report = std::array<std::uint8_t, kInputReport>;

// The payload of a reply whose first report is in `buf`: `length` bytes from byte 3 of the
// first report on, then whole further reports, each one fetched by `next` into the zeroed
// buffer. `next` answers false to stop collecting with what has come (the ping's answer).
template <typename Next>
Result<std::vector<std::uint8_t>, Error> collect(Report& buf, std::size_t length, std::size_t reserve, Next next) {
  std::vector<std::uint8_t> payload;
  payload.reserve(reserve);
  std::size_t pos = kFirstPayloadOffset;
  while (payload.size() < length) {
    if (pos < kInputReport) {
      const std::size_t take = std::min(length - payload.size(), kInputReport - pos);
      payload.insert(payload.end(), buf.begin() + static_cast<std::ptrdiff_t>(pos),
                     buf.begin() + static_cast<std::ptrdiff_t>(pos + take));
      pos += take;
      continue;
    }
    buf.fill(0);
    pos = 0;
    auto more = next();
    if (!more) return ::kestrin::Err(std::move(more).error());
    if (!*more) break;
  }
  return payload;
}

std::size_t length_of(const Report& buf) { return (std::size_t{buf[1]} << 8) | buf[2]; }

// A Ping's answer carries the id Ping and no payload: a report of a longer reply that
// happens to begin with the byte 3 is not one.
bool is_ping_answer(const Report& buf) { return buf[0] == kPing && length_of(buf) == 0; }

}  // namespace

Exchange::Exchange(std::string_view target, const Family& family, Timing timing)
    : target_(target), family_(&family), timing_(timing) {}

Result<void, Error> Exchange::resync(Device& dev) {
  // A Ping of an earlier attempt that is still unanswered may have its answer queued by
  // now: reading that answer is the only way to count it, so the queue is then read
  // through instead of being drained unseen.
  if (unanswered_pings_ == 0) (void)dev.clear_buffer();  // a device that has gone fails the Ping
  KESTRIN_TRY_VOID(send(dev, Packet{kPing, {}}, Framing::Plain, Pause::Each));
  ++unanswered_pings_;
  // The device answers in order, so every reply to an earlier request comes before the
  // answer to the last Ping: whatever comes first is discarded. A Ping's answer carries
  // no more than its id, so the link is in step only once every Ping sent and not yet
  // answered has had its answer.
  const auto deadline = std::chrono::steady_clock::now() + timing_.reply_limit;
  Report buf{};
  bool heard = false;  // whether the device sent anything during the wait
  while (unanswered_pings_ > 0) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return give_up_resync(heard);
    buf.fill(0);
    auto n = dev.read_timeout(buf, to_ms(left));
    if (!n) return ::kestrin::Err(std::move(n).error());
    if (*n == 0) return give_up_resync(heard);
    heard = true;
    log::debug(target_, "收到数据包: {}", HexDump{buf});
    if (is_ping_answer(buf)) {
      --unanswered_pings_;
      suspect_pings_ = std::min(suspect_pings_, unanswered_pings_);
    }
  }
  link_ = Link::InStep;
  return ::kestrin::Ok{};
}

Result<void, Error> Exchange::give_up_resync(bool heard) {
  log::warn(target_,
            "link not back in step: sent Ping (03 00 00) and waited {} ms for the answers (03 00 00) to {} "
            "unanswered Ping(s); {}; the next request tries again",
            to_ms(timing_.reply_limit), unanswered_pings_,
            heard ? "the device sent other reports" : "the device sent nothing");
  // A device that answers late sends what it owes once the host writes again: the Pings
  // stay counted. A Ping sent into a wait in which the device sent nothing at all may
  // instead have been taken and never answered (a device that went silent); counting it
  // for good would hold every later request. So such a Ping is suspect, and once the device
  // is heard from again while suspect Pings are still owed, those are forgotten: the next
  // request's Ping starts afresh. Should a forgotten answer come after all, its request
  // does not accept it (read).
  if (!heard) {
    suspect_pings_ = std::min(suspect_pings_ + 1, unanswered_pings_);
  } else if (suspect_pings_ > 0) {
    unanswered_pings_ -= std::min(suspect_pings_, unanswered_pings_);
    suspect_pings_ = 0;
  }
  return ::kestrin::Err(Error::disconnect());
}

void Exchange::drain(Device& dev) {
  if (unanswered_pings_ == 0) (void)dev.clear_buffer();
}

void Exchange::pause_after_report() const {
  if (pause_) {
    pause_();
  } else if (timing_.report_pause.count() > 0) {
    std::this_thread::sleep_for(timing_.report_pause);
  }
}

Result<void, Error> Exchange::send(Device& dev, Packet packet, Framing framing, Pause pause) {
  if (!packet.fits()) return ::kestrin::Err(Error::invalid_packet());
  log::debug(target_, "发送：{}", packet);
  log::debug(target_, "总数据大小：{}", packet.data.size());
  auto builder = framing == Framing::Large ? Packet::build_packets_large(std::move(packet))
                                           : Packet::build_packets(std::move(packet));
  while (auto report = builder.next()) {
    if (family_->log_output_reports) log::debug(target_, "raw：{}", HexDump{*report});
    auto written = dev.write(*report);
    if (!written) return ::kestrin::Err(std::move(written).error());
    if (pause == Pause::Each) pause_after_report();
  }
  return ::kestrin::Ok{};
}

Result<void, Error> Exchange::write(Device& dev, Packet packet, Framing framing, Pause pause) {
  if (!packet.fits()) return ::kestrin::Err(Error::invalid_packet());
  // After an exchange that was cut short the link is brought back in step first; a link
  // that does not come back fails the request, which is then never sent.
  if (link_ == Link::OutOfStep) {
    KESTRIN_TRY_VOID(resync(dev));
  } else if (link_ == Link::Unread) {
    (void)dev.clear_buffer();  // a device that has gone fails the request that follows
  }
  link_ = Link::Unread;  // until its reply has been read whole
  asked_ = packet.id;
  auto sent = send(dev, std::move(packet), framing, pause);
  if (!sent) link_ = Link::OutOfStep;  // the device may have taken part of it, and answer
  return sent;
}

Result<void, Error> Exchange::read_report(Device& dev, std::span<std::uint8_t> buf) {
  auto n = dev.read_timeout(buf, to_ms(timing_.reply_limit));
  if (!n) {
    link_ = Link::OutOfStep;
    return ::kestrin::Err(std::move(n).error());
  }
  if (*n == 0) {
    // Nothing within the limit: the device is treated as gone, and whatever it sends
    // late must not pass for the answer to the next request.
    link_ = Link::OutOfStep;
    return ::kestrin::Err(Error::disconnect());
  }
  return ::kestrin::Ok{};
}

Result<Packet, Error> Exchange::read(Device& dev) {
  Report buf{};
  KESTRIN_TRY_VOID(read_report(dev, buf));
  log::debug(target_, "收到数据包: {}", HexDump{buf});

  const std::uint8_t id = buf[0];
  const auto name = family_->id_name(id);
  if (!name) {
    // Possibly a report of an earlier reply that came late: the link is out of step.
    link_ = Link::OutOfStep;
    return ::kestrin::Err(Error::invalid_packet());
  }
  const std::size_t length = length_of(buf);
  std::uint8_t seq = 1;
  auto payload = collect(buf, length, length, [&]() -> Result<bool, Error> {
    if (auto acked = send(dev, Packet{id, {seq}}, Framing::Plain, Pause::Each); !acked) {
      link_ = Link::OutOfStep;
      return ::kestrin::Err(std::move(acked).error());
    }
    KESTRIN_TRY_VOID(read_report(dev, buf));
    if (family_->log_every_input_report) log::debug(target_, "收到数据包: {}", HexDump{buf});
    ++seq;  // one byte: 255 is followed by 0
    return true;
  });
  if (!payload) return ::kestrin::Err(std::move(payload).error());
  log::debug(target_, "返回包: {}\n内容: {}", *name, HexDump{*payload});
  // A reply that is not this request's (a late one of an earlier request, a Ping's answer
  // that came after its resync gave up) means the request's own reply is still to come.
  const bool accepted = id == kOk || id == kBad || id == asked_;
  link_ = accepted ? Link::InStep : Link::OutOfStep;
  return Packet{id, std::move(payload).value()};
}

Result<bool, Error> Exchange::ping(Device& dev) {
  KESTRIN_TRY_VOID(write(dev, Packet{kPing, {}}));

  const std::int32_t limit = to_ms(timing_.ping_limit);
  Report buf{};
  auto n = dev.read_timeout(buf, limit);
  if (!n) {
    link_ = Link::OutOfStep;
    return ::kestrin::Err(std::move(n).error());
  }
  if (family_->log_every_input_report) log::debug(target_, "收到数据包: {}", HexDump{buf});
  bool complete = *n != 0;
  if (!complete) {
    // An answer that did not come may still come late, and looks like any other's; as
    // nothing came, it may also never come (resync).
    link_ = Link::OutOfStep;
    ++unanswered_pings_;
    ++suspect_pings_;
  }

  const std::uint8_t id = buf[0];
  const auto name = family_->id_name(id);
  if (!name) {
    link_ = Link::OutOfStep;
    return ::kestrin::Err(Error::invalid_packet());
  }
  const std::size_t length = length_of(buf);
  // Only the id matters: the first report that does not come ends the collection.
  auto payload = collect(buf, complete ? length : 0, std::min(length, kInputReport - kFirstPayloadOffset),
                         [&]() -> Result<bool, Error> {
                           auto more = dev.read_timeout(buf, limit);
                           if (!more) return ::kestrin::Err(std::move(more).error());
                           complete = *more != 0;
                           return complete;
                         });
  if (!payload) return ::kestrin::Err(std::move(payload).error());
  log::debug(target_, "返回包: {}\n内容: {}", *name, HexDump{*payload});
  // An answer whose first report came but not all the rest it stated: the device sends a
  // further report only when acknowledged, and none was, so what is left is drained.
  if (complete) link_ = Link::InStep;
  return id == kPing;
}

Result<Packet, Error> Exchange::request(Device& dev, Packet packet, Framing framing) {
  KESTRIN_TRY_VOID(write(dev, std::move(packet), framing));
  return read(dev);
}

Result<Packet, Error> Exchange::request_ok(Device& dev, Packet packet, Framing framing, const char* other,
                                           ::kestrin::SourceLocation at) {
  auto reply = request(dev, std::move(packet), framing);
  if (!reply) return reply;
  KESTRIN_TRY_VOID(require_ok(*reply, other, at));
  return reply;
}

Result<void, Error> Exchange::require_ok(const Packet& reply, const char* other, ::kestrin::SourceLocation at) const {
  if (reply.id == kOk) return ::kestrin::Ok{};
  // The two diagnostic lines of an unexpected reply, straight to standard error:
  // "[file:line:column] packet.id = <id>" and "[...] packet.data.hex_dump() = <dump>".
  const std::string where = source_position(at);
  std::string id_text = std::to_string(reply.id);
  if (family_->diagnostic_id_name) {
    if (const auto name = family_->id_name(reply.id)) id_text = std::string(*name);
  }
  std::string text =
      fmt::format("[{}] packet.id = {}\n[{}] packet.data.hex_dump() = {}", where, id_text, where, HexDump{reply.data});
  if (text.back() != '\n') text.push_back('\n');  // the dump of no bytes ends its title line
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  if (other != nullptr) return ::kestrin::Err(Error::other(other));
  return ::kestrin::Err(Error::unexcepted_response(reply));
}

std::string source_position(::kestrin::SourceLocation at) {
  std::string_view file = at.file;
  // Keep the path from the library folder on: ".../kestrin4k/src/kestrin.cpp".
  if (const auto src = file.rfind("/src/"); src != std::string_view::npos) {
    const auto folder = file.rfind('/', src == 0 ? 0 : src - 1);
    file = folder == std::string_view::npos ? file : file.substr(folder + 1);
  }
  return fmt::format("{}:{}:{}", file, at.line, at.column);
}

Result<std::string, Error> decode_text(std::span<const std::uint8_t> payload) {
  const auto check = ::kestrin::utf8::validate(payload);
  if (check.valid_up_to < payload.size()) {
    return ::kestrin::Err(Error::utf8_error(::kestrin::utf8::error_text(check)));
  }
  return std::string(payload.begin(), payload.end());
}

}  // namespace kestrin::exchange
