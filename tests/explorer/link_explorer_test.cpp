// The link explorer: every schedule of a few steps against one simulated device, run in
// simulated time through the command functions of the command table, each checked against
// what a device link promises.
//
// A schedule starts with the device plugged, listed and connected, runs its steps (requests
// of each kind, saves, device_list, refresh_devices, the family's connect, connect_device
// with the last listed entry, the device plugged in again (at the same node when nothing
// holds it, else at a new one), and faults), then ends the faults and waits out the bound on
// a reply's delay. Checked:
//
//   own       an ok answer is the request's own: its own reply could come within the read
//             limit, and the answer is what a device without faults answers from the same
//             state (the reference); an upload succeeds only on statuses of its own (the
//             device accepted each command, and holds and verified the image)
//   ids       beyond the bound (overdue, or a delay longer than it) an ok answer is still
//             not one that the reply ids rule out: there is no reply of the answer's kind
//             (Ok, a ping's, a status) still on its way
//   limit     no call waits longer than its limit, in simulated time
//   recovers  once the faults end and the bound has passed, the device is listed and the
//             first request (after connecting where the slot holds no live driver) succeeds
//   handles   at the end no handle is open to a device that has gone
//
// The bound is the link's lifetime of a reply (kestrin/link.hpp): a device never answers later
// than that, since replies carry no request number and only time tells a lost reply from a
// late one.
//
// One thread drives everything, which simulated time needs (sim/bus.hpp).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cmdiap/cmdiap.hpp"
#include "commands/command_table.hpp"
#include "dispatcher/app.hpp"
#include "dispatcher/executor.hpp"
#include "kestrin/link.hpp"
#include "kestrin/log.hpp"
#include "kestrin/timing.hpp"
#include "keypad/exchange.hpp"
#include "sim/bootloader.hpp"
#include "sim/bus.hpp"
#include "sim/faults.hpp"
#include "sim/keyboard.hpp"
#include "sim/keypad.hpp"
#include "sim/kinds.hpp"
#include "state/app_state.hpp"
#include "support/test_clock.hpp"
#include "tallowmir/link.hpp"

namespace {

namespace dsp = kestrin_configurator::dispatcher;
namespace st = kestrin_configurator::state;
using dsp::Json;
using sim::FaultMode;
using std::chrono::milliseconds;

// The product's limits: in simulated time they cost nothing.
constexpr milliseconds kLimit = kestrin::timing::kReplyLimit;
constexpr milliseconds kPing = kestrin::timing::kPingLimit;
// The bound on a reply's delay: the link's lifetime of a reply.
constexpr milliseconds kBound = kLimit * kestrin::timing::kReplyLifetimeFactor;

enum class Kind { Keypad4k, Keypad3k, Keyboard, Bootloader4k, BootloaderKb };

bool is_family(Kind k) { return k == Kind::Keypad4k || k == Kind::Keypad3k || k == Kind::Keyboard; }

// The command suffix of the family that holds the device.
std::string suffix(Kind k) {
  switch (k) {
    case Kind::Keypad4k: return "4k";
    case Kind::Keypad3k: return "3k";
    default: return "kb";
  }
}

// The device kind's name, as the harness's `plug` takes it (sim/kinds.hpp).
const char* kind_name(Kind k) {
  switch (k) {
    case Kind::Keypad4k: return "4k";
    case Kind::Keypad3k: return "3k";
    case Kind::Keyboard: return "kb";
    case Kind::Bootloader4k: return "boot4k";
    case Kind::BootloaderKb: return "bootkb";
  }
  return "";
}

// ---- one device on a bus of its own, with the managed state over it ----------------------

dsp::QueueExecutor& main_executor() {
  static dsp::QueueExecutor main;
  return main;
}

dsp::App& app() {
  static dsp::WorkerPool pool(1);
  static dsp::App a(main_executor(), pool, [](const std::string&, const Json&) {});
  return a;
}

struct World {
  // `stem`: the device's node. A reference world computed in the middle of a schedule takes
  // a node of its own, so that the links of the two never meet under one path.
  explicit World(Kind k, const std::string& stem = "sim/d") : kind(k) {
    time.emplace(bus);
    auto made = sim::make_device(kind_name(kind), "");
    keypad = made->keypad;
    keyboard = made->keyboard;
    boot = made->boot4k;
    firmware = made->firmware;
    id = bus.plug_at_node(stem, made->record, firmware);
    state = st::AppState::create(bus).value();
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  kestrin::timing::TimePoint now() const { return bus.clock().now(); }

  // One call of a command row's body on this thread, as the dispatcher runs it.
  dsp::Outcome call(const std::string& name, Json args = Json::object()) {
    const dsp::Row* row = kestrin_configurator::commands::command_table().find(name);
    if (row == nullptr) throw std::logic_error("no command " + name);
    dsp::Context context{*state, app(), nullptr};
    auto body = row->prepare(context, args);
    if (!body) return dsp::Outcome::reject(body.error());
    dsp::Outcome out = (*body)();
    main_executor().run_pending();
    return out;
  }

  // What the reference answers depend on: whether a key configuration is stored.
  bool stored() const {
    if (keypad) return keypad->stored_key_config().has_value();
    if (keyboard) return keyboard->stored_config().has_value();
    return false;
  }
  std::vector<sim::Frame> requests() const {
    if (keypad) return keypad->requests();
    if (keyboard) return keyboard->requests();
    return {};
  }
  std::string path() const { return bus.record(id).path; }
  // Handles open to devices that have gone.
  std::size_t gone_handles() const { return bus.handles() - (bus.plugged(id) ? bus.open_handles(id) : 0); }

  Kind kind;
  sim::Bus bus;
  // The bus's clock is every link's while the world lives; the clock before comes back after
  // the state over it has gone.
  std::optional<support::SimulatedTime<sim::Bus>> time;
  std::shared_ptr<sim::Firmware> firmware;
  std::shared_ptr<sim::KeypadFirmware> keypad;
  std::shared_ptr<sim::KeyboardFirmware> keyboard;
  std::shared_ptr<sim::KeypadBootloaderFirmware> boot;
  sim::DeviceId id = 0;
  std::unique_ptr<st::AppState> state;
};

Json path_json(const std::string& path) { return Json(std::vector<int>(path.begin(), path.end())); }

// ---- steps -------------------------------------------------------------------------------

enum class Op { Request, List, Refresh, Connect, ConnectDevice, Replug, Fault, Upload };

struct Step {
  Op op;
  std::string text;
  std::string command;  // Request: the command (without the family suffix)
  sim::Fault fault{};
};

Step request(std::string command) { return {Op::Request, command, command}; }
Step fault(FaultMode mode, milliseconds ms = milliseconds(0)) {
  static const std::map<FaultMode, const char*> names{
      {FaultMode::None, "none"},       {FaultMode::Silent, "silent"}, {FaultMode::Disconnect, "disconnect"},
      {FaultMode::BadId, "bad_id"},    {FaultMode::Reject, "reject"}, {FaultMode::Late, "late"},
      {FaultMode::Overdue, "overdue"},
  };
  std::string text = names.at(mode);
  if (mode == FaultMode::Late) text += fmt::format(" {}", ms.count());
  return {Op::Fault, text, {}, {mode, ms, 1}};
}
const Step kList{Op::List, "device_list", {}};
const Step kRefresh{Op::Refresh, "refresh_devices", {}};
const Step kConnect{Op::Connect, "connect", {}};
const Step kConnectDevice{Op::ConnectDevice, "connect_device", {}};
// Unplugged and plugged in again, at the lowest free node: the same one when nothing holds
// it, another while a handle to the old one is open (a driver in its slot).
const Step kReplug{Op::Replug, "replug", {}};
const Step kUpload{Op::Upload, "upload", {}};

// The faults of the explorer: delays below, at and above the read limit, beyond the bound,
// overdue, and the device-level faults.
std::vector<Step> fault_steps(Kind kind) {
  std::vector<Step> out{
      fault(FaultMode::Late, milliseconds(1)), fault(FaultMode::Late, kLimit), fault(FaultMode::Late, kLimit * 3 / 2),
      fault(FaultMode::Late, kLimit * 3),      fault(FaultMode::Overdue),      fault(FaultMode::Silent)};
  if (kind != Kind::BootloaderKb) out.push_back(fault(FaultMode::Reject));
  if (is_family(kind)) out.push_back(fault(FaultMode::BadId));
  out.push_back(fault(FaultMode::Disconnect));
  out.push_back(fault(FaultMode::None));
  return out;
}

std::vector<Step> alphabet(Kind kind) {
  std::vector<Step> out;
  if (is_family(kind)) {
    // The keyboard's key configuration is a reply of many reports, like its live values; the
    // keypads' is the one of theirs.
    for (const char* r : {"get_device_status", "get_debug_value", "save_key_config"}) out.push_back(request(r));
    if (kind != Kind::Keyboard) out.push_back(request("get_key_config"));
    out.push_back(kConnect);
  } else if (kind == Kind::Bootloader4k) {
    out.push_back(kUpload);
    out.push_back(kConnect);
  } else {
    out.push_back(request("get_device_status"));
  }
  for (const Step& s : {kList, kRefresh, kConnectDevice, kReplug}) out.push_back(s);
  for (Step& s : fault_steps(kind)) out.push_back(std::move(s));
  return out;
}

// ---- reference answers -------------------------------------------------------------------

// What the command answers when its own reply comes at once, from a device with or without
// a stored key configuration whose replies are right (`reply`: none) or carry the fault
// `reply` (bad_id, reject); nothing when it fails. Computed once, on a world of its own.
std::optional<Json> reference(Kind kind, const std::string& command, bool stored, FaultMode reply = FaultMode::None) {
  static std::map<std::tuple<Kind, std::string, bool, FaultMode>, std::optional<Json>> cache;
  const auto key = std::make_tuple(kind, command, stored, reply);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  std::optional<Json> answer;
  {
    World w(kind, "sim/reference");
    if (w.keypad && stored) w.keypad->store_key_config(w.keypad->working_key_config());
    if (w.keyboard && !stored) throw std::logic_error("the keyboard starts with a stored configuration");
    if (!w.call("connect_" + suffix(kind)).value.get<bool>()) throw std::logic_error("reference did not connect");
    sim::set_fault(w.bus, w.id, {reply});
    const dsp::Outcome o = w.call(command + "_" + suffix(kind));
    if (o.ok) answer = o.value;
    if (!o.ok && reply == FaultMode::None) throw std::logic_error("reference failed: " + o.value.dump());
  }
  return cache[key] = answer;
}

// The image every upload sends.
std::vector<std::uint8_t> image() {
  std::vector<std::uint8_t> out(513);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 3);
  out[0x34] = 0x73;
  out[0x35] = 0x00;
  out[0x36] = 0x10;
  out[0x37] = 0x00;
  return out;
}
constexpr std::size_t kImageChunks = (513 + 59) / 60;

// ---- one schedule --------------------------------------------------------------------

class Schedule {
public:
  // A new bus: what links of an earlier schedule left under its path was of another device.
  explicit Schedule(Kind kind) : w_((kestrin::link::forget_left_links(), kind)) {}

  struct Verdict {
    std::vector<std::string> violations;  // each "property: what (call N)"
    std::string trace;                    // every call and step, numbered
  };

  // Runs the steps and the ending.
  Verdict run(const std::vector<Step>& steps) {
    prefix();
    for (const Step& s : steps) step(s);
    ending();
    Verdict v{violations_, {}};
    for (std::size_t i = 0; i < trace_.size(); ++i) v.trace += fmt::format("\n    {:2} {}", i + 1, trace_[i]);
    return v;
  }

private:
  bool beyond() const {
    return fault_.mode == FaultMode::Overdue || (fault_.mode == FaultMode::Late && fault_.ms > kBound);
  }
  // The device's own reply to a request written now can reach a read waiting the read limit.
  bool own_reply_in_time() const {
    return fault_.mode == FaultMode::None || (fault_.mode == FaultMode::Late && fault_.ms <= kLimit);
  }

  void violation(const std::string& what) { violations_.push_back(what + fmt::format(" (call {})", trace_.size())); }

  // Calls `name`, records it, and checks that it waited no longer than `limit`; without one,
  // than a request's: the bound once, and for each report written a wait for the link to be
  // in step and one for the answer, each at most the read limit.
  dsp::Outcome call(const std::string& name, std::optional<milliseconds> within, Json args = Json::object()) {
    const auto start = w_.now();
    const std::size_t written = w_.bus.plugged(w_.id) ? w_.bus.wire_log(w_.id).size() : 0;
    dsp::Outcome o = w_.call(name, std::move(args));
    const auto took = std::chrono::duration_cast<milliseconds>(w_.now() - start);
    const std::size_t writes = w_.bus.wire_log(w_.id).size() - std::min(written, w_.bus.wire_log(w_.id).size());
    const milliseconds limit =
        within.value_or(kBound + 2 * kLimit * static_cast<int>(std::max<std::size_t>(writes, 1)));
    trace_.push_back(fmt::format("{} -> {} {} ({} ms)", name, o.ok ? "ok" : "err", o.value.dump(), took.count()));
    if (took > limit)
      violation(fmt::format("limit: {} waited {} ms, its limit is {} ms", name, took.count(), limit.count()));
    return o;
  }

  void note(const std::string& text) { trace_.push_back(text); }

  // Remembers the device's entry of a list; false when it is not listed.
  bool take_list(const Json& list) {
    if (!list.is_array()) return false;
    for (const Json& e : list) {
      if (e.value("path", Json()) == path_json(w_.path())) {
        listed_ = e;
        return true;
      }
    }
    return false;
  }

  // A device held by a live connection is always listed (where the enumeration has it): the
  // page is never told that it is gone while its handle works.
  void list() {
    const bool listed = take_list(call("device_list", 3 * kPing).value);
    if (held_ && w_.bus.plugged(w_.id) && enumerated() && !listed) {
      violation("listed: the held device is left out of the list");
    }
  }

  bool enumerated() {
    const auto api = w_.state->api_handle.lock();
    const auto& records = api->devices();
    return std::any_of(records.begin(), records.end(), [&](const hid::DeviceRecord& r) { return r.path == w_.path(); });
  }

  void prefix() {
    note(fmt::format("plug at {}", w_.path()));
    call("refresh_devices", milliseconds(0));
    take_list(call("device_list", 3 * kPing).value);
    if (is_family(w_.kind)) {
      if (call("connect_" + suffix(w_.kind), kBound + 4 * kLimit).value != Json(true))
        violation("setup: no connection");
    } else if (w_.kind == Kind::Bootloader4k) {
      if (!call("connect_iap", milliseconds(0)).ok) violation("setup: no bootloader connection");
    } else if (listed_) {
      call("connect_device", kBound + 4 * kLimit, Json{{"deviceInfo", *listed_}});
    }
    held_ = true;
  }

  void step(const Step& s) {
    const std::size_t requests_before = w_.requests().size();
    const std::size_t wire_before = w_.bus.wire_log(w_.id).size();
    const bool beyond_now = beyond();
    switch (s.op) {
      case Op::Request: run_request(s.command); break;
      case Op::List: list(); break;
      case Op::Refresh: call("refresh_devices", milliseconds(0)); break;
      case Op::Connect: connect(); break;
      case Op::ConnectDevice: connect_device(); break;
      case Op::Replug: replug(); break;
      case Op::Fault:
        note("fault " + s.text);
        if (!sim::set_fault(w_.bus, w_.id, s.fault)) throw std::logic_error("fault not simulated: " + s.text);
        fault_ = s.fault;
        reject_armed_ = w_.boot && s.fault.mode == FaultMode::Reject;
        break;
      case Op::Upload: upload(); break;
    }
    // What a step beyond the bound asked may still come, later than any read waits for it.
    if (beyond_now && w_.bus.wire_log(w_.id).size() > wire_before) beyond_asked_ = true;
    if (beyond_now && w_.bus.plugged(w_.id)) {
      const auto reqs = w_.requests();
      for (std::size_t i = requests_before; i < reqs.size(); ++i) {
        if (reqs[i].id != 3) stale_ok_ = true;  // a Ping's answer carries its own id
      }
      const auto wire = w_.bus.wire_log(w_.id);
      for (std::size_t i = wire_before; i < wire.size(); ++i) {
        if (wire[i][1] >= 0x80 && wire[i][1] <= 0x82) stale_status_ = true;
      }
    }
    if (fault_.mode == FaultMode::Disconnect && !w_.bus.plugged(w_.id)) {
      // The device has left; it comes back only when plugged in again.
      fault_ = sim::Fault{};
      held_ = false;
      gone_ = true;
    }
  }

  void run_request(const std::string& command) {
    const bool stored_before = w_.stored();
    const std::string name = command + "_" + suffix(w_.kind);
    const dsp::Outcome o = call(name, std::nullopt);
    if (!o.ok) return;
    if (!is_family(w_.kind)) {
      violation("own: " + name + " answered ok from a bootloader");
      return;
    }
    // The reference answers from the state the device had when it took the request (a
    // save changes it only by its own request).
    const bool stored = command == "save_key_config" ? stored_before : w_.stored();
    std::optional<Json> expected;
    if (own_reply_in_time()) expected = reference(w_.kind, command, stored);
    if (fault_.mode == FaultMode::BadId || fault_.mode == FaultMode::Reject) {
      expected = reference(w_.kind, command, stored, fault_.mode);
    }
    if (o.value == expected || stale_ok_) return;
    violation(fmt::format("own: {} answered {} under fault {}; its own answer is {}", name, o.value.dump(),
                          describe(fault_), expected ? expected->dump() : std::string("a failure")));
  }

  void connect() {
    if (w_.kind == Kind::Bootloader4k) {
      if (call("connect_iap", milliseconds(0)).ok) held_ = true;
      return;
    }
    // A held device with a reply expected is listed, and so connected, from what its
    // driver knows: true says nothing about an answer.
    if (call("connect_" + suffix(w_.kind), kBound + 4 * kLimit).value == Json(true) && w_.bus.plugged(w_.id)) {
      held_ = true;
    }
  }

  void connect_device() {
    if (!listed_) {
      note("connect_device: nothing listed");
      return;
    }
    const dsp::Outcome o = call("connect_device", kBound + 4 * kLimit, Json{{"deviceInfo", *listed_}});
    const bool opened_current = (*listed_)["path"] == path_json(w_.path()) && w_.bus.plugged(w_.id);
    if (o.value == Json(true) && opened_current) held_ = true;
  }

  void replug() {
    const std::string before = w_.path();
    if (w_.bus.plugged(w_.id)) w_.bus.unplug(w_.id);
    w_.bus.replug(w_.id);
    note(fmt::format("replugged: {} -> {}", before, w_.path()));
    // The device starts again without faults; what was on its way is lost.
    sim::set_fault(w_.bus, w_.id, sim::Fault{});
    fault_ = sim::Fault{};
    reject_armed_ = false;
    held_ = false;
    gone_ = false;
  }

  void upload() {
    const auto erases_before = count_wire(0x81);
    const bool erase_rejected = reject_armed_;
    const dsp::Outcome started = call("iap_start", kBound + 2 * kLimit, Json{{"data", image()}});
    if (count_wire(0x81) > erases_before && reject_armed_) {
      // The refusal was for this Erase; the bootloader answers as before after it.
      reject_armed_ = false;
      fault_ = sim::Fault{};
    }
    if (!started.ok) return;
    const bool start_own = own_reply_in_time() && !erase_rejected && started.value == Json(image().size());
    const auto start = w_.now();
    const bool flushed = flush();
    const auto took = std::chrono::duration_cast<milliseconds>(w_.now() - start);
    note(fmt::format("iap_flush -> {} ({} ms)", flushed ? "ok" : "err", took.count()));
    const milliseconds limit = kBound + 2 * kImageChunks * kLimit + kLimit;
    if (took > limit)
      violation(fmt::format("limit: iap_flush waited {} ms, its limit is {} ms", took.count(), limit.count()));
    if (!flushed) return;
    const bool own = start_own && own_reply_in_time() && w_.boot->image() == image();
    if (!own && !stale_status_)
      violation("own: an upload succeeded on statuses not its own, under fault " + describe(fault_));
  }

  // The rest of a started upload, as iap_flush runs it but with no pause between steps.
  bool flush() {
    return kestrin_configurator::cmdiap::iap_flush(
               w_.state->iap_device, [](std::uint16_t, std::uint8_t) {}, std::chrono::microseconds(0))
        .has_value();
  }

  std::size_t count_wire(std::uint8_t command) const {
    const auto wire = w_.bus.wire_log(w_.id);
    return static_cast<std::size_t>(
        std::count_if(wire.begin(), wire.end(), [&](const sim::OutputReport& r) { return r[1] == command; }));
  }

  static std::string describe(const sim::Fault& f) {
    switch (f.mode) {
      case FaultMode::None: return "none";
      case FaultMode::Silent: return "silent";
      case FaultMode::Disconnect: return "disconnect";
      case FaultMode::BadId: return "bad_id";
      case FaultMode::Reject: return "reject";
      case FaultMode::Late: return fmt::format("late {}", f.ms.count());
      case FaultMode::Overdue: return "overdue";
    }
    return "?";
  }

  // The faults end; once every reply still on its way has come (the bound, or the longest
  // delay beyond it) the device is listed and answers its first request.
  void ending() {
    note("fault none");
    sim::set_fault(w_.bus, w_.id, sim::Fault{});
    fault_ = sim::Fault{};
    reject_armed_ = false;
    if (gone_) {
      w_.bus.replug(w_.id);
      note(fmt::format("plugged in again at {}", w_.path()));
    }
    w_.bus.advance(3 * kLimit);
    note(fmt::format("wait {}", (3 * kLimit).count()));
    // A reply beyond the bound may still be queued, or come with the host's next report
    // (overdue): nothing in time can be promised after one.
    const bool promise = !beyond_asked_;
    call("refresh_devices", milliseconds(0));
    const bool listed = take_list(call("device_list", 3 * kPing).value);
    if (promise && !listed) violation("recovers: the device is not listed");
    if (is_family(w_.kind)) {
      if (!held_) {
        if (call("connect_" + suffix(w_.kind), kBound + 4 * kLimit).value == Json(true)) {
          held_ = true;
        } else if (promise) {
          violation("recovers: the device does not connect");
        }
      }
      const dsp::Outcome o = call("get_device_status_" + suffix(w_.kind), kBound + 2 * kLimit);
      if (promise && (!o.ok || o.value != reference(w_.kind, "get_device_status", w_.stored()))) {
        violation("recovers: the first request after the bound does not succeed");
      }
    } else if (w_.kind == Kind::BootloaderKb) {
      if (!held_ && listed_) call("connect_device", kBound + 4 * kLimit, Json{{"deviceInfo", *listed_}});
    } else if (w_.kind == Kind::Bootloader4k) {
      if (!held_) held_ = call("connect_iap", milliseconds(0)).ok;
      const dsp::Outcome started = call("iap_start", kBound + 4 * kLimit, Json{{"data", image()}});
      const bool flushed = started.ok && flush();
      note(fmt::format("iap_flush -> {}", flushed ? "ok" : "err"));
      if (promise && !(flushed && w_.boot->image() == image())) {
        violation("recovers: the first upload after the bound does not succeed");
      }
    }
    if (w_.gone_handles() != 0) {
      violation(fmt::format("handles: {} handle(s) still open to a device that has gone", w_.gone_handles()));
    }
  }

  World w_;
  std::vector<std::string> trace_;
  std::vector<std::string> violations_;
  sim::Fault fault_{};
  std::optional<Json> listed_;
  bool held_ = false;          // the slot holds a live connection to the device as plugged now
  bool gone_ = false;          // the device has left by a disconnect fault
  bool reject_armed_ = false;  // the bootloader refuses its next Erase
  // Replies asked beyond the bound that may still come: an Ok reply, a status.
  bool stale_ok_ = false;
  bool stale_status_ = false;
  bool beyond_asked_ = false;  // something was written while replies came beyond the bound
};

// ---- running ---------------------------------------------------------------------------

struct Quiet {
  Quiet() {
    auto t = keypad::exchange::default_timing();
    t.report_pause = milliseconds(0);
    keypad::exchange::set_default_timing(t);
    auto link = tallowmir::tallowmir::default_link_timing();
    link.pause = nullptr;
    tallowmir::tallowmir::set_default_link_timing(link);
    kestrin::log::set_sinks({});
  }
};

// Runs one schedule.
Schedule::Verdict run(Kind kind, const std::vector<Step>& steps) {
  static const Quiet quiet;
  return Schedule(kind).run(steps);
}

std::string text(const std::vector<Step>& steps) {
  std::string out;
  for (const Step& s : steps) out += (out.empty() ? "" : ", ") + s.text;
  return out.empty() ? "(no steps)" : out;
}

// Every schedule of up to `length` steps of the kind's alphabet; the failures by property,
// with the first few schedules that show each.
void explore(Kind kind, std::size_t length) {
  const std::vector<Step> steps = alphabet(kind);
  std::map<std::string, std::size_t> failures;
  std::map<std::string, std::vector<std::string>> examples;
  std::size_t schedules = 0;
  std::vector<std::size_t> digits;
  for (std::size_t n = 0; n <= length; ++n) {
    digits.assign(n, 0);
    for (;;) {
      std::vector<Step> schedule;
      for (std::size_t d : digits) schedule.push_back(steps[d]);
      ++schedules;
      const Schedule::Verdict verdict = run(kind, schedule);
      std::set<std::string> broken;
      for (const std::string& v : verdict.violations) broken.insert(v.substr(0, v.find(':')));
      for (const std::string& property : broken) {
        if (++failures[property] > 2) continue;
        std::string shown = text(schedule);
        for (const std::string& v : verdict.violations) shown += "\n  " + v;
        examples[property].push_back(shown + verdict.trace);
      }
      std::size_t i = 0;
      while (i < n && ++digits[i] == steps.size()) digits[i++] = 0;
      if (i == n) break;
    }
  }
  for (const auto& [property, count] : failures) {
    std::string shown;
    for (const auto& e : examples[property]) shown += "\n" + e;
    ADD_FAILURE() << count << " of " << schedules << " schedules break '" << property << "'" << shown;
  }
  ::testing::Test::RecordProperty("schedules", static_cast<int>(schedules));
}

void expect_holds(Kind kind, const std::vector<Step>& steps) {
  const Schedule::Verdict verdict = run(kind, steps);
  std::string shown;
  for (const auto& v : verdict.violations) shown += "\n  " + v;
  EXPECT_TRUE(verdict.violations.empty()) << text(steps) << shown << verdict.trace;
}

#ifndef KESTRIN_EXPLORER_LENGTH
#define KESTRIN_EXPLORER_LENGTH 4
#endif
// The longest schedule explored (a sanitizer tree sets a shorter one).
constexpr std::size_t kLength = KESTRIN_EXPLORER_LENGTH;

TEST(LinkExplorer, Keypad4k) { explore(Kind::Keypad4k, kLength); }
TEST(LinkExplorer, Keypad3k) { explore(Kind::Keypad3k, kLength); }
TEST(LinkExplorer, Keyboard) { explore(Kind::Keyboard, kLength); }
TEST(LinkExplorer, KeypadBootloader) { explore(Kind::Bootloader4k, kLength); }
TEST(LinkExplorer, KeyboardBootloader) { explore(Kind::BootloaderKb, kLength); }

// ---- the rows of the faults found by hand, on every family ---------------------------------

const Kind kFamilies[] = {Kind::Keypad4k, Kind::Keypad3k, Kind::Keyboard};

// A request takes an earlier request's reply: a reading's reply passes for a status from a
// device that answers nothing, or a refused save answers ok. The lists' pings of a device
// somewhat over the read limit late.
TEST(LinkRows, ARequestNeverTakesAnEarlierRequestsReply) {
  for (Kind kind : kFamilies) {
    SCOPED_TRACE(suffix(kind));
    const Step late = fault(FaultMode::Late, kLimit * 11 / 10);
    expect_holds(kind, {request("get_device_status"), late, kList, kList, request("get_debug_value"),
                        fault(FaultMode::Silent), request("get_device_status")});
    expect_holds(kind, {request("get_device_status"), late, kList, kList, request("save_key_config"),
                        fault(FaultMode::Reject), request("save_key_config")});
  }
}

// A link is never stuck: after a late reply and a silent spell, requests, the list and a new
// connection work once the device answers again, and so after it is plugged in again.
TEST(LinkRows, ALinkIsNeverStuck) {
  for (Kind kind : kFamilies) {
    SCOPED_TRACE(suffix(kind));
    const Step late = fault(FaultMode::Late, kLimit * 11 / 10);
    const Step silent = fault(FaultMode::Silent);
    const Step none = fault(FaultMode::None);
    expect_holds(kind, {late, request("get_device_status"), silent, request("get_device_status"), none});
    expect_holds(kind, {late, request("get_device_status"), silent, request("get_device_status"), none, kConnect});
    expect_holds(kind, {late, request("get_device_status"), silent, request("get_device_status"), none, kReplug});
  }
}

// A connection made after a slow reply and a replug at the same node works.
TEST(LinkRows, AReconnectAfterASlowReplyWorks) {
  for (Kind kind : kFamilies) {
    SCOPED_TRACE(suffix(kind));
    expect_holds(
        kind, {kRefresh, fault(FaultMode::Late, kLimit * 4 / 3), request("get_device_status"),
               request("get_device_status"), kReplug, kRefresh, kList, kConnectDevice, request("get_device_status")});
  }
}

// The list never waits on a held device out of step: a silent held device after one failed
// request costs the list at most the ping's limit (the limit check of every call).
TEST(LinkRows, TheListNeverWaitsOnAHeldDeviceOutOfStep) {
  for (Kind kind : kFamilies) {
    SCOPED_TRACE(suffix(kind));
    expect_holds(kind, {fault(FaultMode::Silent), request("get_device_status"), kList, kList});
  }
}

// After a silent spell the first list names the held device.
TEST(LinkRows, AfterASilentSpellTheFirstListNamesTheHeldDevice) {
  for (Kind kind : kFamilies) {
    SCOPED_TRACE(suffix(kind));
    expect_holds(kind, {fault(FaultMode::Silent), request("get_device_status"), request("get_debug_value"),
                        fault(FaultMode::None), kList});
  }
}

// Failed uploads and replugs leave no handle open to a bootloader gone, and a bootloader
// whose only fault was silence uploads once it answers again.
TEST(LinkRows, BootloaderConnectionsLeaveNoHandleOpen) {
  const Step silent = fault(FaultMode::Silent);
  const Step none = fault(FaultMode::None);
  expect_holds(Kind::Bootloader4k, {silent, kUpload, none, kUpload});
  expect_holds(Kind::Bootloader4k,
               {silent, kUpload, none, kReplug, kConnect, silent, kUpload, none, kReplug, kConnect, kUpload});
  expect_holds(Kind::Bootloader4k, {silent, kUpload, kReplug, kRefresh, kList, kConnectDevice, none, kUpload});
}

}  // namespace
