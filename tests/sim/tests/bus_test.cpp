// The simulated bus and the keypad firmware model's framing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "sim/bus.hpp"
#include "sim/framing.hpp"
#include "sim/keypad.hpp"
#include "sim/other.hpp"

namespace {

using std::chrono::milliseconds;
using Bytes = std::vector<std::uint8_t>;

sim::OutputReport out(std::initializer_list<std::uint8_t> head) {
  sim::OutputReport r{};
  std::copy(head.begin(), head.end(), r.begin());
  return r;
}

struct SimBus : ::testing::Test {
  sim::Bus bus;
  std::shared_ptr<sim::KeypadFirmware> fw = std::make_shared<sim::KeypadFirmware>(sim::KeypadKind::FourKey);
  sim::DeviceId id = bus.plug(sim::keypad_4k_record("sim/k", "SN1"), fw);
  SimBus() { bus.set_time_scale(0.01); }

  std::unique_ptr<hid::Handle> open() { return std::move(bus.open_path("sim/k")).value(); }
  static std::size_t read(hid::Handle& h, std::array<std::uint8_t, 64>& buf) {
    return h.read_timeout(buf, 1000).value();
  }
};

TEST_F(SimBus, EveryOpenHandleGetsItsOwnCopy) {
  auto a = open();
  auto b = open();
  const auto ping = out({0, 3, 0, 0});
  ASSERT_TRUE(a->write(ping));
  auto late = open();  // opened after the reply was sent
  std::array<std::uint8_t, 64> buf{};
  EXPECT_EQ(read(*a, buf), 64u);
  EXPECT_EQ(buf[0], 3);
  buf = {};
  EXPECT_EQ(read(*b, buf), 64u);
  EXPECT_EQ(buf[0], 3);
  EXPECT_EQ(read(*late, buf), 0u);
  EXPECT_EQ(bus.open_handles(id), 3u);
  EXPECT_THAT(bus.wire_log(id), ::testing::ElementsAre(ping));
}

// A report on its way reaches every handle open when it arrives, one opened after its
// request was written included, and not one opened after it arrived. (Simulated time: the
// handle opened before the reply arrives is opened before it however slowly the machine runs.)
TEST_F(SimBus, AReportReachesTheHandlesOpenWhenItArrives) {
  bus.use_simulated_time();
  auto a = open();
  bus.set_faults(id, sim::DeviceFaults::delayed(milliseconds(2000)));
  ASSERT_TRUE(a->write(out({0, 3, 0, 0})));
  auto b = open();  // after the request, before its reply arrives
  std::array<std::uint8_t, 64> buf{};
  EXPECT_EQ(b->read_timeout(buf, 600000).value(), 64u);
  EXPECT_EQ(buf[0], 3);
  auto after = open();  // after the reply arrived
  buf = {};
  EXPECT_EQ(a->read_timeout(buf, 600000).value(), 64u);
  EXPECT_EQ(buf[0], 3);
  ASSERT_TRUE(after->set_nonblocking(true));
  EXPECT_EQ(after->read(buf).value(), 0u);
}

// A delayed reply comes at its time whatever the host does: not sooner for the host's next
// report, and not held back by it. It reaches a handle opened since, ahead of the answer to
// that next report, and the handle that asked. (Simulated time: the verdict cannot depend on
// the machine's speed.)
TEST_F(SimBus, ADelayedReplyComesAtItsTimeWhateverTheHostWrites) {
  bus.use_simulated_time();
  const auto start = bus.clock().now();
  auto asked = open();
  bus.set_faults(id, sim::DeviceFaults::delayed(milliseconds(3000)));
  ASSERT_TRUE(asked->write(out({0, 3, 0, 0})));
  std::array<std::uint8_t, 64> buf{};
  EXPECT_EQ(read(*asked, buf), 0u);  // 1000 ms of 3000
  auto fresh = open();
  bus.set_faults(id, sim::DeviceFaults{});
  ASSERT_TRUE(fresh->write(out({0, 8, 0, 0})));  // GetDeviceName, answered at once
  for (auto* h : {fresh.get(), asked.get()}) {
    buf = {};
    EXPECT_EQ(h->read_timeout(buf, 600000).value(), 64u);
    EXPECT_EQ(buf[0], 3);  // the delayed answer to the Ping first: a device answers in order
    EXPECT_EQ(bus.clock().now() - start, milliseconds(3000));
    buf = {};
    EXPECT_EQ(h->read_timeout(buf, 600000).value(), 64u);
    EXPECT_EQ(buf[0], 1);  // then the name, Ok
  }
  // With nothing written after it, a delayed reply still comes, to the read waiting for it.
  bus.set_faults(id, sim::DeviceFaults::delayed(milliseconds(1500)));
  ASSERT_TRUE(asked->write(out({0, 3, 0, 0})));
  EXPECT_EQ(read(*asked, buf), 0u);
  buf = {};
  EXPECT_EQ(read(*asked, buf), 64u);
  EXPECT_EQ(buf[0], 3);
  EXPECT_EQ(bus.clock().now() - start, milliseconds(4500));
}

// An overdue reply reaches a handle opened after the read waiting for it gave up, ahead of
// the answer to the next report, and reaches the handle that asked too; never the read that
// waits for it, however long it waits.
TEST_F(SimBus, AnOverdueReplyReachesAHandleOpenedSince) {
  auto asked = open();
  bus.set_faults(id, sim::DeviceFaults::overdue_by(milliseconds(100)));
  ASSERT_TRUE(asked->write(out({0, 3, 0, 0})));
  std::array<std::uint8_t, 64> buf{};
  EXPECT_EQ(read(*asked, buf), 0u);  // never to the read waiting for it
  EXPECT_EQ(read(*asked, buf), 0u);  // nor to a later one before the host writes again
  auto fresh = open();
  bus.set_faults(id, sim::DeviceFaults{});
  ASSERT_TRUE(fresh->write(out({0, 8, 0, 0})));  // GetDeviceName
  for (auto* h : {fresh.get(), asked.get()}) {
    buf = {};
    EXPECT_EQ(h->read_timeout(buf, 600000).value(), 64u);
    EXPECT_EQ(buf[0], 3);  // the overdue answer to the Ping first
    buf = {};
    EXPECT_EQ(h->read_timeout(buf, 600000).value(), 64u);
    EXPECT_EQ(buf[0], 1);  // then the name, Ok
  }
}

TEST_F(SimBus, UnplugAndReplug) {
  auto h = open();
  bus.unplug(id);
  EXPECT_TRUE(bus.enumerate()->empty());
  EXPECT_FALSE(h->write(out({0, 3, 0, 0})));
  std::array<std::uint8_t, 64> buf{};
  EXPECT_FALSE(h->read(buf));
  EXPECT_FALSE(bus.open_path("sim/k"));
  bus.replug(id);
  EXPECT_EQ(bus.enumerate()->size(), 1u);
  EXPECT_FALSE(h->write(out({0, 3, 0, 0})));  // the old handle stays dead
  auto fresh = open();
  EXPECT_TRUE(fresh->write(out({0, 3, 0, 0})));
}

// hidraw's node rule: a node stays taken while a device is present at it or a handle to it
// is open, and a device plugged at a node takes the lowest free one.
TEST_F(SimBus, APluggedDeviceTakesTheLowestFreeNode) {
  auto record = [] { return sim::keypad_4k_record(""); };
  auto fw4 = [] { return std::make_shared<sim::KeypadFirmware>(sim::KeypadKind::FourKey); };
  const auto a = bus.plug_at_node("sim/a", record(), fw4());
  EXPECT_EQ(bus.record(a).path, "sim/a");
  const auto b = bus.plug_at_node("sim/a", record(), fw4());  // "sim/a" is present
  EXPECT_EQ(bus.record(b).path, "sim/a.1");
  EXPECT_EQ(bus.plug_at_node("sim/k", record(), fw4()), 3u);
  EXPECT_EQ(bus.record(3).path, "sim/k.1");  // the forced "sim/k" of the fixture is present

  auto held = std::move(bus.open_path("sim/a")).value();
  auto also = std::move(bus.open(sim::kKestrinVendorId, sim::kKeypad4kProductId, std::string("SN1"))).value();
  EXPECT_EQ(bus.handles(), 2u);
  bus.unplug(a);
  EXPECT_EQ(bus.handles(), 2u);  // a handle of a device gone stays open until it is closed
  EXPECT_EQ(bus.open_handles(a), 0u);
  bus.replug(a);
  EXPECT_EQ(bus.record(a).path, "sim/a.2");  // "sim/a" is held by a handle, "sim/a.1" by b
  EXPECT_FALSE(held->write(out({0, 3, 0, 0})));
  bus.unplug(a);
  held.reset();
  EXPECT_EQ(bus.handles(), 1u);
  bus.replug(a);
  EXPECT_EQ(bus.record(a).path, "sim/a");  // free again
  auto fresh = std::move(bus.open_path("sim/a")).value();
  EXPECT_TRUE(fresh->write(out({0, 3, 0, 0})));

  // A path of its own is kept, taken or not.
  also.reset();
  bus.unplug(id);
  bus.replug(id);
  EXPECT_EQ(bus.record(id).path, "sim/k");
  const auto twin = bus.plug(sim::keypad_4k_record("sim/k"), fw4());
  EXPECT_EQ(bus.record(twin).path, "sim/k");
}

// In simulated time a read that finds nothing moves the clock to the next report's arrival
// or to its limit, whichever comes first; nothing takes real time.
TEST(SimBusTime, AReadMovesSimulatedTimeToTheNextReportOrItsLimit) {
  sim::Bus bus;
  auto fw = std::make_shared<sim::KeypadFirmware>(sim::KeypadKind::FourKey);
  const auto id = bus.plug(sim::keypad_4k_record("sim/k"), fw);
  bus.set_time_scale(100);  // no effect in simulated time
  bus.use_simulated_time();
  const auto& clock = bus.clock();
  const auto start = clock.now();
  auto since = [&] { return std::chrono::duration_cast<milliseconds>(clock.now() - start); };
  auto h = std::move(bus.open_path("sim/k")).value();
  std::array<std::uint8_t, 64> buf{};

  bus.set_faults(id, sim::DeviceFaults::delayed(milliseconds(3000)));
  ASSERT_TRUE(h->write(out({0, 3, 0, 0})));
  EXPECT_EQ(h->read_timeout(buf, 5000).value(), 64u);
  EXPECT_EQ(since(), milliseconds(3000));  // the reply's arrival
  ASSERT_TRUE(h->write(out({0, 3, 0, 0})));
  EXPECT_EQ(h->read_timeout(buf, 1000).value(), 0u);
  EXPECT_EQ(since(), milliseconds(4000));  // the limit
  ASSERT_TRUE(h->set_nonblocking(true));
  EXPECT_EQ(h->read(buf).value(), 0u);  // a read without a wait does not move time
  EXPECT_EQ(since(), milliseconds(4000));
  bus.advance(milliseconds(2000));  // the reply is there at 6000
  EXPECT_EQ(h->read(buf).value(), 64u);
  EXPECT_EQ(since(), milliseconds(6000));

  bus.set_faults(id, sim::DeviceFaults::silence());
  ASSERT_TRUE(h->write(out({0, 3, 0, 0})));
  EXPECT_EQ(h->read_timeout(buf, 600000).value(), 0u);
  EXPECT_EQ(since(), milliseconds(606000));

  sim::Bus real;
  EXPECT_EQ(&real.clock(), &kestrin::timing::steady_clock());
  EXPECT_THROW(real.advance(milliseconds(1)), std::logic_error);
}

TEST_F(SimBus, DisconnectAtTheNthReport) {
  auto h = open();
  bus.set_faults(id, sim::DeviceFaults::disconnect_at_report(2));
  EXPECT_TRUE(h->write(out({0, 3, 0, 0})));
  EXPECT_FALSE(h->write(out({0, 3, 0, 0})));
  EXPECT_FALSE(bus.plugged(id));
  EXPECT_EQ(bus.wire_log(id).size(), 1u);
}

TEST_F(SimBus, OpeningByPathOrIds) {
  hid::DeviceRecord bare = sim::keypad_4k_record("sim/bare");
  bare.product_id = 0x1234;
  const auto no_serial = bus.plug(bare, std::make_shared<sim::OtherFirmware>());
  hid::DeviceRecord empty = bare;
  empty.path = "sim/empty";
  empty.serial_number = "";
  const auto empty_serial = bus.plug(empty, std::make_shared<sim::OtherFirmware>());

  EXPECT_TRUE(bus.open(sim::kKestrinVendorId, sim::kKeypad4kProductId, std::string("SN1")));
  EXPECT_FALSE(bus.open(sim::kKestrinVendorId, sim::kKeypad4kProductId, std::string("SN2")));
  EXPECT_TRUE(bus.open(sim::kKestrinVendorId, 0x1234, std::string("")));
  EXPECT_EQ(bus.opens(empty_serial), 1u);
  EXPECT_TRUE(bus.open(sim::kKestrinVendorId, 0x1234, std::nullopt));
  EXPECT_EQ(bus.opens(no_serial), 1u);  // the first match
  EXPECT_FALSE(bus.open_path("sim/none"));

  bus.set_faults(id, sim::DeviceFaults::cannot_open());
  EXPECT_FALSE(bus.open_path("sim/k"));
  bus.set_enumerate_fails(true);
  EXPECT_FALSE(bus.enumerate());
}

TEST_F(SimBus, ShortenedClockAndNonBlockingReads) {
  auto h = open();
  bus.set_faults(id, sim::DeviceFaults::silence());
  ASSERT_TRUE(h->write(out({0, 3, 0, 0})));
  std::array<std::uint8_t, 64> buf{};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(h->read_timeout(buf, 5000).value(), 0u);  // 50 ms at this scale
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, milliseconds(45));
  EXPECT_LT(took, milliseconds(2500));  // half the unshortened 5 s
  ASSERT_TRUE(h->set_nonblocking(true));
  EXPECT_EQ(h->read(buf).value(), 0u);

  // A delayed reply is there once its delay has passed: 20 ms at this scale, within the
  // read's 50 ms.
  bus.set_faults(id, sim::DeviceFaults::delayed(milliseconds(2000)));
  ASSERT_TRUE(h->write(out({0, 3, 0, 0})));
  EXPECT_EQ(h->read_timeout(buf, 5000).value(), 64u);

  // Not before it has passed: in simulated time, where a non-blocking read moves no clock,
  // the reply is not there at once, and a read takes it exactly 2000 ms after the request.
  bus.use_simulated_time();
  const auto written = bus.clock().now();
  ASSERT_TRUE(h->write(out({0, 3, 0, 0})));
  EXPECT_EQ(h->read(buf).value(), 0u);
  EXPECT_EQ(h->read_timeout(buf, 5000).value(), 64u);
  EXPECT_EQ(bus.clock().now() - written, milliseconds(2000));
}

TEST_F(SimBus, FurtherReportsWaitForTheRightAcknowledgement) {
  fw->set_reply(100, {1, Bytes(200, 0x55)});
  auto h = open();
  std::array<std::uint8_t, 64> buf{};
  ASSERT_TRUE(h->write(out({0, 100, 0, 0})));
  EXPECT_EQ(read(*h, buf), 64u);
  EXPECT_EQ(read(*h, buf), 0u);  // held back
  // A wrong sequence number drops the reply; the packet is taken as a request (and refused).
  ASSERT_TRUE(h->write(out({0, 1, 0, 1, 2})));
  EXPECT_EQ(read(*h, buf), 64u);
  EXPECT_EQ(buf[0], 2);
  EXPECT_EQ(read(*h, buf), 0u);

  ASSERT_TRUE(h->write(out({0, 100, 0, 0})));
  EXPECT_EQ(read(*h, buf), 64u);
  ASSERT_TRUE(h->write(out({0, 1, 0, 1, 1})));
  EXPECT_EQ(read(*h, buf), 64u);
  ASSERT_TRUE(h->write(out({0, 1, 0, 1, 2})));
  EXPECT_EQ(read(*h, buf), 64u);
  ASSERT_TRUE(h->write(out({0, 1, 0, 1, 3})));
  EXPECT_EQ(read(*h, buf), 64u);
  EXPECT_EQ(fw->acknowledgements(), 3u);
  EXPECT_EQ(fw->request_ids(), (std::vector<std::uint8_t>{100, 1, 100}));  // the wrong ack was taken as a request
}

TEST(SimFraming, ReassemblesFramesOfSeveralReports) {
  sim::FrameAssembler a;
  sim::OutputReport first = out({0, 0x66, 0x00, 0x64});
  for (int i = 0; i < 61; ++i) first[4 + i] = static_cast<std::uint8_t>(i);
  sim::OutputReport second = out({0, 0xFE});
  for (int i = 0; i < 39; ++i) second[2 + i] = static_cast<std::uint8_t>(61 + i);
  EXPECT_FALSE(a.push(first));
  EXPECT_TRUE(a.in_progress());
  auto frame = a.push(second);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->id, 0x66);
  ASSERT_EQ(frame->payload.size(), 100u);
  EXPECT_EQ(frame->payload[99], 99);
  EXPECT_FALSE(a.push(out({0, 0xFE, 1, 2})));  // a stray continuation is ignored
}

}  // namespace
