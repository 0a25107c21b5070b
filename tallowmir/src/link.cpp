#include "tallowmir/link.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "kestrin/hexdump.hpp"
#include "kestrin/utf8.hpp"
#include "tallowmir/packet_id.hpp"

namespace tallowmir::tallowmir {

void LinkTiming::sleep_report_pause() { std::this_thread::sleep_for(kReportPause); }

LinkTiming default_link_timing() {
  const auto shared = kestrin::timing::default_timing();
  auto ms = [](std::chrono::milliseconds d) {
    return static_cast<std::int32_t>(std::clamp<std::chrono::milliseconds::rep>(d.count(), 0, INT32_MAX));
  };
  LinkTiming t;
  t.reply_timeout_ms = ms(shared.reply_limit);
  t.ping_timeout_ms = ms(shared.ping_limit);
  if (shared.report_pause <= std::chrono::milliseconds(0)) {
    t.pause = nullptr;
  } else if (shared.report_pause != kReportPause) {
    t.pause = [p = shared.report_pause] { std::this_thread::sleep_for(p); };
  }
  return t;
}

void set_default_link_timing(LinkTiming timing) {
  auto shared = kestrin::timing::default_timing();
  shared.reply_limit = std::chrono::milliseconds(timing.reply_timeout_ms);
  shared.ping_limit = std::chrono::milliseconds(timing.ping_timeout_ms);
  shared.report_pause = timing.pause ? kReportPause : std::chrono::milliseconds(0);
  kestrin::timing::set_default_timing(shared);
}

std::string hex_dump(std::span<const std::uint8_t> bytes) {
  return kestrin::hexdump::to_string(bytes);
}

void report_unexpected(std::string_view position, std::uint8_t id,
                       std::span<const std::uint8_t> payload) {
  const auto known = packet_id::from_i64(id);
  const std::string id_text = known ? std::string(packet_id::name(*known)) : std::to_string(id);
  const std::string text = fmt::format("[{}] packet.id = {}\n[{}] packet.data.hex_dump() = {}\n",
                                       position, id_text, position,
                                       kestrin::hexdump::HexDump{payload});
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

kestrin::Result<std::string, kestrin::error::Error> utf8_text(std::span<const std::uint8_t> bytes) {
  const auto check = kestrin::utf8::validate(bytes);
  if (check.valid_up_to < bytes.size()) return kestrin::Err(kestrin::error::Error::utf8_error(kestrin::utf8::error_text(check)));
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace tallowmir::tallowmir
