// The bootloader upload through the dispatcher: connect_iap, iap_start and iap_flush with
// its progress events, against the simulated keypad bootloader.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_table.hpp"
#include "dispatcher/dispatcher.hpp"
#include "kestrin/log.hpp"
#include "sim/bootloader.hpp"
#include "sim/bus.hpp"
#include "sim/keyboard_bootloader.hpp"

namespace {

using namespace kestrin_configurator;
using namespace std::chrono_literals;
using dispatcher::Json;
using Boot = sim::KeypadBootloaderFirmware;

Json image_of(std::size_t n) {
  Json bytes = Json::array();
  for (std::size_t i = 0; i < n; ++i) bytes.push_back(i % 251);
  bytes[0x34] = 0x73;
  bytes[0x35] = 0x00;
  bytes[0x36] = 0x10;
  bytes[0x37] = 0x00;
  return bytes;
}

/// A bootloader that takes the reports after the first `free` only once the test opens the
/// gate: an upload stands still at that report, however fast or slow the machine runs.
class Gated final : public sim::Firmware {
public:
  Gated(std::shared_ptr<sim::Firmware> inner, std::size_t free) : inner_(std::move(inner)), free_(free) {}
  void on_output(const sim::OutputReport& report) override {
    std::unique_lock lock(mutex_);
    if (free_ > 0) {
      --free_;
    } else {
      held_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return open_; });
    }
    inner_->on_output(report);
  }
  std::optional<sim::InputReport> poll_input() override { return inner_->poll_input(); }
  /// Waits until a report stands at the gate.
  void wait_held() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return held_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

private:
  std::shared_ptr<sim::Firmware> inner_;
  std::size_t free_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool open_ = false;
};

class IapRows : public ::testing::Test {
protected:
  IapRows() { kestrin::log::set_sinks({logs.sink()}); }
  ~IapRows() override {
    pool.wait_idle();
    kestrin::log::set_sinks({});
  }

  void plug() { dev = bus.plug(sim::keypad_bootloader_record("sim/iap-0"), fw); }

  /// Starts a call; its answer is recorded in `order` when the main loop delivers it.
  std::shared_ptr<std::optional<dispatcher::Outcome>> start(std::string_view name, Json args = Json::object()) {
    auto out = std::make_shared<std::optional<dispatcher::Outcome>>();
    dispatcher::Dispatcher d(commands::command_table(), dispatcher::Context{state, app});
    const std::string label(name);
    d.command_dispatcher(name, std::move(args), dispatcher::Responder([this, out, label](dispatcher::Outcome o) {
                           order.push_back("answer " + label + " " + o.value.dump());
                           *out = o;
                         }));
    return out;
  }

  std::string call(std::string_view name, Json args = Json::object()) {
    auto out = start(name, std::move(args));
    main.run_until([&] { return out->has_value(); });
    return ((*out)->ok ? "ok " : "err ") + (*out)->value.dump();
  }

  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& o : order)
      if (o.rfind("event", 0) == 0) out.push_back(o);
    return out;
  }

  sim::Bus bus;
  state::AppState state{bus, *device::HidApi::create(bus)};
  dispatcher::QueueExecutor main;
  dispatcher::WorkerPool pool{2};
  std::vector<std::string> order;  // events and answers, as the page receives them
  dispatcher::App app{main, pool,
                      [this](const std::string& n, const Json& p) { order.push_back("event " + n + " " + p.dump()); }};
  kestrin::log::CaptureSink logs;
  std::shared_ptr<Boot> fw = std::make_shared<Boot>();
  sim::DeviceId dev = 0;
};

TEST_F(IapRows, ConnectAndStart) {
  EXPECT_EQ(call("connect_iap"), R"(err {"type":"device_not_found"})");
  // An image is judged before the slot: a refused one answers 0 even with no connection.
  EXPECT_EQ(call("iap_start", {{"data", Json::array({1, 2, 3})}}), "ok 0");
  EXPECT_EQ(call("iap_start", {{"data", image_of(513)}}), R"(err {"type":"device_disconnected"})");
  EXPECT_EQ(call("iap_flush"), R"(err {"type":"device_disconnected"})");

  plug();
  EXPECT_EQ(call("connect_iap"), "ok null");
  EXPECT_EQ(call("iap_start", {{"data", image_of(512)}}), "ok 0");
  EXPECT_EQ(fw->erases(), 0u);
  EXPECT_EQ(call("iap_start", {{"data", image_of(513)}}), "ok 513");
  EXPECT_EQ(fw->erases(), 1u);

  EXPECT_EQ(call("iap_start", {{"data", Json::array({1, 300})}}),
            "err \"invalid args `data` for command `iap_start`: invalid value: integer `300`, expected u8\"");
  EXPECT_EQ(call("iap_start"),
            "err \"invalid args `data` for command `iap_start`: command iap_start missing required key data\"");

  fw->reject({Boot::Command::Erase, 1});
  EXPECT_EQ(call("iap_start", {{"data", image_of(600)}}), R"(err {"type":"iap","data":"command failed Erase"})");
}

TEST_F(IapRows, FlushSendsEveryEventBeforeItsAnswer) {
  plug();
  ASSERT_EQ(call("connect_iap"), "ok null");
  ASSERT_EQ(call("iap_start", {{"data", image_of(130)}}), "ok 0");  // too short: refused
  ASSERT_EQ(call("iap_start", {{"data", image_of(600)}}), "ok 600");
  order.clear();
  EXPECT_EQ(call("iap_flush"), "ok null");
  pool.wait_idle();
  main.run_pending();

  std::vector<std::string> want;
  for (int done = 60; done <= 600; done += 60) want.push_back("event iap_process [" + std::to_string(done) + ",1]");
  want.push_back("event iap_process [0,1]");
  for (int done = 60; done <= 600; done += 60) want.push_back("event iap_process [" + std::to_string(done) + ",2]");
  want.push_back("event iap_process [600,2]");
  want.push_back("answer iap_flush null");
  EXPECT_EQ(order, want);
  EXPECT_EQ(fw->ends(), 1u);

  // A finished upload is Idle: a second flush answers at once, without events.
  order.clear();
  EXPECT_EQ(call("iap_flush"), "ok null");
  EXPECT_EQ(order, (std::vector<std::string>{"answer iap_flush null"}));
}

TEST_F(IapRows, MainLoopStaysFreeDuringTheUpload) {
  // The Erase goes through; the upload then stands at its second Program report until the
  // call beside it has been answered, whatever the machine's speed.
  auto gate = std::make_shared<Gated>(fw, 2);
  struct Opener {
    Gated& gate;
    ~Opener() { gate.open(); }  // never left shut, whatever fails
  } opener{*gate};
  dev = bus.plug(sim::keypad_bootloader_record("sim/iap-0"), gate);
  ASSERT_EQ(call("connect_iap"), "ok null");
  ASSERT_EQ(call("iap_start", {{"data", image_of(600)}}), "ok 600");
  order.clear();
  auto flush = start("iap_flush");
  gate->wait_held();
  // Another call is answered while the upload runs, and its progress reaches the page.
  EXPECT_EQ(call("get_firmware_kb_version"), R"(ok "0.1.2")");
  EXPECT_FALSE(flush->has_value());
  main.run_until([&] { return !events().empty(); });
  EXPECT_FALSE(flush->has_value());
  gate->open();
  main.run_until([&] { return flush->has_value(); });
  EXPECT_TRUE((*flush)->ok);
  EXPECT_EQ(events().size(), 22u);
  EXPECT_EQ(order.back(), "answer iap_flush null");
}

TEST_F(IapRows, RejectedChunkEndsTheUpload) {
  plug();
  ASSERT_EQ(call("connect_iap"), "ok null");
  ASSERT_EQ(call("iap_start", {{"data", image_of(600)}}), "ok 600");
  fw->reject({Boot::Command::Program, 3});
  order.clear();
  EXPECT_EQ(call("iap_flush"), R"(err {"type":"iap","data":"command failed Program"})");
  EXPECT_EQ(order, (std::vector<std::string>{"event iap_process [60,1]", "event iap_process [120,1]",
                                             R"(answer iap_flush {"type":"iap","data":"command failed Program"})"}));
  EXPECT_EQ(fw->verified_chunks(), 0u);
}

TEST_F(IapRows, LostDeviceDuringTheUpload) {
  plug();
  ASSERT_EQ(call("connect_iap"), "ok null");
  ASSERT_EQ(call("iap_start", {{"data", image_of(600)}}), "ok 600");
  bus.set_faults(dev, sim::DeviceFaults::disconnect_at_report(2));
  EXPECT_EQ(call("iap_flush"), R"(err {"type":"iap","data":"device_disconnected"})");
}

}  // namespace
