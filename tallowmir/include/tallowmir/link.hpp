#pragma once
// Time limits and pauses of the keyboard link, and small helpers the driver shares with its
// tests and fuzz targets.
//
// Every output report is followed by a pause (5 ms) so that the keyboard keeps up; replies
// are read with a time limit (5 s a report) so that a keyboard that stops answering in the
// middle of an exchange cannot hold the caller forever; a ping waits 1 s a report. These are
// the one timing every driver shares (kestrin/timing.hpp). Tests shorten the limits and
// switch the pause off:
//
//   tallowmir::tallowmir::LinkTiming fast;
//   fast.reply_timeout_ms = 20;
//   fast.pause = nullptr;                       // no pause after each report
//   tallowmir::tallowmir::set_default_link_timing(fast);   // drivers made from now on
//   driver.timing() = fast;                     // or one driver

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <cstddef>
#include <string>
#include <string_view>

#include "kestrin/error.hpp"
#include "kestrin/exchange.hpp"
#include "kestrin/result.hpp"
#include "kestrin/timing.hpp"

namespace tallowmir::tallowmir {

/// The log target of the driver.
inline constexpr std::string_view kLogTarget = "tallowmir::tallowmir";
/// Time limit for each report of a reply, in milliseconds.
inline constexpr std::int32_t kReplyTimeoutMs = static_cast<std::int32_t>(kestrin::timing::kReplyLimit.count());
/// Time limit for each report of a ping's answer, in milliseconds.
inline constexpr std::int32_t kPingTimeoutMs = static_cast<std::int32_t>(kestrin::timing::kPingLimit.count());
/// Pause after every output report.
inline constexpr std::chrono::milliseconds kReportPause = kestrin::timing::kReportPause;

/// One driver's timing: a copy of the shared timing (kestrin/timing.hpp) taken when the
/// driver is made, which a test may change for that driver alone.
struct LinkTiming {
  std::int32_t reply_timeout_ms = kReplyTimeoutMs;
  std::int32_t ping_timeout_ms = kPingTimeoutMs;
  /// Called after every output report that needs a pause; empty: no pause.
  std::function<void()> pause = sleep_report_pause;

  /// Sleeps kReportPause.
  static void sleep_report_pause();
};

/// The shared timing as a driver's timing; new drivers start with it.
LinkTiming default_link_timing();
/// Sets the shared timing, the keypads' included: the two limits, and the pause (kReportPause
/// when `timing.pause` is set, none when it is empty).
void set_default_link_timing(LinkTiming timing);

/// The keyboard's share of the packet exchange (kestrin/exchange.hpp): its packet ids, every
/// input report logged, output reports not, and unexpected replies named by their id.
extern const kestrin::exchange::Family kKeyboardFamily;

/// The payload as UTF-8 text, every byte kept; invalid UTF-8 gives `Error::utf8_error` with
/// the position of the first bad sequence.
inline kestrin::Result<std::string, kestrin::error::Error> utf8_text(std::span<const std::uint8_t> bytes) {
  return kestrin::exchange::decode_text(bytes);
}

}  // namespace tallowmir::tallowmir
