// The packet exchange every device family shares: what the family data changes (log lines,
// diagnostics) and what it never changes (the bytes on the wire, the drain of a request
// whose reply was not read whole, the pause after each report).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kestrin/exchange.hpp"
#include "kestrin/log.hpp"
#include "support/memory_device.hpp"

namespace {

using kestrin::exchange::Exchange;
using kestrin::exchange::Family;
using kestrin::exchange::Framing;
using kestrin::exchange::Pause;
using kestrin::packet::Packet;
using support::MemoryDevice;
using Bytes = std::vector<std::uint8_t>;

// Ids 0 to 3 and 100 are packet ids of this test family.
std::optional<std::string_view> test_ids(std::int64_t v) {
  switch (v) {
    case 0: return "Null";
    case 1: return "Ok";
    case 2: return "Bad";
    case 3: return "Ping";
    case 100: return "GetKeyConfig";
    default: return std::nullopt;
  }
}

constexpr Family kQuiet{.id_name = test_ids};
constexpr Family kChatty{
    .id_name = test_ids, .log_output_reports = true, .log_every_input_report = true, .diagnostic_id_name = true};

kestrin::timing::Timing no_pause() {
  auto t = kestrin::timing::default_timing();
  t.report_pause = std::chrono::milliseconds(0);
  return t;
}

// A 70-byte Ok reply: 61 bytes in the first report, 9 in the second.
void queue_long_reply(MemoryDevice& dev) {
  Bytes first(64, 0);
  first[0] = 1;
  first[1] = 0;
  first[2] = 70;
  for (std::size_t i = 3; i < 64; ++i) first[i] = static_cast<std::uint8_t>(i - 3);
  Bytes second(64, 0xEE);
  for (std::size_t i = 0; i < 9; ++i) second[i] = static_cast<std::uint8_t>(61 + i);
  dev.push_input(first);
  dev.push_input(second);
}

struct LogCapture {
  kestrin::log::CaptureSink sink;
  kestrin::log::LevelFilter before = kestrin::log::level_filter();
  LogCapture() {
    kestrin::log::set_sinks({sink.sink()});
    kestrin::log::set_level_filter(kestrin::log::LevelFilter::Debug);
  }
  ~LogCapture() {
    kestrin::log::set_level_filter(before);
    kestrin::log::set_sinks({});
  }
  std::vector<std::string> prefixes() const {
    std::vector<std::string> out;
    // Each line up to its first colon, the full-width one (three bytes) or the plain one.
    for (const auto& l : sink.lines()) {
      const auto wide = l.text.find("：");
      const auto plain = l.text.find(':');
      out.push_back(wide < plain ? l.text.substr(0, wide + 3) : l.text.substr(0, plain + 1));
    }
    return out;
  }
};

TEST(SharedExchange, TheFamilyChangesTheLogLinesButNotTheWire) {
  struct Case {
    const Family* family;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases{
      {&kQuiet, {"发送：", "总数据大小：", "收到数据包:", "发送：", "总数据大小：", "返回包:"}},
      {&kChatty,
       {"发送：", "总数据大小：", "raw：", "收到数据包:", "发送：", "总数据大小：", "raw：", "收到数据包:", "返回包:"}},
  };
  std::vector<std::vector<Bytes>> wires;
  for (const auto& c : cases) {
    LogCapture cap;
    MemoryDevice dev;
    queue_long_reply(dev);
    Exchange ex("test::exchange", *c.family, no_pause());
    auto reply = ex.request(dev, Packet{100, {}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->id, 1);
    ASSERT_EQ(reply->data.size(), 70u);
    for (std::size_t i = 0; i < 70; ++i) EXPECT_EQ(reply->data[i], i);
    EXPECT_FALSE(ex.needs_drain());
    EXPECT_EQ(cap.prefixes(), c.lines);
    for (const auto& l : cap.sink.lines()) EXPECT_EQ(l.target, "test::exchange");
    wires.push_back(dev.outputs());
  }
  ASSERT_EQ(wires[0].size(), 2u);  // the request and one acknowledgement
  EXPECT_EQ(wires[0], wires[1]);
  EXPECT_EQ(Bytes(wires[0][1].begin(), wires[0][1].begin() + 5), (Bytes{0x00, 0x01, 0x00, 0x01, 0x01}));
}

TEST(SharedExchange, TheFamilyDecidesHowADiagnosticNamesTheId) {
  for (const auto* family : {&kQuiet, &kChatty}) {
    Exchange ex("test::exchange", *family, no_pause());
    ::testing::internal::CaptureStderr();
    auto r = ex.require_ok(Packet{2, {0xAA}}, "refused");
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "refused");
    EXPECT_THAT(err, ::testing::HasSubstr(family == &kQuiet ? "] packet.id = 2\n" : "] packet.id = Bad\n"));
    EXPECT_THAT(err, ::testing::HasSubstr("exchange_test.cpp:"));
  }
}

TEST(SharedExchange, ARequestWhoseReplyWasNotReadWholeIsDrainedBeforeTheNext) {
  struct Case {
    const char* name;
    void (*setup)(MemoryDevice&);
  };
  const Case cases[] = {
      {"write fails", [](MemoryDevice& d) { d.fail_on(MemoryDevice::Op::Write, 1); }},
      {"no reply", [](MemoryDevice&) {}},
      {"unknown id",
       [](MemoryDevice& d) {
         d.push_input({0x63, 0x00, 0x00});
       }},
      {"continuation missing",
       [](MemoryDevice& d) {
         d.push_input({0x01, 0x00, 0x50});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDevice dev;
    c.setup(dev);
    Exchange ex("test::exchange", kQuiet, no_pause());
    EXPECT_FALSE(ex.request(dev, Packet{100, {}}));
    EXPECT_TRUE(ex.needs_drain());
    EXPECT_EQ(dev.calls(MemoryDevice::Op::ClearBuffer), 0u);
    (void)ex.request(dev, Packet{100, {}});
    EXPECT_EQ(dev.calls(MemoryDevice::Op::ClearBuffer), 1u);
  }
}

TEST(SharedExchange, ThePauseFollowsEveryReportUnlessTheRequestGoesWithout) {
  MemoryDevice dev;
  Exchange ex("test::exchange", kQuiet, no_pause());
  int pauses = 0;
  ex.set_pause([&pauses] { ++pauses; });
  ASSERT_TRUE(ex.write(dev, Packet{100, Bytes(100, 7)}));  // two reports
  EXPECT_EQ(pauses, 2);
  queue_long_reply(dev);
  ASSERT_TRUE(ex.read(dev));  // the acknowledgement pauses too
  EXPECT_EQ(pauses, 3);
  ASSERT_TRUE(ex.write(dev, Packet{100, Bytes(100, 7)}, Framing::Plain, Pause::None));
  EXPECT_EQ(pauses, 3);
}

// The first 64-byte report of a reply with `payload` (at most 61 bytes).
Bytes reply(std::uint8_t id, Bytes payload = {}) {
  Bytes r(64, 0);
  r[0] = id;
  r[2] = static_cast<std::uint8_t>(payload.size());
  std::copy(payload.begin(), payload.end(), r.begin() + 3);
  return r;
}

// The output report of a packet with an empty payload.
Bytes request_report(std::uint8_t id) {
  Bytes r(65, 0);
  r[1] = id;
  return r;
}

TEST(SharedExchange, AfterACutShortExchangeAPingBringsTheLinkBackInStep) {
  MemoryDevice dev;
  Exchange ex("test::exchange", kQuiet, no_pause());
  ASSERT_FALSE(ex.request(dev, Packet{100, {}}));  // no reply within the limit
  // The device answers in order: what it still owed, then the Ping's answer, then the
  // request's own.
  dev.set_responder([](std::span<const std::uint8_t> w, MemoryDevice& d) {
    if (w[1] == 3) {
      d.push_input(reply(1, {0xAA}));  // the late reply to the request cut short
      d.push_input(reply(0x63));       // no packet id at all
      d.push_input(reply(3));
    }
    if (w[1] == 100) d.push_input(reply(1, {7}));
  });
  auto own = ex.request(dev, Packet{100, {}});
  ASSERT_TRUE(own) << own.error().to_string();
  EXPECT_EQ(own->data, Bytes{7});
  EXPECT_FALSE(ex.needs_drain());
  EXPECT_EQ(dev.outputs(), (std::vector<Bytes>{request_report(100), request_report(3), request_report(100)}));
  EXPECT_EQ(dev.calls(MemoryDevice::Op::ClearBuffer), 1u);
  // Every read waited at most the reply limit: the cut-short one, three while in step
  // again, the request's own.
  const auto limits = dev.read_limits();
  ASSERT_EQ(limits.size(), 5u);
  for (const auto limit : limits) {
    EXPECT_GT(limit, 0);
    EXPECT_LE(limit, 5000);
  }
  // An exchange that was not cut short is followed by no Ping.
  ASSERT_TRUE(ex.request(dev, Packet{100, {}}));
  EXPECT_EQ(dev.outputs().size(), 4u);
  EXPECT_EQ(dev.outputs().back(), request_report(100));
}

TEST(SharedExchange, ALinkThatDoesNotComeBackInStepFailsTheRequestUnsent) {
  struct Case {
    const char* name;
    MemoryDevice::Responder responder;
    std::size_t failed_write = 0;  // the n-th write fails; 0: none
    std::vector<Bytes> wire;
  };
  const auto late_only = [](std::span<const std::uint8_t> w, MemoryDevice& d) {
    if (w[1] == 3) d.push_input(reply(1));
  };
  const std::vector<Case> cases{
      {"the Ping is not answered", nullptr, 0, {request_report(100), request_report(3)}},
      {"only the late reply comes", late_only, 0, {request_report(100), request_report(3)}},
      {"the Ping cannot be written", nullptr, 2, {request_report(100)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDevice dev;
    Exchange ex("test::exchange", kQuiet, no_pause());
    ASSERT_FALSE(ex.request(dev, Packet{100, {}}));
    dev.set_responder(c.responder);
    if (c.failed_write) dev.fail_on(MemoryDevice::Op::Write, c.failed_write);
    auto r = ex.request(dev, Packet{100, {}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), kestrin::error::ErrorKind::Disconnect);
    EXPECT_EQ(dev.outputs(), c.wire);
    EXPECT_TRUE(ex.needs_drain());
  }
}

TEST(SharedExchange, EveryPingLeftUnansweredIsAnsweredBeforeTheLinkIsInStep) {
  // A Ping whose answer did not come may still be answered; the link is in step only at
  // the answer to the last Ping, which the answers to the earlier ones precede. Queued
  // answers to earlier Pings are counted, so nothing is drained unseen.
  struct Case {
    const char* name;
    void (*unanswered)(Exchange&, MemoryDevice&);
  };
  const Case cases[] = {
      {"a Ping that brought the link back timed out",
       [](Exchange& ex, MemoryDevice& dev) {
         ASSERT_FALSE(ex.request(dev, Packet{100, {}}));
         ASSERT_FALSE(ex.request(dev, Packet{100, {}}));
       }},
      {"a ping timed out",
       [](Exchange& ex, MemoryDevice& dev) {
         auto pong = ex.ping(dev);
         ASSERT_TRUE(pong);
         EXPECT_FALSE(*pong);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDevice dev;
    Exchange ex("test::exchange", kQuiet, no_pause());
    c.unanswered(ex, dev);
    const std::size_t drains = dev.calls(MemoryDevice::Op::ClearBuffer);
    bool owed = true;
    dev.set_responder([&owed](std::span<const std::uint8_t> w, MemoryDevice& d) {
      if (w[1] == 3) {
        if (std::exchange(owed, false)) d.push_input(reply(3));  // the earlier Ping's answer
        d.push_input(reply(3));
      }
      if (w[1] == 100) d.push_input(reply(1, {9}));
    });
    auto own = ex.request(dev, Packet{100, {}});
    ASSERT_TRUE(own) << own.error().to_string();
    EXPECT_EQ(own->id, 1);
    EXPECT_EQ(own->data, Bytes{9});
    EXPECT_EQ(dev.calls(MemoryDevice::Op::ClearBuffer), drains);
  }
}

}  // namespace
