/*
 * Exercises the in-memory transport: queued input comes back through reads, writes are recorded,
 * and failures or automatic replies can be planned. Packets are split into reports and written one
 * at a time, so the tests can count and inspect single writes. A failure has to be planned before
 * the call it is meant to hit.
 */
#include "support/memory_device.hpp"

#include <gtest/gtest.h>

#include <array>

#include "kestrin/packet.hpp"

namespace {

using kestrin::error::Error;
using support::MemoryDevice;
using Op = MemoryDevice::Op;

// Sends a packet through any transport the way drivers do: report by report.
template <kestrin::device::DeviceLike D>
kestrin::Result<void, Error> send(D& dev, kestrin::packet::Packet p) {
  // The first failed write ends the loop with its error, so the reports after it are not sent.
  auto builder = kestrin::packet::Packet::build_packets(std::move(p));
  while (auto report = builder.next()) {
    auto r = dev.write(*report);
    if (!r) return kestrin::Err(r.error());
  }
  return kestrin::Ok{};
}

static_assert(kestrin::device::DeviceLike<MemoryDevice>);

TEST(MemoryDevice, QueuedInputAndRecordedOutput) {
  MemoryDevice dev;
  kestrin::device::Device& d = dev;
  dev.push_input({0x01, 0x00, 0x00});
  dev.push_input({0x03, 0x00, 0x00, 0x09});

  std::array<std::uint8_t, 64> buf{};
  auto n = d.read(buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 3u);
  EXPECT_EQ(buf[0], 0x01);
  std::array<std::uint8_t, 2> small{};
  n = d.read_timeout(small, 1000);
  ASSERT_TRUE(n);
  // The 4-byte report is cut to the 2-byte buffer and its rest is dropped, which is why the next
  // read_timeout finds an empty queue.
  EXPECT_EQ(*n, 2u);
  EXPECT_EQ(small[0], 0x03);

  // Empty queue: read_timeout reports 0 and leaves the buffer, read fails instead of blocking.
  buf.fill(0x77);
  n = d.read_timeout(buf, 1000);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0u);
  EXPECT_EQ(buf[0], 0x77);
  n = d.read(buf);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error(), Error::disconnect());

  ASSERT_TRUE(send(dev, kestrin::packet::Packet{0x66, std::vector<std::uint8_t>(100, 1)}));
  // 100 payload bytes and a 3-byte header make 103: the first report carries 64, the second the
  // other 39 behind its 0xFE marker.
  ASSERT_EQ(dev.outputs().size(), 2u);
  EXPECT_EQ(dev.outputs()[0].size(), 65u);
  EXPECT_EQ(dev.outputs()[1][1], 0xFE);
  EXPECT_EQ(dev.calls(Op::Write), 2u);
  EXPECT_EQ(dev.calls(Op::Read), 2u);
  EXPECT_EQ(dev.calls(Op::ReadTimeout), 2u);
}

TEST(MemoryDevice, InjectedFailures) {
  MemoryDevice dev;
  // The number picks the call that fails, here the second write; with no error given, it fails as
  // a disconnect.
  dev.fail_on(Op::Write, 2);
  dev.fail_on(Op::Read, 1, Error::other("boom"));
  dev.fail_on(Op::ClearBuffer, 1);
  dev.push_input({0x01});

  const auto sent = send(dev, kestrin::packet::Packet{0x66, std::vector<std::uint8_t>(100, 1)});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), Error::disconnect());
  EXPECT_EQ(dev.outputs().size(), 1u) << "the failed write is not recorded";

  std::array<std::uint8_t, 64> buf{};
  auto r = dev.read(buf);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::other("boom"));
  EXPECT_EQ(dev.pending_input(), 1u) << "a failed read consumes nothing";

  // The planned failure hits the first clear only and leaves the queue as it was; the second clear
  // empties it.
  EXPECT_FALSE(dev.clear_buffer());
  EXPECT_EQ(dev.pending_input(), 1u);
  EXPECT_TRUE(dev.clear_buffer());
  EXPECT_EQ(dev.pending_input(), 0u);
}

TEST(MemoryDevice, ResponderAnswersWrites) {
  MemoryDevice dev;
  dev.set_responder([](std::span<const std::uint8_t> written, MemoryDevice& d) {
    d.push_input({written[1], 0x00, 0x00});  // echo the id back
  });
  ASSERT_TRUE(send(dev, kestrin::packet::Packet{3, {}}));
  std::array<std::uint8_t, 64> buf{};
  ASSERT_TRUE(dev.read(buf));
  EXPECT_EQ(buf[0], 3);
}

}  // namespace
