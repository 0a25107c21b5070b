#include "cmdiap/cmdiap.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "kestrin/log.hpp"
#include "kestrin/timing.hpp"
#include "sim/bootloader.hpp"
#include "sim/bus.hpp"
#include "sim/keyboard_bootloader.hpp"
#include "sim/other.hpp"
#include "support/test_clock.hpp"

namespace {

using namespace std::chrono_literals;
using kestrin_configurator::cmdiap::IapSlot;
using kestrin_configurator::error::to_ipc_error;
namespace cmdiap = kestrin_configurator::cmdiap;
using Boot = sim::KeypadBootloaderFirmware;
using Event = std::pair<std::uint16_t, std::uint8_t>;

std::vector<std::uint8_t> image_of(std::size_t n) {
  std::vector<std::uint8_t> v(n, 0x11);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i % 251);
  if (n >= 0x38) {
    v[0x34] = 0x73;
    v[0x35] = 0x00;
    v[0x36] = 0x10;
    v[0x37] = 0x00;
  }
  return v;
}

class CmdIap : public ::testing::Test {
protected:
  void SetUp() override {
    kestrin::log::set_level_filter(kestrin::log::LevelFilter::Trace);
    kestrin::log::set_sinks({capture_.sink()});
  }
  void TearDown() override { kestrin::log::set_sinks({}); }

  void plug_and_connect(const char* path = "sim/iap-0") {
    id_ = bus_.plug(sim::keypad_bootloader_record(path), fw_);
    ASSERT_TRUE(cmdiap::connect_iap(bus_, slot_));
    (*slot_.lock())->set_status_limits(100ms, 100ms);
  }

  kestrin::Result<void, kestrin_configurator::error::Error> flush() {
    return cmdiap::iap_flush(
        slot_,
        [this](std::uint16_t d, std::uint8_t p) {
          events_.push_back({d, p});
        },
        0us);
  }

  std::vector<std::uint8_t> commands_sent() const {
    std::vector<std::uint8_t> out;
    for (const auto& r : bus_.wire_log(id_)) out.push_back(r[1]);
    return out;
  }

public:
  kestrin::log::CaptureSink capture_;
  sim::Bus bus_;
  IapSlot slot_;
  std::shared_ptr<Boot> fw_ = std::make_shared<Boot>();
  sim::DeviceId id_{};
  std::vector<Event> events_;
};

TEST_F(CmdIap, ConnectFindsOnlyTheKeypadBootloader) {
  ASSERT_FALSE(cmdiap::connect_iap(bus_, slot_));
  bus_.plug(sim::keyboard_bootloader_record("sim/kbd-boot"), std::make_shared<sim::OtherFirmware>());
  auto none = cmdiap::connect_iap(bus_, slot_);
  ASSERT_FALSE(none);
  EXPECT_EQ(to_ipc_error(none.error()).dump(), R"({"type":"device_not_found"})");
  EXPECT_FALSE(*slot_.lock());

  plug_and_connect();
  EXPECT_TRUE(*slot_.lock());
  EXPECT_EQ(bus_.open_handles(id_), 1u);
  const std::vector<kestrin::log::CapturedLine> want{
      {kestrin::log::Level::Warn, "kestrin_configurator::cmdiap", "连接失败，无法找到设备"},
      {kestrin::log::Level::Warn, "kestrin_configurator::cmdiap", "连接失败，无法找到设备"},
      {kestrin::log::Level::Info, "kestrin_configurator::cmdiap", "固件更新"}};
  EXPECT_EQ(capture_.lines(), want);

  // A second connect replaces the connection and closes the first one's device.
  ASSERT_TRUE(cmdiap::connect_iap(bus_, slot_));
  EXPECT_EQ(bus_.opens(id_), 2u);
  EXPECT_EQ(bus_.open_handles(id_), 1u);
}

TEST_F(CmdIap, ConnectFailsWhenTheDeviceCannotBeOpened) {
  id_ = bus_.plug(sim::keypad_bootloader_record("sim/iap-0"), fw_);
  sim::DeviceFaults faults;
  faults.unopenable = true;
  bus_.set_faults(id_, faults);
  auto r = cmdiap::connect_iap(bus_, slot_);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<kestrin_configurator::error::DeviceNotFound>());
}

TEST_F(CmdIap, StartChecksTheImageBeforeTheSlot) {
  struct Case {
    const char* what;
    std::size_t length;
    bool marked;
    std::size_t answer;
  };
  const Case refused[] = {{"512 bytes", 512, true, 0},
                          {"no mark", 600, false, 0},
                          {"65,536 bytes", 65536, true, 0},
                          {"empty", 0, false, 0}};
  for (const Case& c : refused) {
    auto image = c.marked ? image_of(c.length) : std::vector<std::uint8_t>(c.length, 0);
    auto r = cmdiap::iap_start(slot_, image);  // the slot is empty: not looked at
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(*r, 0u) << c.what;
  }
  EXPECT_EQ(slot_.lock_count(), 0u);
  auto empty = cmdiap::iap_start(slot_, image_of(513));
  ASSERT_FALSE(empty);
  EXPECT_EQ(to_ipc_error(empty.error()).dump(), R"({"type":"device_disconnected"})");

  plug_and_connect();
  const Case accepted[] = {{"513 bytes", 513, true, 513}, {"65,535 bytes", 65535, true, 65535}};
  for (const Case& c : accepted) {
    auto r = cmdiap::iap_start(slot_, image_of(c.length));
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(*r, c.answer) << c.what;
  }
  auto big = cmdiap::iap_start(slot_, image_of(65536));
  ASSERT_TRUE(big);
  EXPECT_EQ(*big, 0u);
  EXPECT_EQ(commands_sent(), (std::vector<std::uint8_t>{0x81, 0x81}));  // two erases only
}

TEST_F(CmdIap, UploadEmitsEveryStepInOrder) {
  plug_and_connect();
  const auto image = image_of(550);  // nine chunks of 60, one of 10
  ASSERT_EQ(*cmdiap::iap_start(slot_, image), 550u);
  ASSERT_TRUE(flush());
  std::vector<Event> want;
  for (std::uint16_t d = 60; d < 550; d += 60) want.push_back({d, 1});
  want.push_back({550, 1});
  want.push_back({0, 1});
  for (std::uint16_t d = 60; d < 550; d += 60) want.push_back({d, 2});
  want.push_back({550, 2});
  want.push_back({550, 2});
  EXPECT_EQ(events_, want);
  EXPECT_EQ(events_.size(), 2u * 10 + 2);
  EXPECT_EQ(fw_->image(), image);
  EXPECT_EQ(fw_->ends(), 1u);

  // Finished: a second flush sends nothing and emits nothing.
  const auto sent = bus_.wire_log(id_).size();
  events_.clear();
  ASSERT_TRUE(flush());
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(bus_.wire_log(id_).size(), sent);
}

TEST_F(CmdIap, FlushOnANewConnectionDoesNothing) {
  auto empty = flush();
  ASSERT_FALSE(empty);
  EXPECT_EQ(to_ipc_error(empty.error()).dump(), R"({"type":"device_disconnected"})");
  plug_and_connect();
  ASSERT_TRUE(flush());
  EXPECT_TRUE(events_.empty());
  EXPECT_TRUE(bus_.wire_log(id_).empty());
}

// A second connection opened while the first one uploads receives that upload's status
// replies too; they are drained once it holds the slot, so its own Erase is answered by the
// device, not by a stale status.
TEST_F(CmdIap, NewConnectionDrainsTheStatusesOfTheUploadItWaitedFor) {
  plug_and_connect();
  const auto image = image_of(600);
  ASSERT_TRUE(cmdiap::iap_start(slot_, image));
  std::thread second;
  {
    auto held = slot_.lock();  // the running upload holds the slot
    second = std::thread([this] { EXPECT_TRUE(cmdiap::connect_iap(bus_, slot_)); });
    while (bus_.open_handles(id_) < 2) std::this_thread::yield();
    while ((*held)->state() != hid_iap::iap::State::Idle) {
      if ((*held)->state() == hid_iap::iap::State::Programming) {
        ASSERT_TRUE((*held)->program());
      } else {
        ASSERT_TRUE((*held)->verify());
      }
    }
  }
  second.join();
  (*slot_.lock())->set_status_limits(100ms, 100ms);
  fw_->reject({Boot::Command::Erase, 1});  // the next Erase, the second connection's
  auto r = cmdiap::iap_start(slot_, image);
  ASSERT_FALSE(r) << "answered " << *r;
  EXPECT_EQ(to_ipc_error(r.error()).dump(), R"({"type":"iap","data":"command failed Erase"})");
}

// In simulated time, with the product's limits: a status comes at most 10 s after its
// command (twice the 5 s status limit).
using SimulatedTime = support::SimulatedTime<sim::Bus>;

// A chunk's status comes after its read gave up (7 s after the chunk, within its lifetime),
// and the device refuses the last Verify of the next upload: the upload fails there. Taken
// for a later command's, the late status shifted every later one by a command, the refusal
// was never read and iap_flush succeeded.
TEST_F(CmdIap, RefusedLastVerifyFailsTheUploadAfterALateStatus) {
  SimulatedTime time(bus_);
  plug_and_connect();
  (*slot_.lock())->set_status_limits(5000ms, 10000ms);
  ASSERT_EQ(*cmdiap::iap_start(slot_, image_of(600)), 600u);
  bus_.set_faults(id_, sim::DeviceFaults::delayed(7000ms));
  auto late = flush();
  ASSERT_FALSE(late);
  EXPECT_EQ(to_ipc_error(late.error()).dump(), R"({"type":"iap","data":"device_disconnected"})");
  bus_.set_faults(id_, sim::DeviceFaults{});
  fw_->reject({Boot::Command::Verify, 10});  // 600 bytes: the tenth chunk is the last

  ASSERT_EQ(*cmdiap::iap_start(slot_, image_of(600)), 600u);
  auto flushed = flush();
  ASSERT_FALSE(flushed) << "reported a success";
  EXPECT_EQ(to_ipc_error(flushed.error()).dump(), R"({"type":"iap","data":"command failed Verify"})");
  EXPECT_EQ(fw_->ends(), 0u);
  // Every event but the last Verify's and End's.
  EXPECT_EQ(events_.size(), 20u);
  EXPECT_EQ(events_.back(), (Event{540, 2}));
}

// A chunk's status comes late, after a new connect_iap replaced the connection that wrote
// it: it reaches the new connection (every handle open when a report arrives gets it), which
// waits it out before its own Erase (the old connection left the time under the device's
// path), and the refused Erase fails. No handle of the old connection stays open.
TEST_F(CmdIap, LateStatusOfTheReplacedConnectionIsNotTheNewErases) {
  SimulatedTime time(bus_);
  plug_and_connect();
  (*slot_.lock())->set_status_limits(5000ms, 10000ms);
  ASSERT_EQ(*cmdiap::iap_start(slot_, image_of(600)), 600u);
  bus_.set_faults(id_, sim::DeviceFaults::delayed(7000ms));
  ASSERT_FALSE(flush());
  bus_.set_faults(id_, sim::DeviceFaults{});
  ASSERT_TRUE(cmdiap::connect_iap(bus_, slot_));
  EXPECT_EQ(bus_.handles(), 1u);
  (*slot_.lock())->set_status_limits(5000ms, 10000ms);
  EXPECT_TRUE((*slot_.lock())->link().expected());
  fw_->reject({Boot::Command::Erase});
  auto r = cmdiap::iap_start(slot_, image_of(600));
  ASSERT_FALSE(r) << "answered " << *r;
  EXPECT_EQ(to_ipc_error(r.error()).dump(), R"({"type":"iap","data":"command failed Erase"})");
  EXPECT_EQ(commands_sent(), (std::vector<std::uint8_t>{0x81, 0x80, 0x81}));
  // In step: the next upload goes through.
  ASSERT_EQ(*cmdiap::iap_start(slot_, image_of(600)), 600u);
  ASSERT_TRUE(flush());
  EXPECT_EQ(fw_->ends(), 1u);
}

TEST_F(CmdIap, Failures) {
  struct Case {
    const char* what;
    std::function<void(CmdIap&)> fault;
    bool fails_at_start;
    const char* error;
    std::vector<std::uint8_t> commands;
  };
  const std::vector<Case> cases{
      {"erase rejected",
       [](CmdIap& t) { t.fw_->reject({Boot::Command::Erase}); },
       true,
       R"({"type":"iap","data":"command failed Erase"})",
       {0x81}},
      {"erase unanswered",
       [](CmdIap& t) { t.fw_->keep_silent({Boot::Command::Erase}); },
       true,
       R"({"type":"iap","data":"device_disconnected"})",
       {0x81}},
      {"second chunk rejected",
       [](CmdIap& t) {
         t.fw_->reject({Boot::Command::Program, 2});
       },
       false,
       R"({"type":"iap","data":"command failed Program"})",
       {0x81, 0x80, 0x80}},
      {"chunk unanswered",
       [](CmdIap& t) { t.fw_->keep_silent({Boot::Command::Program}); },
       false,
       R"({"type":"iap","data":"device_disconnected"})",
       {0x81, 0x80}},
      {"device lost",
       [](CmdIap& t) {
         sim::DeviceFaults f;
         f.disconnect_at = 3;
         t.bus_.set_faults(t.id_, f);
       },
       false,
       R"({"type":"iap","data":"device_disconnected"})",
       {0x81, 0x80}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    if (i > 0 && bus_.plugged(id_)) bus_.unplug(id_);
    fw_ = std::make_shared<Boot>();
    plug_and_connect(("sim/iap-" + std::to_string(i)).c_str());
    c.fault(*this);
    auto started = cmdiap::iap_start(slot_, image_of(600));
    kestrin_configurator::error::Error err;
    if (c.fails_at_start) {
      ASSERT_FALSE(started) << c.what;
      err = started.error();
      // A failed erase leaves the connection idle: flushing it does nothing.
      ASSERT_TRUE(flush()) << c.what;
    } else {
      ASSERT_TRUE(started) << c.what;
      auto flushed = flush();
      ASSERT_FALSE(flushed) << c.what;
      err = flushed.error();
    }
    EXPECT_EQ(to_ipc_error(err).dump(), c.error) << c.what;
    EXPECT_EQ(commands_sent(), c.commands) << c.what;
  }
}

}  // namespace
