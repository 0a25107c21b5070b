#include "kestrin/exchange.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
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

}  // namespace

Exchange::Exchange(std::string_view target, const Family& family, Timing timing, std::string path)
    : target_(target), family_(&family), timing_(timing), link_(timing.reply_lifetime(), std::move(path)) {}

Result<void, Error> Exchange::settle(Device& dev, std::chrono::milliseconds limit) {
  std::optional<Error> failure;
  Report buf{};
  const auto settled = link_.settle(
      limit,
      [&](std::chrono::milliseconds wait) {
        buf.fill(0);
        auto n = dev.read_timeout(buf, to_ms(wait));
        if (n && *n > 0) log::debug(target_, "收到数据包: {}", HexDump{buf});  // discarded
        return n;
      },
      [&] { (void)dev.clear_buffer(); },  // a device that has gone fails the request that follows
      [&](Error e) { failure = std::move(e); });
  switch (settled) {
    case ::kestrin::link::Settled::InStep: return ::kestrin::Ok{};
    case ::kestrin::link::Settled::Failed: return ::kestrin::Err(std::move(failure).value_or(Error::disconnect()));
    case ::kestrin::link::Settled::NotInStep: break;
  }
  log::warn(target_,
            "link not in step: waited {} ms for the reply to an earlier request, which may still come for {} "
            "ms; nothing is sent",
            limit.count(), link_.left().count());
  return ::kestrin::Err(Error::disconnect());
}

void Exchange::drain(Device& dev) {
  if (!link_.expected()) (void)dev.clear_buffer();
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

Result<void, Error> Exchange::write_in_step(Device& dev, Packet packet, Framing framing, Pause pause,
                                            std::chrono::milliseconds limit) {
  if (!packet.fits()) return ::kestrin::Err(Error::invalid_packet());
  KESTRIN_TRY_VOID(settle(dev, limit));
  asked_ = packet.id;
  auto sent = send(dev, std::move(packet), framing, pause);
  // A transport that fails has lost its device: nothing will answer on it.
  if (sent) {
    link_.wrote();
    asked_expires_ = link_.expires();
  } else {
    link_.gone();
  }
  return sent;
}

Result<void, Error> Exchange::write(Device& dev, Packet packet, Framing framing, Pause pause) {
  return write_in_step(dev, std::move(packet), framing, pause, timing_.reply_limit);
}

Result<void, Error> Exchange::read_report(Device& dev, std::span<std::uint8_t> buf) {
  auto n = dev.read_timeout(buf, to_ms(timing_.reply_limit));
  if (!n) {
    link_.gone();
    return ::kestrin::Err(std::move(n).error());
  }
  // Nothing within the limit: the device is treated as gone; what it sends late stays
  // expected, for the next request to wait out.
  if (*n == 0) return ::kestrin::Err(Error::disconnect());
  return ::kestrin::Ok{};
}

Result<Packet, Error> Exchange::read(Device& dev) {
  Report buf{};
  KESTRIN_TRY_VOID(read_report(dev, buf));
  log::debug(target_, "收到数据包: {}", HexDump{buf});

  const std::uint8_t id = buf[0];
  const auto name = family_->id_name(id);
  if (!name) {
    // No reply of this device: the request's own reply is still to come.
    link_.not_answered(asked_expires_);
    return ::kestrin::Err(Error::invalid_packet());
  }
  link_.answered();
  const std::size_t length = length_of(buf);
  std::uint8_t seq = 1;
  auto payload = collect(buf, length, length, [&]() -> Result<bool, Error> {
    // The acknowledgement asks for the next report, which the link then expects.
    auto acked = send(dev, Packet{id, {seq}}, Framing::Plain, Pause::Each);
    if (!acked) {
      link_.gone();
      return ::kestrin::Err(std::move(acked).error());
    }
    link_.wrote();
    KESTRIN_TRY_VOID(read_report(dev, buf));
    link_.answered();
    if (family_->log_every_input_report) log::debug(target_, "收到数据包: {}", HexDump{buf});
    ++seq;  // one byte: 255 is followed by 0
    return true;
  });
  if (!payload) return ::kestrin::Err(std::move(payload).error());
  log::debug(target_, "返回包: {}\n内容: {}", *name, HexDump{*payload});
  // A reply that its request does not accept is none of its own (one that came later than
  // a device may answer): the request's own reply is still to come.
  const bool accepted = id == kOk || id == kBad || id == asked_;
  if (!accepted) link_.not_answered(asked_expires_);
  return Packet{id, std::move(payload).value()};
}

Result<bool, Error> Exchange::ping(Device& dev) {
  KESTRIN_TRY_VOID(write_in_step(dev, Packet{kPing, {}}, Framing::Plain, Pause::Each, timing_.ping_limit));

  const std::int32_t limit = to_ms(timing_.ping_limit);
  Report buf{};
  auto n = dev.read_timeout(buf, limit);
  if (!n) {
    link_.gone();
    return ::kestrin::Err(std::move(n).error());
  }
  if (family_->log_every_input_report) log::debug(target_, "收到数据包: {}", HexDump{buf});
  // An answer that did not come stays expected (its read gave up).
  bool complete = *n != 0;

  const std::uint8_t id = buf[0];
  const auto name = family_->id_name(id);
  if (!name) {
    if (complete) link_.not_answered(asked_expires_);
    return ::kestrin::Err(Error::invalid_packet());
  }
  const std::size_t length = length_of(buf);
  // Only the id matters: the first report that does not come ends the collection. The
  // device sends a further report only when it is acknowledged, and none is: what is left
  // of a longer answer is drained before the next request.
  auto payload = collect(buf, complete ? length : 0, std::min(length, kInputReport - kFirstPayloadOffset),
                         [&]() -> Result<bool, Error> {
                           auto more = dev.read_timeout(buf, limit);
                           if (!more) {
                             link_.gone();
                             return ::kestrin::Err(std::move(more).error());
                           }
                           return *more != 0;
                         });
  if (!payload) return ::kestrin::Err(std::move(payload).error());
  log::debug(target_, "返回包: {}\n内容: {}", *name, HexDump{*payload});
  if (complete) {
    if (id == kPing) {
      link_.answered(payload->size() >= length);
    } else {
      // An answer of another id is no Ping's: the Ping's own may still come.
      link_.not_answered(asked_expires_);
    }
  }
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
