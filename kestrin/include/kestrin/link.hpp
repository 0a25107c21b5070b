#pragma once
// kestrin::link::Link: when a device link is in step, for the keypads, the keyboard and the
// bootloader alike.
//
// A reply carries nothing that says which request it answers, so only time can tell a lost
// reply from a late one. The one assumption: a device never answers later than T (the
// link's lifetime, `Timing::reply_lifetime()`) after the request was written. A request
// whose read gave up keeps its reply expected until T after it was written; while a reply
// is expected nothing else is written to the device: the next write first waits for it (at
// most until it expires) and discards it. Whatever comes for a request that has expired or
// been answered is drained before the next write. The link is in step when no reply is
// expected and nothing stale may be queued.
//
//   Link link(path, T);      // takes over a reply still expected at `path`
//   link.wrote();            // a request went out: its reply expected until now + T
//   (its read gives up)      // still expected: the next write waits for it, then drains
//   link.answered();         // its reply came: in step, nothing expected
//
// A wait never lasts longer than the caller's own limit: when the expected reply expires
// later than that, `settle` waits that limit for it, and when it has not come by then fails
// (NotInStep): nothing is written and the reply stays expected.
//
// The expectation belongs to the device, not to one handle: every open handle of a device
// gets a copy of each input report, so a new link to the same path must not take the reply
// an earlier link still expects for its own. A link that ends while a reply is expected
// leaves its expiry time under its path in a process-wide table, and a new link at that
// path expects a reply until then. Time is read from `kestrin::timing::link_clock()` and
// every wait is a read with a time limit, so a simulated clock can drive it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "kestrin/timing.hpp"

namespace kestrin::link {

using ::kestrin::timing::TimePoint;
using std::chrono::milliseconds;

/// What `settle` came to.
enum class Settled {
  /// In step: the write may go out.
  InStep,
  /// The expected reply neither came nor expired within the caller's limit: nothing may be
  /// written now.
  NotInStep,
  /// The transport failed (its error is the caller's).
  Failed,
};

class Link {
public:
  /// A link to the device at `path` (empty: not known, nothing is taken over or left) whose
  /// replies come at most `lifetime` after their request.
  explicit Link(milliseconds lifetime, std::string path = {});
  ~Link();
  Link(Link&& other) noexcept;
  Link& operator=(Link&& other) noexcept;
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  milliseconds lifetime() const noexcept { return lifetime_; }
  void set_lifetime(milliseconds lifetime) noexcept { lifetime_ = lifetime; }
  const std::string& path() const noexcept { return path_; }

  /// A report that the device answers was written now: its reply is expected until one
  /// lifetime from now.
  void wrote();
  /// The expected reply came, whole or its first report: nothing is expected. `whole`:
  /// nothing of it is left to come, so nothing needs draining.
  void answered(bool whole = true) noexcept;
  /// The transport failed: the device has gone, and nothing more comes from it (a device
  /// plugged in again is another one). Nothing is expected, and nothing is left under the
  /// path when the link ends.
  void gone() noexcept;
  /// What came is not the reply expected (its id rules it out): that reply stays expected
  /// until `expires`, when its request's reply expires, and what came is drained.
  void not_answered(TimePoint expires) noexcept;
  /// True while a reply is expected and has not expired.
  bool expected() const;
  /// The time left until the expected reply expires; 0 when none is expected.
  milliseconds left() const;
  /// When the expected reply expires (meaningless unless `expected()`).
  TimePoint expires() const noexcept { return expires_; }

  /// Brings the link in step before a write. `read(ms)` reads one input report waiting at
  /// most `ms` and answers a `Result` of its count (0: none came); `drain()` discards what
  /// the transport has queued. An expected reply is awaited until it expires, or for
  /// `limit` where that ends first; one that comes is discarded. A read error is passed to
  /// `failed(error)` and gives Failed.
  template <typename Read, typename Drain, typename OnFail>
  Settled settle(milliseconds limit, Read read, Drain drain, OnFail failed) {
    if (expecting_) {
      // One read until the expiry, or until the caller's limit where that comes first:
      // nothing by the expiry means nothing will come.
      const milliseconds until = left();
      const bool capped = until > limit;
      auto n = read(capped ? limit : until);
      if (!n) {
        gone();
        failed(std::move(n).error());
        return Settled::Failed;
      }
      if (*n > 0) {
        answered(false);
      } else if (capped) {
        return Settled::NotInStep;
      } else {
        expire();
      }
    }
    if (stale_) {
      drain();
      stale_ = false;
    }
    return Settled::InStep;
  }

private:
  void expire() noexcept;
  void leave() noexcept;

  milliseconds lifetime_;
  std::string path_;
  bool expecting_ = false;
  // Reports that are none of the next request's may be queued.
  bool stale_ = false;
  TimePoint expires_{};
  // The clock `expires_` is a time of.
  const ::kestrin::timing::Clock* clock_ = nullptr;
};

/// Forgets every expiry left by links that ended (a test that starts a new bus calls it).
void forget_left_links();

}  // namespace kestrin::link
