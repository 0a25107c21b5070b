#pragma once
// The time limits and the pause of every device exchange, keypads and keyboard alike.
//
// Every output report is followed by a short pause so that the device keeps up; every
// report of a reply is awaited at most `reply_limit`, so that a device that stops answering
// cannot hold its caller forever; a ping waits `ping_limit` for each report of its answer.
// One process-wide value serves every driver; tests shorten it and switch the pause off:
//
//   auto t = kestrin::timing::default_timing();
//   t.report_pause = std::chrono::milliseconds(0);
//   t.reply_limit = std::chrono::milliseconds(50);
//   kestrin::timing::set_default_timing(t);   // drivers made from now on

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

namespace kestrin::timing {

/// The pause after every output report.
inline constexpr std::chrono::milliseconds kReportPause{5};
/// The longest wait for any report of a reply.
inline constexpr std::chrono::milliseconds kReplyLimit{5000};
/// The ping's wait for each report of its answer.
inline constexpr std::chrono::milliseconds kPingLimit{1000};
/// The lifetime of a reply in limits (Timing::reply_lifetime).
inline constexpr int kReplyLifetimeFactor = 2;

struct Timing {
  std::chrono::milliseconds report_pause = kReportPause;
  std::chrono::milliseconds reply_limit = kReplyLimit;
  std::chrono::milliseconds ping_limit = kPingLimit;

  /// T, the lifetime of a reply (kestrin/link.hpp): twice the longest wait for one (the
  /// reply limit; the ping limit where a test made that the longer).
  std::chrono::milliseconds reply_lifetime() const noexcept {
    return std::max(reply_limit, ping_limit) * kReplyLifetimeFactor;
  }

  bool operator==(const Timing&) const = default;
};

/// A limit as the whole milliseconds a transport read takes: negative is 0, and a limit
/// beyond the 32-bit range is the longest one that range holds.
inline std::int32_t to_ms(std::chrono::milliseconds d) {
  return static_cast<std::int32_t>(
      std::clamp<std::chrono::milliseconds::rep>(d.count(), 0, std::numeric_limits<std::int32_t>::max()));
}

/// The timing that new drivers start with.
Timing default_timing();
void set_default_timing(Timing timing);

/// A point in time of the clock that device links read.
using TimePoint = std::chrono::steady_clock::time_point;

/// Where device links read the time: the steady clock in the program; a simulated clock in
/// tests, which advances only when a simulated wait needs it to, so that a test of long
/// limits runs in no real time.
class Clock {
public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
};

/// The steady clock.
const Clock& steady_clock();
/// The clock every device link reads: the steady clock unless a test has set another.
const Clock& link_clock();
/// Sets the clock of every device link (nullptr: the steady clock again). The clock must
/// outlive every link that reads it. The expiries that ended links left (kestrin/link.hpp)
/// are of the clock before and are forgotten.
void set_link_clock(const Clock* clock);

}  // namespace kestrin::timing
