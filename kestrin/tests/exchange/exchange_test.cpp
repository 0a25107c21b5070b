// The packet exchange every device family shares: what the family data changes (log lines,
// diagnostics) and what it never changes (the bytes on the wire, the rule of time that keeps
// every answer its own request's, the pause after each report). Time is the memory clock,
// which a read that finds nothing moves by its limit (support/memory_device.hpp).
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
    EXPECT_FALSE(ex.link().expected());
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

TEST(SharedExchange, ARequestWhoseReplyWasNotReadWholeKeepsItExpectedThenDrainsBeforeTheNext) {
  struct Case {
    const char* name;
    void (*setup)(MemoryDevice&);
    // A transport that failed has lost its device: nothing is expected from it.
    bool expected = true;
  };
  const Case cases[] = {
      {"write fails", [](MemoryDevice& d) { d.fail_on(MemoryDevice::Op::Write, 1); }, false},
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
    EXPECT_EQ(ex.link().expected(), c.expected);
    EXPECT_EQ(dev.calls(MemoryDevice::Op::ClearBuffer), 0u);
    // Once the reply has expired the next request drains what may be queued and goes out.
    support::memory_clock().advance(ex.timing().reply_lifetime());
    const std::size_t written = dev.outputs().size();
    (void)ex.request(dev, Packet{100, {}});
    EXPECT_EQ(dev.calls(MemoryDevice::Op::ClearBuffer), 1u);
    EXPECT_EQ(dev.outputs().size(), written + 1);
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

TEST(SharedExchange, ALateReplyIsWaitedForAndDiscardedBeforeTheNextRequest) {
  struct Case {
    const char* name;
    bool late_reply_comes;
  };
  for (const Case c : {Case{"the late reply comes", true}, Case{"it never comes", false}}) {
    SCOPED_TRACE(c.name);
    MemoryDevice dev;
    Exchange ex("test::exchange", kQuiet, no_pause());
    ASSERT_FALSE(ex.request(dev, Packet{100, {}}));  // no reply within the limit
    // The late reply is on its way while the next request waits; the request's own reply
    // comes once it is written.
    if (c.late_reply_comes) dev.push_input(reply(1, {0xAA}));
    dev.set_responder([](std::span<const std::uint8_t> w, MemoryDevice& d) {
      if (w[1] == 100) d.push_input(reply(1, {7}));
    });
    auto own = ex.request(dev, Packet{100, {}});
    ASSERT_TRUE(own) << own.error().to_string();
    EXPECT_EQ(own->data, Bytes{7});
    EXPECT_FALSE(ex.link().expected());
    // No Ping, nothing but the two requests.
    EXPECT_EQ(dev.outputs(), (std::vector<Bytes>{request_report(100), request_report(100)}));
    EXPECT_EQ(dev.calls(MemoryDevice::Op::ClearBuffer), 1u);
    // The cut-short read, the wait for its reply (what was left of its lifetime), the
    // request's own: none longer than the reply limit.
    EXPECT_EQ(dev.read_limits(), (std::vector<std::int32_t>{5000, 5000, 5000}));
    // An exchange that was not cut short is followed by no wait.
    ASSERT_TRUE(ex.request(dev, Packet{100, {}}));
    EXPECT_EQ(dev.outputs().size(), 3u);
    EXPECT_EQ(dev.read_limits().size(), 4u);
  }
}

TEST(SharedExchange, ARequestWaitsNoLongerThanItsLimitForAnExpectedReply) {
  // A ping gives up after its own limit (1 s), so its answer stays expected for longer than
  // the next request's limit: that request waits its limit for it and goes out only when
  // the answer comes within it.
  struct Case {
    const char* name;
    bool answer_queued;
  };
  for (const Case c : {Case{"the answer has not come", false}, Case{"the answer has come", true}}) {
    SCOPED_TRACE(c.name);
    MemoryDevice dev;
    Exchange ex("test::exchange", kQuiet, no_pause());
    auto pong = ex.ping(dev);
    ASSERT_TRUE(pong);
    EXPECT_FALSE(*pong);
    ASSERT_TRUE(ex.link().expected());
    EXPECT_GT(ex.link().left(), ex.timing().reply_limit);
    if (c.answer_queued) dev.push_input(reply(3));
    dev.set_responder([](std::span<const std::uint8_t> w, MemoryDevice& d) {
      if (w[1] == 100) d.push_input(reply(1, {7}));
    });
    auto r = ex.request(dev, Packet{100, {}});
    EXPECT_EQ(dev.read_limits()[1], 5000);  // its own limit, not the rest of the lifetime
    if (c.answer_queued) {
      ASSERT_TRUE(r) << r.error().to_string();
      EXPECT_EQ(r->data, Bytes{7});
      EXPECT_EQ(dev.outputs(), (std::vector<Bytes>{request_report(3), request_report(100)}));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind(), kestrin::error::ErrorKind::Disconnect);
      EXPECT_EQ(dev.outputs(), (std::vector<Bytes>{request_report(3)}));
      EXPECT_TRUE(ex.link().expected());
      EXPECT_EQ(dev.calls(MemoryDevice::Op::ClearBuffer), 0u);  // nothing of its own is lost
    }
  }
}

TEST(SharedExchange, AnAnswerWhoseIdItsRequestRulesOutLeavesItsOwnReplyExpected) {
  // An answer that came later than a device may answer: a Ping's answer for a request, a
  // configuration's for a ping. It is returned as it came; the request's own reply is still
  // to come, and the next request waits for it and discards it.
  struct Case {
    const char* name;
    bool ping;
  };
  for (const Case c : {Case{"a request gets a Ping's answer", false}, Case{"a ping gets a reply of 100", true}}) {
    SCOPED_TRACE(c.name);
    MemoryDevice dev;
    Exchange ex("test::exchange", kQuiet, no_pause());
    if (c.ping) {
      dev.push_input(reply(100, {1}));
      auto pong = ex.ping(dev);
      ASSERT_TRUE(pong);
      EXPECT_FALSE(*pong);
    } else {
      dev.push_input(reply(3));
      auto r = ex.request(dev, Packet{100, {}});
      ASSERT_TRUE(r);
      EXPECT_EQ(r->id, 3);
    }
    EXPECT_TRUE(ex.link().expected());
    // Its own reply, then the next request's.
    support::memory_clock().advance(ex.timing().reply_limit);
    dev.push_input(reply(1, {0xAA}));
    dev.set_responder([](std::span<const std::uint8_t> w, MemoryDevice& d) {
      if (w[1] == 100) d.push_input(reply(1, {9}));
    });
    auto own = ex.request(dev, Packet{100, {}});
    ASSERT_TRUE(own) << own.error().to_string();
    EXPECT_EQ(own->data, Bytes{9});
  }
}

TEST(SharedExchange, ANewLinkAtThePathWaitsOutWhatAnEndedOneExpected) {
  MemoryDevice dev;
  kestrin::timing::TimePoint expires;
  {
    Exchange ex("test::exchange", kQuiet, no_pause(), "dev/a");
    ASSERT_FALSE(ex.request(dev, Packet{100, {}}));
    expires = ex.link().expires();
  }
  Exchange same("test::exchange", kQuiet, no_pause(), "dev/a");
  Exchange other("test::exchange", kQuiet, no_pause(), "dev/b");
  EXPECT_TRUE(same.link().expected());
  EXPECT_EQ(same.link().expires(), expires);
  EXPECT_FALSE(other.link().expected());
  // The new link's first request waits for that reply (it comes) and discards it.
  dev.push_input(reply(1, {0xAA}));
  dev.set_responder([](std::span<const std::uint8_t> w, MemoryDevice& d) {
    if (w[1] == 100) d.push_input(reply(1, {9}));
  });
  auto own = same.request(dev, Packet{100, {}});
  ASSERT_TRUE(own) << own.error().to_string();
  EXPECT_EQ(own->data, Bytes{9});
  // Once it has expired, a link at that path expects nothing.
  {
    Exchange ex("test::exchange", kQuiet, no_pause(), "dev/c");
    dev.set_responder(nullptr);
    ASSERT_FALSE(ex.request(dev, Packet{100, {}}));
  }
  support::memory_clock().advance(no_pause().reply_lifetime());
  Exchange later("test::exchange", kQuiet, no_pause(), "dev/c");
  EXPECT_FALSE(later.link().expected());
}

}  // namespace
