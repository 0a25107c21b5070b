// The packet exchange every device family shares: what the family data changes (log lines,
// diagnostics) and what it never changes (the bytes on the wire, the drain of a request
// whose reply was not read whole, the pause after each report).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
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

}  // namespace
