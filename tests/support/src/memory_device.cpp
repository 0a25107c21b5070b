/*
 * Plays back queued input reports and records what is written. The four transport calls go through
 * enter(), which counts them and may return an injected error before a report is recorded or
 * consumed. All devices share one manual clock and a count of its users, guarded by a mutex: the
 * first user may install the clock and the last one removes it.
 */
#include "support/memory_device.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace support {

namespace {
std::mutex g_clock_mutex;
std::size_t g_clock_users = 0;
bool g_clock_installed = false;
}  // namespace

ManualClock& memory_clock() {
  static ManualClock clock;
  return clock;
}

MemoryDevice::ClockUser::ClockUser() {
  std::lock_guard lock(g_clock_mutex);
  // A clock a test has set earlier fails the comparison and stays; the user is counted all the
  // same.
  if (g_clock_users++ == 0 && &kestrin::timing::link_clock() == &kestrin::timing::steady_clock()) {
    kestrin::timing::set_link_clock(&memory_clock());
    g_clock_installed = true;
  }
}

// A copy runs the destructor too, so it has to count itself as a user.
MemoryDevice::ClockUser::ClockUser(const ClockUser&) : ClockUser() {}

MemoryDevice::ClockUser::~ClockUser() {
  std::lock_guard lock(g_clock_mutex);
  if (--g_clock_users == 0 && g_clock_installed) {
    // A clock that a test has set in the meantime is left in place.
    if (&kestrin::timing::link_clock() == &memory_clock()) kestrin::timing::set_link_clock(nullptr);
    g_clock_installed = false;
  }
}

using kestrin::Err;
using kestrin::Result;
using kestrin::error::Error;

void MemoryDevice::push_input(Bytes report) { input_.push_back(std::move(report)); }

void MemoryDevice::fail_on(Op op, std::size_t nth, Error error) { faults_.push_back(Fault{op, nth, std::move(error)}); }

const Error* MemoryDevice::enter(Op op) {
  // Incremented before the comparison, so nth = 1 matches the first call.
  const std::size_t n = ++calls_[static_cast<std::size_t>(op)];
  for (const auto& f : faults_) {
    if (f.op == op && f.nth == n) return &f.error;
  }
  return nullptr;
}

std::size_t MemoryDevice::take_input(std::span<std::uint8_t> buf) {
  const Bytes report = std::move(input_.front());
  input_.pop_front();
  // The report is already off the queue, so a tail that does not fit is lost: 64 bytes read into 8
  // return 8 and drop 56.
  const std::size_t n = std::min(report.size(), buf.size());
  std::copy_n(report.begin(), n, buf.begin());
  return n;
}

Result<std::size_t, Error> MemoryDevice::write(std::span<const std::uint8_t> data) {
  if (const Error* e = enter(Op::Write)) return Err(*e);
  outputs_.emplace_back(data.begin(), data.end());
  if (responder_) {
    const Bytes written = outputs_.back();  // the responder may write again
    responder_(written, *this);
  }
  return data.size();
}

Result<std::size_t, Error> MemoryDevice::read(std::span<std::uint8_t> buf) {
  if (const Error* e = enter(Op::Read)) return Err(*e);
  // A real read would wait for ever; a test that reads past its queue fails instead.
  if (input_.empty()) return Err(Error::disconnect());
  return take_input(buf);
}

Result<std::size_t, Error> MemoryDevice::read_timeout(std::span<std::uint8_t> buf, std::int32_t timeout_ms) {
  read_limits_.push_back(timeout_ms);
  if (const Error* e = enter(Op::ReadTimeout)) return Err(*e);
  if (input_.empty()) {
    // The whole wait passed without a report.
    if (&kestrin::timing::link_clock() == &memory_clock())
      memory_clock().advance(std::chrono::milliseconds(timeout_ms));
    return std::size_t{0};
  }
  return take_input(buf);
}

Result<void, Error> MemoryDevice::clear_buffer() {
  if (const Error* e = enter(Op::ClearBuffer)) return Err(*e);
  input_.clear();
  return kestrin::Ok{};
}

}  // namespace support
