// The keyboard link: packet ids, framing of requests, reading replies with their
// acknowledgements, the ping, time limits and draining after an exchange that ended early.

#include <gtest/gtest.h>

#include <string>

#include "helpers.hpp"
#include "kestrin/log.hpp"
#include "tallowmir/packet_id.hpp"

namespace {

using namespace tallowmir_test;
using kestrin::error::ErrorKind;
using support::MemoryDevice;
using tallowmir::packet_id::PacketID;

TEST(PacketIdTest, FromI64KnowsExactlyTheTable) {
  const std::vector<std::pair<std::int64_t, std::string_view>> known{{0, "Null"},
                                                                     {1, "Ok"},
                                                                     {2, "Bad"},
                                                                     {3, "Ping"},
                                                                     {5, "SetConfig"},
                                                                     {6, "GetConfig"},
                                                                     {7, "GetFirmwareVersion"},
                                                                     {8, "GetDeviceName"},
                                                                     {9, "CalibrationKey"},
                                                                     {10, "EraseFirmware"},
                                                                     {11, "Debug"},
                                                                     {12, "AutoConfig"},
                                                                     {13, "SetMiddlePoint"},
                                                                     {14, "ToggleKeyboard"},
                                                                     {15, "Reset"},
                                                                     {16, "GetStatus"},
                                                                     {50, "DebugValue"},
                                                                     {51, "DebugKeyState"},
                                                                     {52, "CalibrateKeyStatus"},
                                                                     {100, "GetKeyConfig"},
                                                                     {102, "SetKeyConfig"},
                                                                     {104, "SaveKeyConfig"},
                                                                     {106, "ClearKeyConfig"},
                                                                     {108, "GetHallConfig"},
                                                                     {109, "ClearHallConfig"}};
  std::size_t count = 0;
  // The sweep runs far past one byte on both sides, so a lookup that cut its argument down to
  // eight bits would be caught: 257 would then pass as 1 and push the count above the 25 listed
  // ids.
  for (std::int64_t v = -300; v < 600; ++v) {
    if (tallowmir::packet_id::from_i64(v)) ++count;
  }
  EXPECT_EQ(count, known.size());
  for (const auto& [value, name] : known) {
    auto id = tallowmir::packet_id::from_i64(value);
    ASSERT_TRUE(id) << value;
    EXPECT_EQ(static_cast<std::int64_t>(*id), value);
    EXPECT_EQ(tallowmir::packet_id::name(*id), name);
    EXPECT_EQ(fmt::format("{}", *id), name);
  }
  // These are the gaps and the neighbours of valid ids. The sweep already covers them by count,
  // but here a wrongly accepted value is named in the failure message.
  for (std::int64_t v : {4, 17, 49, 53, 99, 101, 103, 105, 107, 110, 255, -1}) {
    EXPECT_FALSE(tallowmir::packet_id::from_i64(v)) << v;
  }
}

// The first report carries 61 payload bytes after its four leading bytes, and a continuation
// carries 63 after two, so 100 bytes split into 61 and 39. Each payload byte equals its index,
// which makes a wrong split visible in the comparison.
TEST(LinkTest, WriteFramesReportsAndPausesAfterEach) {
  auto pauses = std::make_shared<std::size_t>(0);
  auto d = memory_driver(pauses);
  Bytes payload(100);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i);
  ASSERT_TRUE(d.write({102, payload}));
  const auto& out = d.device.outputs();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], output_report(102, payload));
  // A continuation has the fixed byte 0xFE where the first report has the packet id, and it
  // repeats no length. Payload bytes 61 to 99 land at positions 2 to 40, and the rest of the 65
  // bytes stays zero.
  Bytes second(65, 0);
  second[1] = 0xFE;
  for (std::size_t i = 61; i < 100; ++i) second[2 + i - 61] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(out[1], second);
  // The pause follows the last report as well, so the count equals the number of reports and not
  // the gaps between them.
  EXPECT_EQ(*pauses, 2u);

  // An empty payload is still one report; it goes out once the first write's reply, which
  // never came, has expired.
  support::memory_clock().advance(d.timing().reply_timeout_ms * std::chrono::milliseconds(2));
  ASSERT_TRUE(d.write({3, {}}));
  EXPECT_EQ(d.device.outputs().back(), output_report(3, {}));
}

// 150 bytes need three reports (61 + 63 + 26). The second write call is made to fail, so two calls
// are counted, the third report is not attempted, and the failed one is not followed by a pause.
TEST(LinkTest, WriteStopsAtTheFirstFailedReport) {
  auto pauses = std::make_shared<std::size_t>(0);
  auto d = memory_driver(pauses);
  d.device.fail_on(MemoryDevice::Op::Write, 2);
  auto r = d.write({102, Bytes(150, 7)});  // three reports
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Disconnect);
  EXPECT_EQ(d.device.calls(MemoryDevice::Op::Write), 2u);
  EXPECT_EQ(*pauses, 1u);  // after the first report only
}

TEST(LinkTest, PayloadBeyondTheLengthFieldIsRefusedBeforeWriting) {
  auto d = memory_driver();
  // 65536 is one more than a two-byte length can state; cut to 16 bits it would read as 0. The
  // refusal has to come before the first report, or the keyboard would be left with a partial
  // request.
  auto r = d.calibration_key(Bytes(65536, 1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::InvalidPacket);
  EXPECT_EQ(d.device.calls(MemoryDevice::Op::Write), 0u);
}

// Reply length -> acknowledgement sequence numbers the driver must send.
TEST(LinkTest, ReadAcknowledgesEachFurtherReport) {
  // In replies the first report holds 61 bytes and each further one 64, without a marker byte. So
  // 125 (61 + 64) still needs one acknowledgement, 126 needs a second one for a single byte, and
  // 200 needs three.
  const std::vector<std::pair<std::size_t, Bytes>> cases{{0, {}},    {61, {}},      {62, {1}},
                                                         {125, {1}}, {126, {1, 2}}, {200, {1, 2, 3}}};
  for (const auto& [length, seqs] : cases) {
    auto d = memory_driver();
    Bytes payload(length);
    // Steps of 7 give no repeated value within 256 bytes, so for these lengths a report that is
    // dropped, doubled or shifted changes the payload.
    for (std::size_t i = 0; i < length; ++i) payload[i] = static_cast<std::uint8_t>(i * 7 + 1);
    queue_reply(d.device, 100, payload);  // acknowledgements carry the reply's id
    auto p = d.read();
    ASSERT_TRUE(p) << length;
    EXPECT_EQ(p->id, 100);
    EXPECT_EQ(p->data, payload) << length;
    const auto& out = d.device.outputs();
    ASSERT_EQ(out.size(), seqs.size()) << length;
    for (std::size_t i = 0; i < seqs.size(); ++i) {
      // An acknowledgement is an ordinary one-report request whose single payload byte is the
      // sequence number, counted from 1.
      EXPECT_EQ(out[i], output_report(100, {seqs[i]})) << length;
    }
  }
}

// The sequence number is one byte and wraps through 0 without skipping it: acknowledgement 255
// carries 255, number 256 carries 0, and number 257 carries 1 again. Index 4 is the first payload
// byte of an output report.
TEST(LinkTest, AcknowledgementNumbersWrapAfter255) {
  auto d = memory_driver();
  const std::size_t length = 61 + 64 * 257;  // 257 continuation reports
  queue_reply(d.device, 1, Bytes(length, 0xAB));
  auto p = d.read();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->data.size(), length);
  const auto& out = d.device.outputs();
  ASSERT_EQ(out.size(), 257u);
  EXPECT_EQ(out[0][4], 1);
  EXPECT_EQ(out[254][4], 255);
  EXPECT_EQ(out[255][4], 0);
  EXPECT_EQ(out[256][4], 1);
}

TEST(LinkTest, UnknownReplyIdIsInvalidPacketWithoutAcknowledgement) {
  auto d = memory_driver();
  // Id 4 is a gap in the id table, and 100 bytes would need a second report. The id is judged on
  // the first report, before anything asks for the rest, so a reply that can't be named gets no
  // acknowledgement.
  queue_reply(d.device, 4, Bytes(100, 1));
  auto p = d.read();
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().kind(), ErrorKind::InvalidPacket);
  EXPECT_TRUE(d.device.outputs().empty());
}

TEST(LinkTest, ShortReportReadsAsZeroPadded) {
  auto d = memory_driver();
  // The header is the id 1 followed by the length with its high byte first, 0x0005. Only one of
  // the five stated bytes is present, and the other four read as zeros instead of making the read
  // fail.
  d.device.push_input({1, 0, 5, 9});
  auto p = d.read();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->data, (Bytes{9, 0, 0, 0, 0}));
}

// The acknowledgement is sent before the report it asks for is awaited, which is why one goes out
// although that report doesn't come. The two timed reads are the first report and the missing
// second one.
TEST(LinkTest, MissingReportWithinTheLimitIsDisconnect) {
  auto d = memory_driver();
  d.device.push_input(reply_reports(1, Bytes(61, 2), 100)[0]);  // states 100, sends 61
  auto p = d.read();
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().kind(), ErrorKind::Disconnect);
  EXPECT_EQ(d.device.outputs().size(), 1u);  // the acknowledgement went out
  EXPECT_EQ(d.device.calls(MemoryDevice::Op::ReadTimeout), 2u);
  EXPECT_EQ(d.device.calls(MemoryDevice::Op::Read), 0u);  // never an unbounded wait
}

TEST(LinkTest, DrainsBeforeTheRequestAfterAnExchangeThatEndedEarly) {
  auto d = memory_driver();
  // An unknown id in front of a two-report reply: the second report stays queued.
  for (auto& r : reply_reports(4, Bytes(100, 1))) d.device.push_input(r);
  // The request fails on the unknown id with half of the reply unread. Left in the queue, that
  // second report would be taken for the start of the next reply.
  ASSERT_FALSE(d.get_status());
  EXPECT_EQ(d.device.pending_input(), 1u);
  // The responder runs on each write, and w[1] is the packet id because byte 0 is the report
  // number. Replies are produced only on request here, so clearing the buffer first can't throw
  // away the answers the test needs.
  d.device.set_responder([](std::span<const std::uint8_t> w, MemoryDevice& dev) {
    if (w[1] == 3) queue_reply(dev, 3, {});  // the Ping that brings the link back in step
    if (w[1] == 16) queue_reply(dev, 1, {1, 1, 1});
  });
  auto s = d.get_status();
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->key);
  EXPECT_EQ(d.device.calls(MemoryDevice::Op::ClearBuffer), 1u);
  // A clean exchange leaves nothing to drain.
  ASSERT_TRUE(d.get_status());
  EXPECT_EQ(d.device.calls(MemoryDevice::Op::ClearBuffer), 1u);
}

// The failing clear leaves the input in place, so the two replies queued in advance are still
// there and are consumed in order: first by the Ping, then by the status request.
TEST(LinkTest, DrainErrorsAreIgnored) {
  auto d = memory_driver();
  ASSERT_FALSE(d.get_status());  // nothing answers: the exchange ends early
  d.device.fail_on(MemoryDevice::Op::ClearBuffer, 1);
  queue_reply(d.device, 3, {});  // the answer to the Ping that brings the link back in step
  queue_reply(d.device, 1, {0, 0, 0});
  EXPECT_TRUE(d.get_status());
}

// Only the reply id decides. Id 3 gives true, while another known id and plain silence both give
// false. Silence is thus a normal result here, unlike in a read, where it is a Disconnect; an id
// outside the table is still an error.
TEST(PingTest, AnswersByReplyId) {
  struct Case {
    const char* what;
    std::vector<Bytes> reports;
    std::optional<bool> result;  // none: InvalidPacket
  };
  const std::vector<Case> cases{
      {"ping", reply_reports(3, {}), true},
      {"ok", reply_reports(1, {}), false},
      {"silent", {}, false},
      {"unknown id", reply_reports(200, {}), std::nullopt},
  };
  for (const auto& c : cases) {
    auto d = memory_driver();
    for (const auto& r : c.reports) d.device.push_input(r);
    auto r = d.ping();
    // The request must have gone out in every case, including those where the answer is missing or
    // refused.
    EXPECT_EQ(d.device.outputs().at(0), output_report(3, {})) << c.what;
    if (c.result) {
      ASSERT_TRUE(r) << c.what;
      EXPECT_EQ(*r, *c.result) << c.what;
    } else {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error().kind(), ErrorKind::InvalidPacket) << c.what;
    }
  }
}

// The id in the first report is enough for a true result, even when the stated data doesn't
// follow. 5000 bytes would take 78 more reports, so waiting out the limit for each of them would
// hold the caller for a very long time; the ping gives up at the first gap.
TEST(PingTest, StopsAtTheFirstReportThatDoesNotCome) {
  auto d = memory_driver();
  d.device.push_input(reply_reports(3, {}, 5000)[0]);  // states 5000 bytes, sends none
  auto r = d.ping();
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r);
  EXPECT_EQ(d.device.calls(MemoryDevice::Op::ReadTimeout), 2u);
  EXPECT_EQ(d.device.outputs().size(), 1u);  // no acknowledgements
  // The answer was cut short: the next request drains first.
  queue_reply(d.device, 1, {0, 0, 0});
  // The responder doesn't look at the id, so a Ping sent to bring the link back in step is
  // answered with Ok too, and the status request must still succeed.
  d.device.set_responder([](std::span<const std::uint8_t>, MemoryDevice& dev) { queue_reply(dev, 1, {0, 0, 0}); });
  ASSERT_TRUE(d.get_status());
  EXPECT_EQ(d.device.calls(MemoryDevice::Op::ClearBuffer), 1u);
}

// 70 bytes are two reports, 61 + 9. The ping reads both so that nothing is left for the next
// request, but the only output is the Ping itself, whereas a normal read would have acknowledged
// the second report.
TEST(PingTest, ReadsMultiReportAnswersWithoutAcknowledgement) {
  auto d = memory_driver();
  for (auto& r : reply_reports(3, Bytes(70, 1))) d.device.push_input(r);
  auto r = d.ping();
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r);
  EXPECT_EQ(d.device.outputs().size(), 1u);
  EXPECT_EQ(d.device.pending_input(), 0u);
}

// The sinks and the level filter are shared by the whole process, so they are set before the
// driver does any work and put back afterwards.
TEST(LinkLogTest, ExchangeLogsItsLinesAtDebugLevel) {
  kestrin::log::CaptureSink capture;
  kestrin::log::set_sinks({capture.sink()});
  kestrin::log::set_level_filter(kestrin::log::LevelFilter::Debug);
  auto d = memory_driver();
  queue_reply(d.device, 1, {1, 0, 1});
  ASSERT_TRUE(d.get_status());
  const auto lines = capture.lines();
  // The settings are restored before the lines are checked, because a failed ASSERT leaves the
  // test at once and later tests would then run with the debug level and this local capture.
  kestrin::log::set_level_filter(kestrin::log::LevelFilter::Info);
  kestrin::log::set_sinks({});

  // One exchange gives two lines for the request and two for the reply, in the order of the work:
  // packet, size, raw report, decoded packet.
  ASSERT_EQ(lines.size(), 4u);
  for (const auto& l : lines) {
    EXPECT_EQ(l.level, kestrin::log::Level::Debug);
    EXPECT_EQ(l.target, "tallowmir::tallowmir");
  }
  EXPECT_EQ(lines[0].text, "发送：Packet { id: 16, data: [] }");
  EXPECT_EQ(lines[1].text, "总数据大小：0");
  Bytes report = reply_reports(1, {1, 0, 1})[0];
  // This dump is of the report as it arrived, header included, while the last line dumps only the
  // three payload bytes and gives the reply id by name.
  EXPECT_EQ(lines[2].text, "收到数据包: " + kestrin::hexdump::to_string(report));
  Bytes payload{1, 0, 1};
  EXPECT_EQ(lines[3].text, "返回包: Ok\n内容: " + kestrin::hexdump::to_string(payload));
}

}  // namespace
