/*
 * Adapts the shared timing settings and packet names to what the keyboard link expects. Timeouts
 * pass both ways as milliseconds, while the pause between reports changes from a duration into a
 * callable and back.
 */
#include "tallowmir/link.hpp"

#include <optional>
#include <string_view>
#include <thread>

#include "tallowmir/packet_id.hpp"

namespace tallowmir::tallowmir {

void LinkTiming::sleep_report_pause() { std::this_thread::sleep_for(kReportPause); }

LinkTiming default_link_timing() {
  const auto shared = kestrin::timing::default_timing();
  LinkTiming t;
  t.reply_timeout_ms = kestrin::timing::to_ms(shared.reply_limit);
  t.ping_timeout_ms = kestrin::timing::to_ms(shared.ping_limit);
  // Zero or less means no pause at all. A duration equal to kReportPause keeps the pause
  // LinkTiming starts with; another value gets its own sleeping callable.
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
  // A callable cannot be turned back into its duration, so a non-null pause is stored as
  // kReportPause.
  shared.report_pause = timing.pause ? kReportPause : std::chrono::milliseconds(0);
  kestrin::timing::set_default_timing(shared);
}

namespace {

std::optional<std::string_view> id_name(std::int64_t value) {
  const auto id = packet_id::from_i64(value);
  if (!id) return std::nullopt;
  return packet_id::name(*id);
}

}  // namespace

const kestrin::exchange::Family kKeyboardFamily{
    .id_name = id_name,
    .log_output_reports = false,
    .log_every_input_report = true,
    .diagnostic_id_name = true,
};

}  // namespace tallowmir::tallowmir
