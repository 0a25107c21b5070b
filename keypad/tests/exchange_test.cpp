// The keypad packet exchange, through the 4-key driver's write, read and ping, against the
// simulated keypad and the in-memory transport.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kestrin/log.hpp"
#include "kestrin4k/kestrin.hpp"
#include "sim/testbed.hpp"
#include "support/test_clock.hpp"
#include "support/memory_device.hpp"
#include "keypad_test_helpers.hpp"

namespace {

using kestrin::error::ErrorKind;
using kestrin::packet::Packet;
using kestrin4k::kestrin::Kestrin;
using keypad::exchange::Timing;
using keypad_test::kFast;
using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

sim::OutputReport report(std::initializer_list<std::uint8_t> head) {
  sim::OutputReport r{};
  std::copy(head.begin(), head.end(), r.begin());
  return r;
}

Bytes counting(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return b;
}

struct Exchange4k : ::testing::Test {
  sim::Testbed bed{sim::KeypadKind::FourKey};
  support::SimulatedTime<sim::Bus> time{bed.bus};
  Kestrin<sim::HandleDevice> k{bed.open(), kFast};
};

TEST_F(Exchange4k, PingWritesOneReportAndIsAnsweredByPing) {
  auto r = k.ping();
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r);
  EXPECT_THAT(bed.wire(), ::testing::ElementsAre(report({0x00, 0x03, 0x00, 0x00})));
}

TEST_F(Exchange4k, PingAnswers) {
  struct Case {
    const char* what;
    std::optional<std::uint8_t> reply_id;  // none: silent
    bool expect;
    std::optional<ErrorKind> error;
  };
  const Case cases[] = {
      {"ping", 3, true, {}},
      {"ok instead of ping", 1, false, {}},
      {"silent", {}, false, {}},
      {"no packet id", 4, false, ErrorKind::InvalidPacket},
      {"no packet id 200", 200, false, ErrorKind::InvalidPacket},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::Testbed t(sim::KeypadKind::FourKey);
    Kestrin<sim::HandleDevice> d(t.open(), kFast);
    if (c.reply_id) {
      t.fw->set_reply(3, {*c.reply_id, {}});
    } else {
      t.bus.set_faults(t.id, sim::DeviceFaults::silence());
    }
    auto r = d.ping();
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind(), *c.error);
    } else {
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, c.expect);
    }
  }
}

TEST_F(Exchange4k, SeventyByteReplyTakesOneAcknowledgement) {
  const Bytes payload = counting(70);
  bed.fw->set_reply(8, {1, payload});
  ASSERT_TRUE(k.write(Packet{8, {}}));
  auto reply = k.read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->id, 1);
  EXPECT_EQ(reply->data, payload);
  EXPECT_THAT(bed.wire(),
              ::testing::ElementsAre(report({0x00, 0x08, 0x00, 0x00}), report({0x00, 0x01, 0x00, 0x01, 0x01})));
}

TEST_F(Exchange4k, ReplyLengthsAndAcknowledgements) {
  struct Case {
    std::size_t length;
    std::vector<std::uint8_t> seqs;  // sequence numbers of the acknowledgements
  };
  const Case cases[] = {{0, {}}, {1, {}}, {61, {}}, {62, {1}}, {125, {1}}, {126, {1, 2}}, {200, {1, 2, 3}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    bed.bus.clear_wire_log(bed.id);
    const Bytes payload = counting(c.length);
    bed.fw->set_reply(100, {0x02, payload});  // any id: Bad carries the payload too
    ASSERT_TRUE(k.write(Packet{100, {}}));
    auto reply = k.read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->id, 2);
    EXPECT_EQ(reply->data, payload);
    std::vector<sim::OutputReport> expected{report({0x00, 100, 0x00, 0x00})};
    for (auto s : c.seqs) expected.push_back(report({0x00, 0x02, 0x00, 0x01, s}));
    EXPECT_EQ(bed.wire(), expected);
  }
}

TEST_F(Exchange4k, EmptyReplyIgnoresTheRestOfTheReport) {
  support::MemoryDevice dev;
  Bytes first(64, 0xAB);
  first[0] = 1;
  first[1] = 0;
  first[2] = 0;
  dev.push_input(first);
  Kestrin<support::MemoryDevice> m(std::move(dev), kFast);
  auto reply = m.read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, (Packet{1, {}}));
}

TEST_F(Exchange4k, SequenceNumberWrapsAfter255) {
  // 258 reports: 257 acknowledgements, the 256th of them numbered 0.
  const std::size_t length = 61 + 64 * 257;
  bed.fw->set_reply(100, {1, counting(length)});
  ASSERT_TRUE(k.write(Packet{100, {}}));
  auto reply = k.read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->data, counting(length));
  const auto wire = bed.wire();
  ASSERT_EQ(wire.size(), 258u);
  EXPECT_EQ(wire[255][4], 255);
  EXPECT_EQ(wire[256], report({0x00, 0x01, 0x00, 0x01, 0x00}));
  EXPECT_EQ(wire[257][4], 1);
}

TEST_F(Exchange4k, IdByteThatIsNoPacketIdIsInvalidAndNothingFollows) {
  for (std::uint8_t bad : {4, 17, 99, 110, 200, 255}) {
    SCOPED_TRACE(int{bad});
    // In step again after the case before, once its request's own reply has expired: a
    // report that is no reply leaves that one expected.
    bed.bus.advance(kFast.reply_lifetime());
    ASSERT_TRUE(k.ping());
    bed.bus.clear_wire_log(bed.id);
    bed.fw->set_reply(8, {bad, counting(100)});
    ASSERT_TRUE(k.write(Packet{8, {}}));
    auto reply = k.read();
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind(), ErrorKind::InvalidPacket);
    EXPECT_EQ(bed.wire().size(), 1u);  // the request, no acknowledgement
  }
}

TEST_F(Exchange4k, AllZeroReportIsAnUnexpectedNullReply) {
  bed.fw->set_reply(15, {0, {}});
  ::testing::internal::CaptureStderr();
  auto r = k.reset_device();
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::UnexceptedResponse);
  EXPECT_EQ(r.error().to_string(), "unexcepted_response, packet_id: 0");
  EXPECT_THAT(err, ::testing::HasSubstr("] packet.id = 0\n"));
}

TEST(Exchange4kWrite, HundredBytePayloadTakesTwoReportsAndStopsAtAFailedWrite) {
  const Bytes payload = counting(100);
  {
    support::MemoryDevice dev;
    Kestrin<support::MemoryDevice> m(std::move(dev), kFast);
    ASSERT_TRUE(m.write(Packet{102, payload}));
    const auto& out = m.device.outputs();
    ASSERT_EQ(out.size(), 2u);
    Bytes first(65, 0), second(65, 0);
    first[1] = 0x66, first[2] = 0x00, first[3] = 0x64;
    std::copy(payload.begin(), payload.begin() + 61, first.begin() + 4);
    second[1] = 0xFE;
    std::copy(payload.begin() + 61, payload.end(), second.begin() + 2);
    EXPECT_EQ(out[0], first);
    EXPECT_EQ(out[1], second);
  }
  const Timing paused{milliseconds(200), keypad::exchange::kReplyLimit, keypad::exchange::kPingLimit};
  {
    // One pause after the first report, none after the failed second (recorded by the
    // pause hook, so that the count does not hang on the machine's speed).
    support::MemoryDevice dev;
    dev.fail_on(support::MemoryDevice::Op::Write, 2);
    Kestrin<support::MemoryDevice> m(std::move(dev), paused);
    std::vector<std::size_t> pauses;  // the reports written before each pause
    m.set_pause([&] { pauses.push_back(m.device.outputs().size()); });
    auto r = m.write(Packet{102, payload});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::Disconnect);
    EXPECT_EQ(m.device.outputs().size(), 1u);
    EXPECT_EQ(pauses, std::vector<std::size_t>{1});
  }
  {
    // Without the hook that pause is the timing's 200 ms.
    support::MemoryDevice dev;
    dev.fail_on(support::MemoryDevice::Op::Write, 2);
    Kestrin<support::MemoryDevice> m(std::move(dev), paused);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_FALSE(m.write(Packet{102, payload}));
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(200));
  }
}

TEST(Exchange4kWrite, PayloadOverTheLengthFieldFailsBeforeAnythingIsWritten) {
  support::MemoryDevice dev;
  Kestrin<support::MemoryDevice> m(std::move(dev), kFast);
  auto r = m.write(Packet{102, Bytes(65536, 1)});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::InvalidPacket);
  EXPECT_TRUE(m.device.outputs().empty());
  // 65,535 bytes still fit.
  EXPECT_TRUE(m.write(Packet{102, Bytes(65535, 1)}));
}

TEST_F(Exchange4k, SilentDeviceFailsWithinTheLimitAndTheLateReplyIsDrained) {
  // The reply comes after 500 s of device time, a hundred times the 5 s limit (in simulated
  // time): the read gives up at its limit. A reply that late breaks the links' one
  // assumption, but one that has come by the next request is still discarded before it.
  bed.bus.set_faults(bed.id, sim::DeviceFaults::delayed(milliseconds(500000)));
  bed.fw->set_reply(8, {1, {'l', 'a', 't', 'e'}});
  const auto start = bed.bus.clock().now();
  auto r = k.get_device_name();
  const auto took = bed.bus.clock().now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Disconnect);
  EXPECT_EQ(took, kFast.reply_limit);
  EXPECT_FALSE(k.name.has_value());

  bed.bus.set_faults(bed.id, {});
  bed.bus.advance(milliseconds(500000));  // the late reply arrives meanwhile
  bed.fw->set_reply(8, {1, {'o', 'w', 'n'}});
  ASSERT_TRUE(k.get_device_name());
  EXPECT_EQ(k.name, "own");
}

TEST_F(Exchange4k, ContinuationThatNeverComesIsDisconnect) {
  bed.fw->set_faults(sim::ReplyFaults::overstated(100));
  auto r = k.get_firmware_version();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Disconnect);
  bed.fw->set_faults({});
  ASSERT_TRUE(k.get_firmware_version());
  EXPECT_EQ(k.version, "0.1.1");
}

TEST(Exchange4kPing, ReplyStatingTheLargestLengthCostsAboutOnePingWait) {
  {
    // The reads and their limits: the first report, then one ping wait for the second,
    // which does not come.
    support::MemoryDevice dev;
    Bytes first(64, 0);
    first[0] = 3, first[1] = 0xFF, first[2] = 0xFF;
    dev.push_input(first);
    Kestrin<support::MemoryDevice> m(std::move(dev), kFast);
    auto r = m.ping();
    ASSERT_TRUE(r);
    EXPECT_TRUE(*r);
    EXPECT_EQ(m.device.read_limits(), (std::vector<std::int32_t>{1000, 1000}));
  }
  sim::Testbed bed(sim::KeypadKind::FourKey, {}, {}, 0.05);  // the 1000 ms wait takes 50 ms
  Kestrin<sim::HandleDevice> k(bed.open(), kFast);
  bed.fw->set_faults(sim::ReplyFaults::overstated(65535, 3));
  const auto start = std::chrono::steady_clock::now();
  auto r = k.ping();
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r);
  // A wait for each of the 1,040 reports the length states would take 52 s.
  EXPECT_LT(took, milliseconds(5000));
  // The next request is answered by its own reply.
  ASSERT_TRUE(k.get_device_name());
  EXPECT_EQ(k.name, "Kestrin");
}

TEST(Exchange4kPing, SilentDeviceIsFalseAfterOnePingWait) {
  {
    // One read, limited by the ping wait (not the reply limit).
    support::MemoryDevice dev;
    Kestrin<support::MemoryDevice> m(std::move(dev), kFast);
    auto r = m.ping();
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    EXPECT_EQ(m.device.read_limits(), (std::vector<std::int32_t>{1000}));
  }
  // The 1 s ping wait at a fifth of real time: the silent keypad answers after one wait of
  // 200 ms; the upper bound leaves room for a loaded machine.
  sim::Testbed bed(sim::KeypadKind::FourKey, {}, {}, 0.2);
  Kestrin<sim::HandleDevice> k(bed.open(), kFast);
  bed.bus.set_faults(bed.id, sim::DeviceFaults::silence());
  const auto start = std::chrono::steady_clock::now();
  auto r = k.ping();
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_GE(took, milliseconds(190));
  EXPECT_LT(took, milliseconds(5000));
}

struct LogCapture {
  kestrin::log::CaptureSink sink;
  kestrin::log::LevelFilter before = kestrin::log::level_filter();
  explicit LogCapture(kestrin::log::LevelFilter f) {
    kestrin::log::set_sinks({sink.sink()});
    kestrin::log::set_level_filter(f);
  }
  ~LogCapture() {
    kestrin::log::set_level_filter(before);
    kestrin::log::set_sinks({});
  }
};

TEST_F(Exchange4k, LogLinesOfOneRequestAndItsReply) {
  LogCapture cap(kestrin::log::LevelFilter::Debug);
  ASSERT_TRUE(k.get_device_name());
  const auto lines = cap.sink.lines();
  ASSERT_EQ(lines.size(), 5u);
  for (const auto& l : lines) {
    EXPECT_EQ(l.level, kestrin::log::Level::Debug);
    EXPECT_EQ(l.target, "kestrin4k::kestrin");
  }
  EXPECT_EQ(lines[0].text, "发送：Packet { id: 8, data: [] }");
  EXPECT_EQ(lines[1].text, "总数据大小：0");
  EXPECT_THAT(lines[2].text, ::testing::StartsWith("raw：Length: 65 (0x41) bytes\n0000:   00 08 00 00"));
  EXPECT_THAT(lines[3].text, ::testing::StartsWith("收到数据包: Length: 64 (0x40) bytes\n0000:   01 00 07 4b"));
  EXPECT_THAT(lines[4].text, ::testing::StartsWith("返回包: Ok\n内容: Length: 7 (0x7) bytes\n"));
  EXPECT_THAT(lines[4].text, ::testing::HasSubstr("Kestrin"));
}

TEST_F(Exchange4k, NoLogLinesBelowDebug) {
  LogCapture cap(kestrin::log::LevelFilter::Info);
  ASSERT_TRUE(k.get_device_name());
  k.keyboard = kestrin4k::cbor::Keyboard::defaults();
  ASSERT_TRUE(k.set_key_config());
  EXPECT_TRUE(cap.sink.lines().empty());
}

}  // namespace
