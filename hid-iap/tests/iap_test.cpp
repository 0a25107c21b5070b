#include "hid_iap/iap.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "sim/bootloader.hpp"
#include "sim/bus.hpp"

namespace {

using namespace std::chrono_literals;
using hid_iap::error::Error;
using hid_iap::iap::Command;
using hid_iap::iap::IAP;
using hid_iap::iap::Report;
using hid_iap::iap::State;
using Boot = sim::KeypadBootloaderFirmware;

// An image of `n` bytes with the kind mark at 0x34 and a recognisable pattern elsewhere.
std::vector<std::uint8_t> image_of(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
  if (n >= 0x38) {
    v[0x34] = 0x73;
    v[0x35] = 0x00;
    v[0x36] = 0x10;
    v[0x37] = 0x00;
  }
  return v;
}

TEST(IapReport, Layout) {
  const std::uint8_t data[] = {0xAA, 0xBB, 0xCC};
  Report want{};
  want[1] = 0x80;
  want[2] = 3;
  want[3] = 0x34;  // offset 0x1234, low byte first
  want[4] = 0x12;
  want[5] = 0xAA;
  want[6] = 0xBB;
  want[7] = 0xCC;
  EXPECT_EQ(hid_iap::iap::build_report(Command::Program, 0x1234, data), want);

  std::vector<std::uint8_t> full(60, 0x5A);
  const Report verify = hid_iap::iap::build_report(Command::Verify, 60, full);
  EXPECT_EQ(verify[1], 0x82);
  EXPECT_EQ(verify[2], 60);
  EXPECT_EQ(verify[3], 60);
  EXPECT_EQ(verify[4], 0);
  EXPECT_EQ(verify[64], 0x5A);

  Report erase{};
  erase[1] = 0x81;
  EXPECT_EQ(hid_iap::iap::erase_report(), erase);
  Report end{};
  end[1] = 0x83;
  end[2] = 0x02;
  EXPECT_EQ(hid_iap::iap::end_report(), end);
}

TEST(IapImage, Checks) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> image;
    bool valid;
  };
  auto without_mark = image_of(600);
  without_mark[0x36] = 0x11;
  std::vector<Case> cases{
      {"512 bytes", image_of(512), false},
      {"513 bytes", image_of(513), true},
      {"wrong mark", without_mark, false},
      {"no mark", std::vector<std::uint8_t>(600, 0), false},
      {"empty", {}, false},
      {"65,535 bytes", image_of(65535), true},
      {"65,536 bytes (offsets would wrap)", image_of(65536), false},
      {"70,000 bytes", image_of(70000), false},
  };
  for (const Case& c : cases) EXPECT_EQ(hid_iap::iap::is_valid_image(c.image), c.valid) << c.what;
}

TEST(IapErrors, DisplayTexts) {
  EXPECT_EQ(Error(hid_iap::error::CommandFailed{Command::Erase}).to_string(), "command failed Erase");
  EXPECT_EQ(Error(hid_iap::error::CommandFailed{Command::Verify}).to_string(), "command failed Verify");
  EXPECT_EQ(Error(hid_iap::error::Hid{"timeout"}).to_string(), "device_disconnected");
  EXPECT_EQ(Error(hid_iap::error::NoFirmwareData{}).to_string(), "no_firmware_data");
  EXPECT_EQ(Error(hid_iap::error::OutOfStep{}).to_string(), "iap_out_of_step");
}

class IapUpload : public ::testing::Test {
protected:
  void SetUp() override {
    id_ = bus_.plug(sim::keypad_bootloader_record("sim/iap-0"), fw_);
    auto handle = bus_.open_path("sim/iap-0");
    ASSERT_TRUE(handle);
    iap_ = std::make_unique<IAP>(IAP::new_(std::move(*handle)));
    iap_->set_status_limits(50ms, 100ms);
  }

  // The (command, length, offset) of every report the device received.
  struct Seen {
    std::uint8_t command, length;
    std::uint16_t offset;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen() const {
    std::vector<Seen> out;
    for (const auto& r : bus_.wire_log(id_)) {
      out.push_back({r[1], r[2], static_cast<std::uint16_t>(r[3] | (r[4] << 8))});
    }
    return out;
  }

  // Runs both phases; returns every step's answer, programming then verifying.
  std::vector<std::uint16_t> run_all() {
    std::vector<std::uint16_t> answers;
    while (iap_->state() == State::Programming) {
      auto r = iap_->program();
      EXPECT_TRUE(r) << r.error().to_string();
      if (!r) return answers;
      answers.push_back(*r);
    }
    while (iap_->state() == State::Verifying) {
      auto r = iap_->verify();
      EXPECT_TRUE(r) << r.error().to_string();
      if (!r) return answers;
      answers.push_back(*r);
    }
    return answers;
  }

  sim::Bus bus_;
  std::shared_ptr<Boot> fw_ = std::make_shared<Boot>();
  sim::DeviceId id_{};
  std::unique_ptr<IAP> iap_;
};

TEST_F(IapUpload, NewConnectionIsIdle) {
  EXPECT_EQ(iap_->state(), State::Idle);
  EXPECT_EQ(iap_->done(), 0);
  EXPECT_FALSE(iap_->firmware());
  EXPECT_FALSE(iap_->cursor());
  auto p = iap_->program();
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().to_string(), "IAP is not in programming state");
  auto v = iap_->verify();
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().to_string(), "IAP is not in verifying state");
  EXPECT_TRUE(bus_.wire_log(id_).empty());
}

TEST_F(IapUpload, WholeUploadInBothPhases) {
  const auto image = image_of(1030);  // 17 full chunks and one of 10 bytes
  auto started = iap_->start_program(image);
  ASSERT_TRUE(started);
  EXPECT_EQ(*started, 1030u);
  EXPECT_EQ(iap_->state(), State::Programming);

  std::vector<std::uint16_t> want;
  for (std::uint16_t d = 60; d < 1030; d += 60) want.push_back(d);
  want.push_back(1030);
  want.push_back(0);  // programming ends
  for (std::uint16_t d = 60; d < 1030; d += 60) want.push_back(d);
  want.push_back(1030);
  want.push_back(1030);  // End
  EXPECT_EQ(run_all(), want);
  EXPECT_EQ(iap_->state(), State::Idle);

  std::vector<Seen> wire{{0x81, 0, 0}};
  for (std::uint16_t o = 0; o < 1030; o += 60)
    wire.push_back({0x80, static_cast<std::uint8_t>(o + 60 <= 1030 ? 60 : 10), o});
  for (std::uint16_t o = 0; o < 1030; o += 60)
    wire.push_back({0x82, static_cast<std::uint8_t>(o + 60 <= 1030 ? 60 : 10), o});
  wire.push_back({0x83, 2, 0});
  EXPECT_EQ(seen(), wire);
  EXPECT_EQ(fw_->image(), image);
  EXPECT_EQ(fw_->verified_chunks(), 18u);
  EXPECT_EQ(fw_->ends(), 1u);
}

TEST_F(IapUpload, ImageOfWholeChunksEndsEachPhaseWithAFullChunk) {
  ASSERT_TRUE(iap_->start_program(image_of(540)));
  const auto answers = run_all();
  ASSERT_EQ(answers.size(), 2u * 9 + 2);
  EXPECT_EQ(answers[8], 540);
  EXPECT_EQ(answers[9], 0);
  EXPECT_EQ(answers[18], 540);
  EXPECT_EQ(answers[19], 540);
  for (const Seen& s : seen()) {
    if (s.command == 0x80 || s.command == 0x82) {
      EXPECT_EQ(s.length, 60);
    }
  }
}

TEST_F(IapUpload, LargestImageKeepsItsOffsetsInRange) {
  const auto image = image_of(65535);
  iap_->set_status_limits(1000ms, 1000ms);
  ASSERT_TRUE(iap_->start_program(image));
  const auto answers = run_all();
  ASSERT_FALSE(answers.empty());
  EXPECT_EQ(answers.back(), 65535);
  const auto wire = seen();
  // Erase, 1,093 Program, 1,093 Verify, End; the last chunk: 15 bytes at 65,520.
  ASSERT_EQ(wire.size(), 1u + 2 * 1093 + 1);
  EXPECT_EQ(wire[1093], (Seen{0x80, 15, 65520}));
  EXPECT_EQ(wire[2186], (Seen{0x82, 15, 65520}));
  EXPECT_EQ(fw_->image(), image);
}

TEST_F(IapUpload, RejectedEraseLeavesIdleWithoutCursorAndKeepsTheImage) {
  fw_->reject({Boot::Command::Erase});
  const auto image = image_of(600);
  auto r = iap_->start_program(image);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "command failed Erase");
  EXPECT_EQ(iap_->state(), State::Idle);
  EXPECT_FALSE(iap_->cursor());
  ASSERT_TRUE(iap_->firmware());
  EXPECT_EQ(*iap_->firmware(), image);
  EXPECT_FALSE(iap_->program());
  EXPECT_EQ(seen(), (std::vector<Seen>{{0x81, 0, 0}}));
}

TEST_F(IapUpload, FailedEraseEndsAnEarlierUpload) {
  ASSERT_TRUE(iap_->start_program(image_of(600)));
  ASSERT_TRUE(iap_->program());
  ASSERT_TRUE(iap_->program());
  fw_->reject({Boot::Command::Erase});
  ASSERT_FALSE(iap_->start_program(image_of(700)));
  EXPECT_EQ(iap_->state(), State::Idle);
  EXPECT_FALSE(iap_->cursor());
  EXPECT_EQ(iap_->done(), 0);
  EXPECT_EQ(iap_->firmware()->size(), 700u);
}

TEST_F(IapUpload, SecondStartErasesAgainAndStartsOver) {
  ASSERT_TRUE(iap_->start_program(image_of(600)));
  ASSERT_TRUE(iap_->program());
  const auto second = image_of(700);
  ASSERT_TRUE(iap_->start_program(second));
  EXPECT_EQ(iap_->done(), 0);
  run_all();
  EXPECT_EQ(fw_->erases(), 2u);
  EXPECT_EQ(fw_->image(), second);
}

TEST_F(IapUpload, RejectedChunkKeepsTheCursorForARetry) {
  ASSERT_TRUE(iap_->start_program(image_of(600)));
  ASSERT_TRUE(iap_->program());
  fw_->reject({Boot::Command::Program});
  auto r = iap_->program();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "command failed Program");
  EXPECT_EQ(iap_->state(), State::Programming);
  EXPECT_EQ(iap_->done(), 60);
  auto again = iap_->program();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 120);
  const auto wire = seen();
  EXPECT_EQ(wire[2], (Seen{0x80, 60, 60}));
  EXPECT_EQ(wire[3], (Seen{0x80, 60, 60}));
}

TEST_F(IapUpload, VerifyMismatchFails) {
  ASSERT_TRUE(iap_->start_program(image_of(600)));
  while (iap_->state() == State::Programming) ASSERT_TRUE(iap_->program());
  fw_->reject({Boot::Command::Verify, 3});
  ASSERT_TRUE(iap_->verify());
  ASSERT_TRUE(iap_->verify());
  auto r = iap_->verify();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "command failed Verify");
  EXPECT_EQ(fw_->ends(), 0u);
}

TEST_F(IapUpload, SilentStatusReadFailsWithinTheLimit) {
  struct Case {
    Boot::Command command;
    std::chrono::milliseconds limit;
  };
  for (const Case c : {Case{Boot::Command::Erase, 100ms}, Case{Boot::Command::Program, 50ms}}) {
    fw_->keep_silent({c.command});
    if (c.command == Boot::Command::Program) {
      // The silent Erase's status never comes: only a device plugged in again owes nothing.
      iap_.reset();
      bus_.unplug(id_);
      bus_.replug(id_);
      auto handle = bus_.open_path("sim/iap-0");
      ASSERT_TRUE(handle);
      iap_ = std::make_unique<IAP>(IAP::new_(std::move(*handle)));
      iap_->set_status_limits(50ms, 100ms);
      ASSERT_TRUE(iap_->start_program(image_of(600)));
    }
    const auto start = std::chrono::steady_clock::now();
    kestrin::Result<void, Error> r = kestrin::Ok{};
    if (c.command == Boot::Command::Erase) {
      auto e = iap_->start_program(image_of(600));
      if (!e) r = kestrin::Err(e.error());
    } else {
      auto p = iap_->program();
      if (!p) r = kestrin::Err(p.error());
    }
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<hid_iap::error::Hid>());
    EXPECT_EQ(r.error().to_string(), "device_disconnected");
    EXPECT_GE(took, c.limit);
    EXPECT_LT(took, c.limit + 2s);
  }
}

// A chunk's acceptance comes after its read gave up; the retry of that chunk reads it first,
// so the retry is answered by its own status.
TEST_F(IapUpload, RetriedChunkReadsTheLateStatusBeforeItsOwn) {
  ASSERT_TRUE(iap_->start_program(image_of(600)));
  // The status of the next chunk arrives after the read gave up: long after its 50 ms
  // limit, so that a reader held up on a loaded machine still gives up first.
  sim::DeviceFaults slow;
  slow.reply_delay = 1000ms;
  bus_.set_faults(id_, slow);
  auto late = iap_->program();
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().is<hid_iap::error::Hid>());
  std::this_thread::sleep_for(1100ms);  // the late "accepted" status is readable now
  bus_.set_faults(id_, sim::DeviceFaults{});
  // The device rejects the retry; were the late acceptance taken for its answer, the
  // rejection would go unseen.
  fw_->reject({Boot::Command::Program});
  auto r = iap_->program();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "command failed Program");
  auto ok = iap_->program();
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 60);
}

TEST_F(IapUpload, LostDeviceIsAHidError) {
  ASSERT_TRUE(iap_->start_program(image_of(600)));
  sim::DeviceFaults leaves;
  leaves.disconnect_at = 2;
  bus_.set_faults(id_, leaves);
  ASSERT_TRUE(iap_->program());
  auto r = iap_->program();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "device_disconnected");
}

TEST_F(IapUpload, FailedEndWriteLeavesIdle) {
  ASSERT_TRUE(iap_->start_program(image_of(540)));
  while (iap_->state() == State::Programming) ASSERT_TRUE(iap_->program());
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(iap_->verify());
  bus_.unplug(id_);
  auto r = iap_->verify();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<hid_iap::error::Hid>());
  EXPECT_EQ(iap_->state(), State::Idle);
}

// The device answers the first Erase only after its read gave up: that status is owed, and
// the next command takes it before its own. Without the count the late acceptance passed
// for the second Erase's status, and every later command read the one before it, so a
// refused last Verify was never read and the upload ended as a success.
TEST_F(IapUpload, LateStatusIsTakenBeforeTheNextCommandsOwn) {
  struct Case {
    const char* what;
    Boot::Fault refused;
    const char* error;
  };
  const Case cases[] = {
      {"the device refuses the second Erase", {Boot::Command::Erase, 1}, "command failed Erase"},
      {"the device refuses the last Verify", {Boot::Command::Verify, 10}, "command failed Verify"},
  };
  for (const Case& c : cases) {
    // Each case on a device of its own.
    iap_.reset();
    bus_.unplug(id_);
    fw_ = std::make_shared<Boot>();
    id_ = bus_.plug(sim::keypad_bootloader_record(c.what), fw_);
    auto handle = bus_.open_path(c.what);
    ASSERT_TRUE(handle);
    iap_ = std::make_unique<IAP>(IAP::new_(std::move(*handle)));
    iap_->set_status_limits(50ms, 100ms);

    bus_.set_faults(id_, sim::DeviceFaults::late_by(150ms));
    auto late = iap_->start_program(image_of(600));
    ASSERT_FALSE(late) << c.what;
    EXPECT_EQ(late.error().to_string(), "device_disconnected") << c.what;
    EXPECT_EQ(iap_->owed_statuses(), 1u) << c.what;
    bus_.set_faults(id_, sim::DeviceFaults{});
    fw_->reject(c.refused);

    kestrin::Result<void, Error> r = kestrin::Ok{};
    if (auto started = iap_->start_program(image_of(600)); !started) r = kestrin::Err(started.error());
    while (r && iap_->state() == State::Programming) {
      if (auto p = iap_->program(); !p) r = kestrin::Err(p.error());
    }
    while (r && iap_->state() == State::Verifying) {
      if (auto v = iap_->verify(); !v) r = kestrin::Err(v.error());
    }
    ASSERT_FALSE(r) << c.what << ": reported a success";
    EXPECT_EQ(r.error().to_string(), c.error) << c.what;
    EXPECT_EQ(iap_->owed_statuses(), 0u) << c.what;
    EXPECT_EQ(fw_->ends(), 0u) << c.what;
    EXPECT_EQ(fw_->pending_replies(), 0u) << c.what;
  }
  // In step again: the next upload goes through.
  ASSERT_TRUE(iap_->start_program(image_of(600)));
  EXPECT_EQ(run_all().size(), 22u);
  EXPECT_EQ(fw_->ends(), 1u);
}

// A status that never comes: the device answers the next Erase, but the status owed before it
// is missing, so no later status can be told apart. The device is refused, on this connection
// and on a new one, until it is plugged in again.
TEST_F(IapUpload, StatusThatNeverComesRefusesTheDeviceUntilItIsPluggedInAgain) {
  fw_->keep_silent({Boot::Command::Erase});
  auto silent = iap_->start_program(image_of(600));
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().to_string(), "device_disconnected");
  EXPECT_FALSE(iap_->refused());

  auto out = iap_->start_program(image_of(600));
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().is<hid_iap::error::OutOfStep>());
  EXPECT_EQ(out.error().to_string(), "iap_out_of_step");
  EXPECT_TRUE(iap_->refused());
  EXPECT_EQ(iap_->state(), State::Idle);
  EXPECT_EQ(seen(), (std::vector<Seen>{{0x81, 0, 0}, {0x81, 0, 0}}));

  // Refused at once from now on: nothing is written.
  auto again = iap_->start_program(image_of(600));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().to_string(), "iap_out_of_step");
  EXPECT_EQ(seen().size(), 2u);

  // A new connection to the same device is refused too.
  iap_.reset();
  auto handle = bus_.open_path("sim/iap-0");
  ASSERT_TRUE(handle);
  iap_ = std::make_unique<IAP>(IAP::new_(std::move(*handle)));
  iap_->set_status_limits(50ms, 100ms);
  EXPECT_TRUE(iap_->refused());
  auto reconnected = iap_->start_program(image_of(600));
  ASSERT_FALSE(reconnected);
  EXPECT_EQ(reconnected.error().to_string(), "iap_out_of_step");
  EXPECT_EQ(seen().size(), 2u);

  // Unplugged and plugged in again, at the same path: a device that owes nothing.
  bus_.unplug(id_);
  bus_.replug(id_);
  fw_->clear_faults();
  iap_.reset();
  handle = bus_.open_path("sim/iap-0");
  ASSERT_TRUE(handle);
  iap_ = std::make_unique<IAP>(IAP::new_(std::move(*handle)));
  iap_->set_status_limits(50ms, 100ms);
  EXPECT_FALSE(iap_->refused());
  EXPECT_EQ(iap_->owed_statuses(), 0u);
  const auto image = image_of(600);
  ASSERT_TRUE(iap_->start_program(image));
  EXPECT_EQ(run_all().size(), 22u);
  EXPECT_EQ(fw_->image(), image);
}

// A connection that ends while its device owes a status hands the count to the next
// connection to that device. Here the second handle is open before the first Erase is
// written, so it gets its own copy of the late status, as a handle of hidraw does that is
// open when the status arrives.
TEST_F(IapUpload, NewConnectionTakesOverTheStatusesOwed) {
  struct Case {
    const char* what;
    sim::DeviceFaults fault;
    // Waits until the late status has arrived, before the first connection ends.
    std::chrono::milliseconds wait;
  };
  const Case cases[] = {
      // Comes when the host writes its next report: to the new connection, ahead of the
      // answer to its Erase.
      {"the late status reaches only the new connection", sim::DeviceFaults::late_by(150ms), 0ms},
      // Has arrived on both handles before the first connection ended: it pays there, and
      // the new connection's copy is dropped.
      {"the late status has reached both", sim::DeviceFaults::delayed(1000ms), 1100ms},
  };
  for (const Case& c : cases) {
    bus_.set_faults(id_, sim::DeviceFaults{});
    fw_->clear_faults();
    auto second = bus_.open_path("sim/iap-0");
    ASSERT_TRUE(second) << c.what;
    bus_.set_faults(id_, c.fault);
    ASSERT_FALSE(iap_->start_program(image_of(600))) << c.what;
    ASSERT_EQ(iap_->owed_statuses(), 1u) << c.what;
    std::this_thread::sleep_for(c.wait);
    bus_.set_faults(id_, sim::DeviceFaults{});

    // As a connect does: the old connection ends, the new handle is drained.
    iap_.reset();
    (void)hid::drain(**second);
    iap_ = std::make_unique<IAP>(IAP::new_(std::move(*second)));
    iap_->set_status_limits(50ms, 100ms);
    fw_->reject({Boot::Command::Erase});
    auto r = iap_->start_program(image_of(600));
    ASSERT_FALSE(r) << c.what << ": answered " << *r;
    EXPECT_EQ(r.error().to_string(), "command failed Erase") << c.what;
    EXPECT_EQ(iap_->owed_statuses(), 0u) << c.what;
    EXPECT_FALSE(iap_->refused()) << c.what;
  }
  ASSERT_TRUE(iap_->start_program(image_of(600)));
  EXPECT_EQ(run_all().size(), 22u);
}

}  // namespace
