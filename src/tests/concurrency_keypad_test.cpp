// Live-value polls on the worker pool against synchronous commands on the same keypad.
//
// Many `get_debug_value_*` tasks run on the pool while the main thread sends, reads and
// queries the configuration of the same simulated keypad. The slot's mutex must keep every
// exchange whole on the wire (a request's reports, then only its own acknowledgements),
// every answer must be the right one, every call must be answered exactly once, and the
// whole run must end in bounded time.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_table.hpp"
#include "dispatcher/dispatcher.hpp"
#include "dispatcher/encode.hpp"
#include "kestrin/log.hpp"
#include "kestrin/packet.hpp"
#include "kestrin3k/config.hpp"
#include "kestrin4k/config.hpp"
#include "kestrin4k/packet_id.hpp"
#include "sim/bus.hpp"
#include "sim/keypad.hpp"

namespace {

using namespace kestrin_configurator;
using dispatcher::Json;
using Id = kestrin4k::packet_id::PacketID;

constexpr std::uint8_t id(Id i) { return static_cast<std::uint8_t>(i); }

// What the wire log of one device shows, exchange by exchange.
struct WireSummary {
  std::vector<std::string> faults;               // every way in which exchanges interleaved
  std::map<std::uint8_t, std::size_t> requests;  // request frames by packet id
  std::size_t acknowledgements = 0;
};

// Reassembles the output reports into frames and checks that each exchange is whole: a
// frame's continuation reports follow its first report directly, and after a request come
// only the acknowledgements of its own reply, numbered 1, 2, 3, ...
WireSummary read_wire(const std::vector<sim::OutputReport>& wire) {
  namespace packet = kestrin::packet;
  WireSummary s;
  std::size_t frame_left = 0;  // frame bytes still to come in continuation reports
  std::uint8_t next_ack = 1;   // the sequence number the next acknowledgement must carry
  bool in_exchange = false;
  for (std::size_t i = 0; i < wire.size(); ++i) {
    const auto& r = wire[i];
    const std::string at = "report " + std::to_string(i) + ": ";
    if (r[0] != 0) s.faults.push_back(at + "report id is not 0");
    if (r[1] == packet::kContinuation) {
      if (frame_left == 0) {
        s.faults.push_back(at + "continuation with no frame in progress");
        continue;
      }
      frame_left -= std::min<std::size_t>(frame_left, packet::kReportSize - 2);
      continue;
    }
    if (frame_left != 0) s.faults.push_back(at + "a new frame cuts the previous one short");
    const std::size_t length = (std::size_t{r[2]} << 8) | r[3];
    const std::size_t frame = length + 3;
    frame_left = frame > packet::kReportSize - 1 ? frame - (packet::kReportSize - 1) : 0;
    const bool ack = r[1] == id(Id::Ok) && length == 1;
    if (ack) {
      if (!in_exchange) s.faults.push_back(at + "acknowledgement outside an exchange");
      if (r[4] != next_ack) {
        s.faults.push_back(at + "acknowledgement " + std::to_string(r[4]) + " where " + std::to_string(next_ack) +
                           " was due");
      }
      next_ack = static_cast<std::uint8_t>(r[4] + 1);
      ++s.acknowledgements;
    } else {
      ++s.requests[r[1]];
      in_exchange = true;
      next_ack = 1;
    }
  }
  if (frame_left != 0) s.faults.push_back("the last frame is unfinished");
  return s;
}

// One call and its answers, kept on the thread that drains the main queue.
struct Call {
  std::string name;
  std::string expected;  // "ok ..." or "err ..."
  std::string or_else;   // a second acceptable answer, when not empty
  int answers = 0;
  std::string answer;

  bool right() const { return answer == expected || (!or_else.empty() && answer == or_else); }
};

class KeypadConcurrency : public ::testing::Test {
protected:
  KeypadConcurrency() {
    kestrin::log::set_sinks({});
    timing.report_pause = std::chrono::milliseconds(0);
    fw4 = std::make_shared<sim::KeypadFirmware>(sim::KeypadKind::FourKey);
    fw3 = std::make_shared<sim::KeypadFirmware>(sim::KeypadKind::ThreeKey);
    dev4 = bus.plug(sim::keypad_4k_record("sim/4k"), fw4);
    dev3 = bus.plug(sim::keypad_3k_record("sim/3k"), fw3);
    for (std::size_t k = 0; k < 4; ++k) {
      const auto n = static_cast<std::uint16_t>(k);
      fw4->set_live(k, {static_cast<std::uint16_t>(1001 + n), static_cast<std::uint16_t>(201 + n),
                        static_cast<std::uint16_t>(11 + n), static_cast<std::uint16_t>(k % 2)});
      if (k < 3) {
        fw3->set_live(k, {static_cast<std::uint16_t>(3001 + n), static_cast<std::uint16_t>(401 + n),
                          static_cast<std::uint16_t>(31 + n), static_cast<std::uint16_t>((k + 1) % 2)});
      }
    }
    fw3->set_side_button(0);
    auto open = [&](const char* path) { return device::HidDevice(std::move(bus.open_path(path)).value()); };
    *state.device_handle_4k.lock() = state::Kestrin4k(open("sim/4k"), timing);
    *state.device_handle_3k.lock() = state::Kestrin3k(open("sim/3k"), timing);
  }

  // Sends one call through the dispatcher on this (the main) thread; its answer is checked
  // once the main queue delivers it.
  void send(std::string name, Json args, std::string expected, std::string or_else = {}) {
    calls.push_back(Call{name, std::move(expected), std::move(or_else), 0, {}});
    Call* call = &calls.back();
    dispatcher.command_dispatcher(name, std::move(args), dispatcher::Responder([call](dispatcher::Outcome o) {
                                    ++call->answers;
                                    call->answer = (o.ok ? "ok " : "err ") + o.value.dump();
                                  }));
  }

  // One call answered before the concurrent part starts: the reference answer.
  std::string answer_of(std::string_view name) {
    std::optional<std::string> out;
    dispatcher.command_dispatcher(name, Json::object(), dispatcher::Responder([&](dispatcher::Outcome o) {
                                    out = (o.ok ? "ok " : "err ") + o.value.dump();
                                  }));
    main.run_until([&] { return out.has_value(); });
    return *out;
  }

  // Runs `body` as the main thread would, then drains the main queue until every call is
  // answered and the pool is idle. A run that does not end in time is a deadlock or a lost
  // answer; the stuck threads cannot be joined, so the process ends there.
  void run_main(const std::function<void()>& body) {
    auto run = std::async(std::launch::async, [&] {
      body();
      main.run_until([&] { return answered() == calls.size(); });
      pool.wait_idle();
      main.run_pending();  // a second answer would arrive here
    });
    if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      std::fputs("keypad commands did not finish: deadlock or a call left unanswered\n", stderr);
      std::_Exit(1);
    }
    run.get();
  }

  std::size_t answered() const {
    std::size_t n = 0;
    for (const auto& c : calls) n += c.answers > 0 ? 1 : 0;
    return n;
  }

  keypad::exchange::Timing timing = keypad::exchange::default_timing();
  sim::Bus bus;
  std::shared_ptr<sim::KeypadFirmware> fw4, fw3;
  sim::DeviceId dev4 = 0, dev3 = 0;
  state::AppState state{bus, *device::HidApi::create(bus)};
  dispatcher::QueueExecutor main;
  dispatcher::WorkerPool pool{8};
  dispatcher::App app{main, pool, [](const std::string&, const Json&) {}};
  dispatcher::Dispatcher dispatcher{commands::command_table(), dispatcher::Context{state, app}};
  std::deque<Call> calls;  // stable addresses for the responders
};

TEST_F(KeypadConcurrency, LiveValuePollsAndSynchronousCommandsKeepExchangesWhole) {
  const std::string debug4 = answer_of("get_debug_value_4k");
  const std::string debug3 = answer_of("get_debug_value_3k");
  const std::string status4 = answer_of("get_device_status_4k");
  const std::string status3 = answer_of("get_device_status_3k");
  // The readings are the simulated ones, so a mixed-up reply cannot pass as a reading.
  ASSERT_NE(debug4.find("1004"), std::string::npos) << debug4;
  ASSERT_NE(debug3.find("3003"), std::string::npos) << debug3;
  ASSERT_EQ(status4.rfind("ok {", 0), 0u) << status4;
  ASSERT_EQ(status3.rfind("ok {", 0), 0u) << status3;
  bus.clear_wire_log(dev4);
  bus.clear_wire_log(dev3);
  const std::size_t acks4_before = fw4->acknowledgements();
  const std::size_t acks3_before = fw3->acknowledgements();

  constexpr int kRounds = 100;
  constexpr int kPollsPerRound = 4;  // per keypad
  run_main([&] {
    for (int round = 0; round < kRounds; ++round) {
      for (int p = 0; p < kPollsPerRound; ++p) {
        send("get_debug_value_4k", Json::object(), debug4);
        send("get_debug_value_3k", Json::object(), debug3);
      }
      auto key4 = kestrin4k::config::Key::defaults();
      auto key3 = kestrin3k::config::Key::defaults();
      for (auto& k : key4.keys) k.press_percentage = static_cast<std::uint8_t>(10 + round);
      for (auto& k : key3.keys) k.press_percentage = static_cast<std::uint8_t>(50 + round);
      auto light4 = kestrin4k::config::Light::defaults();
      light4.max_brightness = static_cast<std::uint8_t>(100 + round);

      send("set_key_config_4k", Json{{"config", dispatcher::encode(key4)}}, "ok null");
      send("get_debug_value_4k", Json::object(), debug4);
      send("get_device_status_4k", Json::object(), status4);
      send("set_light_config_4k", Json{{"config", dispatcher::encode(light4)}}, "ok null");
      send("get_key_config_4k", Json::object(), "ok " + dispatcher::encode(key4).dump());
      send("set_key_config_3k", Json{{"config", dispatcher::encode(key3)}}, "ok null");
      send("get_debug_value_3k", Json::object(), debug3);
      send("get_device_status_3k", Json::object(), status3);
      send("get_key_config_3k", Json::object(), "ok " + dispatcher::encode(key3).dump());
      send("get_light_config_4k", Json::object(), "ok " + dispatcher::encode(light4).dump());
      main.run_pending();
    }
  });

  std::map<std::string, std::size_t> sent;
  for (const auto& c : calls) {
    ++sent[c.name];
    EXPECT_EQ(c.answers, 1) << c.name;
    EXPECT_TRUE(c.right()) << c.name << ": " << c.answer;
  }
  ASSERT_EQ(sent["get_debug_value_4k"], std::size_t{kRounds * (kPollsPerRound + 1)});

  const auto wire4 = read_wire(bus.wire_log(dev4));
  const auto wire3 = read_wire(bus.wire_log(dev3));
  EXPECT_EQ(wire4.faults, std::vector<std::string>{});
  EXPECT_EQ(wire3.faults, std::vector<std::string>{});
  // One request per call, and each acknowledgement was the one its reply waited for.
  EXPECT_EQ(wire4.requests, (std::map<std::uint8_t, std::size_t>{{id(Id::Debug), sent["get_debug_value_4k"]},
                                                                 {id(Id::GetStatus), kRounds},
                                                                 {id(Id::GetKeyConfig), kRounds},
                                                                 {id(Id::GetLightConfig), kRounds},
                                                                 {id(Id::SetKeyConfig), kRounds},
                                                                 {id(Id::SetLightConfig), kRounds}}));
  EXPECT_EQ(wire3.requests, (std::map<std::uint8_t, std::size_t>{{id(Id::Debug), sent["get_debug_value_3k"]},
                                                                 {id(Id::GetStatus), kRounds},
                                                                 {id(Id::GetKeyConfig), kRounds},
                                                                 {id(Id::SetKeyConfig), kRounds}}));
  EXPECT_GT(wire4.acknowledgements, 0u);
  EXPECT_GT(wire3.acknowledgements, 0u);
  EXPECT_EQ(wire4.acknowledgements, fw4->acknowledgements() - acks4_before);
  EXPECT_EQ(wire3.acknowledgements, fw3->acknowledgements() - acks3_before);
}

// The keypad leaves while polls wait for its slot: every call is still answered once, those
// sent after it left with the transport's failure.
TEST_F(KeypadConcurrency, UnplugWhilePollsWaitAnswersEveryCallOnce) {
  const std::string debug4 = answer_of("get_debug_value_4k");
  const std::string status4 = answer_of("get_device_status_4k");
  const std::string gone = R"(err {"type":"kestrin","data":"device_disconnected"})";
  constexpr int kRounds = 40;
  std::size_t first_after = 0;
  run_main([&] {
    for (int round = 0; round < kRounds; ++round) {
      if (round == kRounds / 2) {
        bus.unplug(dev4);
        first_after = calls.size();
      }
      const bool after = round >= kRounds / 2;
      for (int p = 0; p < 4; ++p) send("get_debug_value_4k", Json::object(), gone, after ? "" : debug4);
      send("get_device_status_4k", Json::object(), gone, after ? "" : status4);
      main.run_pending();
    }
  });
  ASSERT_GT(first_after, 0u);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].answers, 1) << calls[i].name << " #" << i;
    EXPECT_TRUE(calls[i].right()) << calls[i].name << " #" << i << ": " << calls[i].answer;
  }
}

// The checker itself: a poll slipped into the middle of another exchange is seen.
TEST(KeypadConcurrencyWire, InterleavedExchangesAreSeen) {
  auto report = [](std::uint8_t first, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    sim::OutputReport r{};
    r[1] = first;
    r[2] = a;
    r[3] = b;
    r[4] = c;
    return r;
  };
  const auto upload = report(id(Id::SetLightConfig), 0, 100, 0);  // two reports
  const auto more = report(kestrin::packet::kContinuation, 0, 0, 0);
  const auto poll = report(id(Id::Debug), 0, 0, 0);
  const auto ack1 = report(id(Id::Ok), 0, 1, 1);
  const auto ack2 = report(id(Id::Ok), 0, 1, 2);

  EXPECT_TRUE(read_wire({upload, more, poll, poll, ack1, ack2}).faults.empty());
  EXPECT_EQ(read_wire({upload, poll, more}).faults.size(), 2u);  // cut short, stray continuation
  EXPECT_EQ(read_wire({poll, ack1, poll, ack2}).faults.size(), 1u);
  EXPECT_EQ(read_wire({ack1}).faults.size(), 1u);
  EXPECT_EQ(read_wire({upload, more, poll, ack1, ack2, poll}).requests,
            (std::map<std::uint8_t, std::size_t>{{id(Id::Debug), 2}, {id(Id::SetLightConfig), 1}}));
}

}  // namespace
