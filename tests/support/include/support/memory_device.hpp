#pragma once
// support::MemoryDevice: an in-memory transport for tests.
//
// Input reports are queued by the test and handed out one per read; every output report
// written is recorded. Nothing ever blocks: `read_timeout` on an empty queue returns 0, and
// `read` on an empty queue fails with Disconnect (a test that reads more than it queued
// fails instead of hanging). A failure can be injected on the n-th call of an operation.
//
//   support::MemoryDevice dev;
//   dev.push_input({0x01, 0x00, 0x00});               // an Ok reply with empty payload
//   dev.fail_on(support::MemoryDevice::Op::Write, 2); // the second write fails
//   driver_operation(dev);
//   EXPECT_EQ(dev.outputs().size(), 1u);
//
// A responder, when set, is called after each recorded write and may queue the answer.
//
// Device links read the time (kestrin/link.hpp): while a MemoryDevice exists and no test
// has set a clock of its own, every link reads `memory_clock()`, which moves only when a
// `read_timeout` finds nothing: that read stands for a wait of its whole limit.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <span>
#include <vector>

#include "kestrin/device.hpp"
#include "kestrin/error.hpp"
#include "support/test_clock.hpp"

namespace support {

/// The clock that MemoryDevice reads move (see above).
ManualClock& memory_clock();

class MemoryDevice : public kestrin::device::Device {
public:
  enum class Op { Write, Read, ReadTimeout, ClearBuffer };
  using Bytes = std::vector<std::uint8_t>;
  using Responder = std::function<void(std::span<const std::uint8_t> written, MemoryDevice& dev)>;

  /// Queues one input report (any length; a read copies at most the buffer's size).
  void push_input(Bytes report);
  void push_input(std::initializer_list<std::uint8_t> report) { push_input(Bytes(report)); }
  /// Number of queued input reports.
  std::size_t pending_input() const noexcept { return input_.size(); }

  /// Every output report written so far, in order.
  const std::vector<Bytes>& outputs() const noexcept { return outputs_; }
  void clear_outputs() { outputs_.clear(); }

  /// The `nth` call (counted from 1 over the device's life) of `op` fails with `error` and
  /// has no other effect: nothing is recorded or consumed.
  void fail_on(Op op, std::size_t nth, kestrin::error::Error error = kestrin::error::Error::disconnect());

  /// How many times `op` was called, failed calls included.
  std::size_t calls(Op op) const noexcept { return calls_[static_cast<std::size_t>(op)]; }

  /// The limit of each `read_timeout` call, in order, failed calls included: how long a
  /// real transport would have waited.
  const std::vector<std::int32_t>& read_limits() const noexcept { return read_limits_; }

  /// Called after each successful write with the bytes written.
  void set_responder(Responder r) { responder_ = std::move(r); }

  kestrin::Result<std::size_t, kestrin::error::Error> write(std::span<const std::uint8_t> data) override;
  kestrin::Result<std::size_t, kestrin::error::Error> read(std::span<std::uint8_t> buf) override;
  kestrin::Result<std::size_t, kestrin::error::Error> read_timeout(std::span<std::uint8_t> buf,
                                                                   std::int32_t timeout_ms) override;
  kestrin::Result<void, kestrin::error::Error> clear_buffer() override;

private:
  // Makes memory_clock() the link clock while any MemoryDevice exists, unless a test has
  // set a clock of its own.
  struct ClockUser {
    ClockUser();
    ClockUser(const ClockUser&);
    ClockUser& operator=(const ClockUser&) = default;
    ~ClockUser();
  };
  struct Fault {
    Op op;
    std::size_t nth;
    kestrin::error::Error error;
  };
  // Counts the call and returns the injected fault for it, if any.
  const kestrin::error::Error* enter(Op op);
  std::size_t take_input(std::span<std::uint8_t> buf);

  std::deque<Bytes> input_;
  std::vector<Bytes> outputs_;
  std::vector<Fault> faults_;
  std::size_t calls_[4] = {0, 0, 0, 0};
  std::vector<std::int32_t> read_limits_;
  Responder responder_;
  ClockUser clock_user_;
};

}  // namespace support
