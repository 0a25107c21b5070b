#include "hid_iap/iap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <memory>
#include <vector>

#include "sim/bootloader.hpp"
#include "sim/bus.hpp"
#include "support/test_clock.hpp"
#include "kestrin/timing.hpp"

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
      // A new connection to the device plugged in again, so that the Program case starts
      // from a fresh Erase (the silent one's status expired with its read, at the lifetime).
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

// The bootloader link in simulated time: long limits, no real waits, and no verdict that
// depends on the machine's speed. A status comes at most the link's lifetime (10 s: twice the
// 5 s status limit) after its command.
class IapLink : public IapUpload {
protected:
  void SetUp() override {
    time_.emplace(bus_);
    id_ = bus_.plug(sim::keypad_bootloader_record("sim/iap-0"), fw_);
    iap_ = connect();
  }
  void TearDown() override {
    iap_.reset();
    time_.reset();
  }

  std::unique_ptr<IAP> connect() {
    auto handle = bus_.open_path("sim/iap-0");
    EXPECT_TRUE(handle);
    auto iap = std::make_unique<IAP>(IAP::new_(std::move(*handle)));
    iap->set_status_limits(5000ms, 10000ms);
    return iap;
  }

  // A whole upload of `image`; the first error, if any.
  kestrin::Result<void, Error> upload(const std::vector<std::uint8_t>& image) {
    if (auto started = iap_->start_program(image); !started) return kestrin::Err(started.error());
    while (iap_->state() == State::Programming) {
      if (auto p = iap_->program(); !p) return kestrin::Err(p.error());
    }
    while (iap_->state() == State::Verifying) {
      if (auto v = iap_->verify(); !v) return kestrin::Err(v.error());
    }
    return kestrin::Ok{};
  }

  kestrin::timing::TimePoint now() const { return bus_.clock().now(); }

  std::optional<support::SimulatedTime<sim::Bus>> time_;
};

// A chunk's status comes after its read gave up (7 s after the command, within the
// lifetime): the next command waits for it and discards it before it is written, so it is
// answered by its own status. Taken for the next command's, the late acceptance would have
// hidden the refusal of the second Erase or of the last Verify, and the upload would have
// ended as a success.
TEST_F(IapLink, ALateStatusIsWaitedOutBeforeTheNextCommand) {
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
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(iap_->start_program(image_of(600)));
    bus_.set_faults(id_, sim::DeviceFaults::delayed(7000ms));
    const auto written = now();
    auto late = iap_->program();
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().to_string(), "device_disconnected");
    EXPECT_TRUE(iap_->link().expected());
    EXPECT_EQ(iap_->link().expires(), written + 10000ms);
    bus_.set_faults(id_, sim::DeviceFaults{});  // the late status keeps its time
    fw_->reject(c.refused);

    auto r = upload(image_of(600));
    ASSERT_FALSE(r) << "reported a success";
    EXPECT_EQ(r.error().to_string(), c.error);
    EXPECT_FALSE(iap_->link().expected());
    EXPECT_EQ(fw_->ends(), 0u);
    EXPECT_EQ(fw_->pending_replies(), 0u);
  }
  // In step: the next upload goes through on its own statuses.
  ASSERT_TRUE(iap_->start_program(image_of(600)));
  EXPECT_EQ(run_all().size(), 22u);
  EXPECT_EQ(fw_->ends(), 1u);
}

// A chunk's acceptance comes after its read gave up; the retry of that chunk reads it first,
// so the retry is answered by its own status: within the lifetime the retry waits for it,
// and one that came after the lifetime, before the retry, is discarded with what is queued.
// In simulated time, so no margin of real time between the status and the retry decides it.
TEST_F(IapLink, RetriedChunkReadsTheLateStatusBeforeItsOwn) {
  struct Case {
    const char* what;
    std::chrono::milliseconds delay, idle;
  };
  const Case cases[] = {
      {"within the lifetime, awaited by the retry", 7000ms, 0ms},
      {"after the lifetime, come before the retry", 15000ms, 15000ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(iap_->start_program(image_of(600)));
    bus_.set_faults(id_, sim::DeviceFaults::delayed(c.delay));
    auto late = iap_->program();
    ASSERT_FALSE(late);
    EXPECT_TRUE(late.error().is<hid_iap::error::Hid>());
    bus_.set_faults(id_, sim::DeviceFaults{});     // the late status keeps its time
    if (c.idle.count() > 0) bus_.advance(c.idle);  // the late "accepted" status has come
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
}

// A status that never comes expires: the next command waits for it until then (no longer
// than its own limit) and goes out; the device is never refused, on this connection or on a
// new one, and needs no replug.
TEST_F(IapLink, AStatusThatNeverComesExpiresAndTheDeviceIsNotRefused) {
  struct Case {
    const char* what;
    bool new_connection;
  };
  for (const Case c : {Case{"on the same connection", false}, Case{"on a new connection", true}}) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(iap_->start_program(image_of(600)));
    fw_->keep_silent({Boot::Command::Program});
    const auto written = now();
    auto silent = iap_->program();
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().to_string(), "device_disconnected");
    if (c.new_connection) {
      iap_.reset();
      iap_ = connect();
      EXPECT_TRUE(iap_->link().expected());
    }
    const auto image = image_of(600);
    auto r = upload(image);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(fw_->image(), image);
    // The Erase went out once the silent status had expired, not before.
    const auto wire = seen();
    const auto erase = std::find_if(wire.rbegin(), wire.rend(), [](const Seen& x) { return x.command == 0x81; });
    ASSERT_NE(erase, wire.rend());
    EXPECT_GE(now(), written + 10000ms);
  }
}

// No handle is set aside: a connection that ends while a status is expected closes its
// handle and leaves only the time that status expires under its path. A new connection to
// that path waits it out, whether its handle gets the late status (open before it came) or
// not (opened after), and is answered by its own statuses.
TEST_F(IapLink, ANewConnectionWaitsOutTheStatusAnEndedOneExpected) {
  struct Case {
    const char* what;
    bool opened_before;
  };
  for (const Case c :
       {Case{"the new handle gets the late status", true}, Case{"the late status came before the new handle", false}}) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(iap_->start_program(image_of(600)));
    std::unique_ptr<hid::Handle> second;
    if (c.opened_before) second = std::move(bus_.open_path("sim/iap-0")).value();
    bus_.set_faults(id_, sim::DeviceFaults::delayed(7000ms));
    ASSERT_FALSE(iap_->program());
    const auto expires = iap_->link().expires();
    bus_.set_faults(id_, sim::DeviceFaults{});
    if (!c.opened_before) {
      bus_.advance(2500ms);  // the late status reaches the first handle only
      second = std::move(bus_.open_path("sim/iap-0")).value();
    }

    // As a connect does: the old connection ends, the new handle is drained.
    iap_.reset();
    EXPECT_EQ(bus_.handles(), 1u);
    (void)hid::drain(*second);
    iap_ = std::make_unique<IAP>(IAP::new_(std::move(second)));
    iap_->set_status_limits(5000ms, 10000ms);
    EXPECT_TRUE(iap_->link().expected());
    EXPECT_EQ(iap_->link().expires(), expires);
    fw_->reject({Boot::Command::Erase});
    auto r = iap_->start_program(image_of(600));
    ASSERT_FALSE(r) << "answered " << *r;
    EXPECT_EQ(r.error().to_string(), "command failed Erase");
    EXPECT_FALSE(iap_->link().expected());
  }
  ASSERT_TRUE(iap_->start_program(image_of(600)));
  EXPECT_EQ(run_all().size(), 22u);
  EXPECT_EQ(bus_.handles(), 1u);
}

}  // namespace
