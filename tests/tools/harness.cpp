/*
 * Drives the application from text lines: handle_line() takes one JSON request, handle() picks the
 * action by the first control key it finds, and the answer goes back as a JSON object with "ok" or
 * "err" and a sequence number. Commands run through the dispatcher on the harness's main loop,
 * while plug, fault and wire requests act on a simulated device bus. The caller names devices by
 * label, and devices_ maps a label to its kind and bus id. Events draw their numbers from the same
 * counter as the answers, so both fall into one order.
 */
#include "commands/command_table.hpp"
#include "harness.hpp"

#include <chrono>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "dispatcher/nesting.hpp"
#include "kestrin/timing.hpp"
#include "keypad/exchange.hpp"
#include "sim/bootloader.hpp"
#include "sim/faults.hpp"
#include "sim/keyboard.hpp"
#include "sim/keypad.hpp"
#include "sim/kinds.hpp"
#include "utils/http_client.hpp"

namespace kestrin_harness {

namespace dsp = kestrin_configurator::dispatcher;

namespace {

// Both wrappers give an object, because handle_line() adds "seq" to whatever comes back.
Json ok(Json value) { return Json{{"ok", std::move(value)}}; }
Json err(Json value) { return Json{{"err", std::move(value)}}; }

// Bytes that are not valid UTF-8 come out as the replacement character; the default handler would
// throw, and the line would get no answer.
std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string_view level_text(kestrin::log::Level level) { return kestrin::log::level_name(level); }

}  // namespace

// Stops at the first bad option and returns its message. An option given twice keeps the later
// value.
kestrin::Result<Options, std::string> parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // Takes the next argument and moves i onto it, so that the loop does not read the value as an
    // option: with "--port 8080", i ends on "8080" and the loop's own step goes past it.
    auto value = [&]() -> kestrin::Result<std::string, std::string> {
      if (i + 1 >= argc) return kestrin::Err(fmt::format("option {} needs a value", a));
      return std::string(argv[++i]);
    };
    if (a == "--pause") {
      o.pause = true;
    } else if (a == "--simulated-time") {
      o.simulated_time = true;
    } else if (a == "--read-limit-ms" || a == "--http-limit-ms") {
      auto v = value();
      if (!v) return kestrin::Err(v.error());
      char* end = nullptr;
      const long ms = std::strtol(v->c_str(), &end, 10);
      // An empty text is tested by itself, since strtol gives 0 for it with end at the terminator.
      // The test of *end refuses "10ms", and the range also catches numbers too large for a long,
      // which strtol clamps to its limits.
      if (v->empty() || *end != '\0' || ms < 0 || ms > 600000) {
        return kestrin::Err(fmt::format("{}: not a number of milliseconds: {}", a, *v));
      }
      (a == "--read-limit-ms" ? o.read_limit_ms : o.http_limit_ms) = static_cast<int>(ms);
    } else if (a == "--update-base") {
      auto v = value();
      if (!v) return kestrin::Err(v.error());
      o.update_base = *v;
    } else if (a == "--resources") {
      auto v = value();
      if (!v) return kestrin::Err(v.error());
      o.resources = *v;
    } else if (a == "--serve") {
      auto v = value();
      if (!v) return kestrin::Err(v.error());
      o.serve = *v;
    } else if (a == "--port") {
      auto v = value();
      if (!v) return kestrin::Err(v.error());
      char* end = nullptr;
      const long port = std::strtol(v->c_str(), &end, 10);
      // The same checks as for the limits above; 0 is accepted as a port.
      if (v->empty() || *end != '\0' || port < 0 || port > 65535) {
        return kestrin::Err(fmt::format("{}: not a port number: {}", a, *v));
      }
      o.port = static_cast<int>(port);
    } else {
      return kestrin::Err(fmt::format("unknown option {}", a));
    }
  }
  // Checked after the loop, so the two options may come in either order.
  if (o.port && !o.serve) return kestrin::Err(std::string("--port needs --serve"));
  return o;
}

// ---- desktop -----------------------------------------------------------------

Json ScriptedDesktop::dialog(const Json& request) {
  std::lock_guard lock(mutex_);
  dialogs_.push_back(request);
  // The request is recorded even when no answer is queued; the caller then gets null.
  if (answers_.empty()) return nullptr;
  Json answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

void ScriptedDesktop::open(const std::string& target) {
  std::lock_guard lock(mutex_);
  opened_.push_back(target);
}

void ScriptedDesktop::queue_answer(Json answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(answer));
}

Json ScriptedDesktop::take_dialogs() {
  std::lock_guard lock(mutex_);
  // Leaves an empty array behind, not null, so a second take with no dialog in between gives [].
  return std::exchange(dialogs_, Json::array());
}

Json ScriptedDesktop::take_opened() {
  std::lock_guard lock(mutex_);
  return std::exchange(opened_, Json::array());
}

// ---- harness -----------------------------------------------------------------

Harness::Harness(Options options, std::unique_ptr<MainLoop> loop)
    : options_(std::move(options)),
      own_loop_(loop ? std::move(loop) : std::make_unique<QueueLoop>()),
      main_(*own_loop_),
      app_(main_, pool_,
           [this](const std::string& name, const Json& payload) {
             // The number is drawn when the event is recorded, so an event raised while a command
             // runs is numbered below that command's answer. The observer sees the same event but
             // not its number.
             events_.push_back(Json::array({++seq_, name, payload}));
             if (observer_) observer_(name, payload);
           }),
      state_(bus_, *kestrin_configurator::device::HidApi::create(bus_)),
      dispatcher_(kestrin_configurator::commands::command_table(), dsp::Context{state_, app_, &desktop_}) {
  // The level is read once, at start, as the application does.
  const char* level = std::getenv("LOG_LEVEL");
  kestrin::log::install(
      {logs_.sink()}, kestrin::log::parse_level_filter(level ? std::optional<std::string_view>(level) : std::nullopt));
  if (options_.simulated_time) {
    // Every wait of a device link moves the bus's clock instead of taking real time.
    bus_.use_simulated_time();
    kestrin::timing::set_link_clock(&bus_.clock());
  }
  // Starts from the current defaults, so a field without an option keeps its value. The pause
  // between reports is the exception: it is zero unless --pause is given.
  auto timing = keypad::exchange::default_timing();
  if (!options_.pause) timing.report_pause = std::chrono::milliseconds(0);
  if (options_.read_limit_ms) timing.reply_limit = std::chrono::milliseconds(*options_.read_limit_ms);
  keypad::exchange::set_default_timing(timing);
  if (options_.update_base) state_.settings.update_server = *options_.update_base;
  if (options_.resources) state_.settings.resource_dir = *options_.resources;
  // The update tests serve their list over plain HTTP on the loopback interface.
  kestrin_configurator::utils::HttpClient::allow_loopback_http(true);
  if (options_.http_limit_ms) state_.client.timeout = std::chrono::milliseconds(*options_.http_limit_ms);
}

// Gives one answer per line, refused lines included, and each answer takes a number. The size and
// nesting checks have to come before the parse, which they protect from oversized input.
std::string Harness::handle_line(std::string_view line) {
  Json answer;
  // Checked first, on the length alone (the line reader keeps no more than one byte over).
  if (line.size() > dsp::kMaxMessageBytes) {
    answer = err(fmt::format("malformed line: longer than {} bytes", dsp::kMaxMessageBytes));
    answer["seq"] = ++seq_;
    return dump(answer);
  }
  // Checked on the raw text: parsing and handling a tree recurse once per level.
  if (!dsp::within_nesting_limit(line)) {
    answer = err(fmt::format("malformed line: nested deeper than {} levels", dsp::kMaxMessageNesting));
    answer["seq"] = ++seq_;
    return dump(answer);
  }
  // With exceptions switched off, bad JSON comes back as a discarded value, which is tested next.
  Json request = Json::parse(line, nullptr, false);
  if (request.is_discarded()) {
    answer = err("malformed line: not a JSON value");
  } else if (!request.is_object()) {
    answer = err("malformed line: not a JSON object");
  } else {
    answer = handle(request);
  }
  // Drawn after the request was handled: with seq_ at 4, a call that raises two events numbers
  // them 5 and 6 and its answer 7.
  answer["seq"] = ++seq_;
  return dump(answer);
}

// The order of the tests decides when a request holds several keys: one with both "cmd" and "plug"
// is a call, and "plug" is ignored.
Json Harness::handle(const Json& r) {
  if (r.contains("cmd")) return call(r);
  if (r.contains("plug")) return plug(r);
  if (r.contains("unplug")) {
    std::string e;
    const Device* d = device(r["unplug"], e);
    if (!d) return err(e);
    // Has to come before the erase below, because d points into devices_.
    bus_.unplug(d->id);
    // The label is free again; the device stays on the bus, gone, for handles still open.
    devices_.erase(r["unplug"].get<std::string>());
    return ok(nullptr);
  }
  if (r.contains("fault")) return fault(r);
  if (r.contains("wire")) return wire(r);
  if (r.contains("events")) {
    // Tasks still waiting on the main loop may raise events, so they run before the list is taken.
    // Taking it empties it, so an event is handed out once.
    main_.run_pending();
    return ok(std::exchange(events_, Json::array()));
  }
  if (r.contains("logs")) {
    Json out = Json::array();
    for (const auto& l : logs_.take()) out.push_back(Json::array({level_text(l.level), l.target, l.text}));
    return ok(std::move(out));
  }
  if (r.contains("dialog")) {
    desktop_.queue_answer(r["dialog"]);
    return ok(nullptr);
  }
  if (r.contains("dialogs")) return ok(desktop_.take_dialogs());
  if (r.contains("opened")) return ok(desktop_.take_opened());
  if (r.contains("handles")) return ok(bus_.handles());
  if (r.contains("settle")) {
    settle();
    return ok(nullptr);
  }
  // Added controls are tried last, so they cannot replace a built-in key.
  for (const auto& [key, control] : controls_) {
    if (r.contains(key)) return control(r);
  }
  return err("unknown control");
}

// Turns the dispatcher's callback into a plain return value by running the main loop until the
// responder has been called.
Json Harness::call(const Json& r) {
  const Json& name = r["cmd"];
  if (!name.is_string()) return err("`cmd` must be a string");
  // Arguments that are missing or not an object become an empty object, not an error.
  Json args = r.contains("args") && r["args"].is_object() ? r["args"] : Json::object();
  // The responder writes to this local by reference, so the function must not return before the
  // outcome is there.
  std::optional<dsp::Outcome> outcome;
  dispatcher_.command_dispatcher(name.get<std::string>(), std::move(args),
                                 dsp::Responder([&outcome](dsp::Outcome o) { outcome = std::move(o); }));
  // The main loop keeps running (events, answers of other tasks) while the call is pending.
  main_.run_until([&] { return outcome.has_value(); });
  const std::string& called = name.get_ref<const std::string&>();
  // The limits belong to a connection, so they are set again after each of the two commands that
  // may open one. A failed connect is covered by the empty check in shorten_bootloader_limits().
  if (called == "connect_iap" || called == "connect_device") shorten_bootloader_limits();
  return outcome->ok ? ok(std::move(outcome->value)) : err(std::move(outcome->value));
}

// Builds the device model, applies the request's overrides to its record and firmware, and puts it
// on the bus last. A request refused on the way therefore leaves the bus and devices_ as they
// were.
Json Harness::plug(const Json& r) {
  const Json& kind_value = r["plug"];
  if (!kind_value.is_string()) return err("`plug` must be a device kind");
  const std::string kind = kind_value.get<std::string>();
  if (!r.contains("id") || !r["id"].is_string()) return err("`id` must be a text label");
  const std::string label = r["id"].get<std::string>();
  if (devices_.count(label) != 0) return err(fmt::format("device {} is already plugged", label));

  // A value of the wrong type counts as missing here, so a numeric "name" is ignored, whereas a
  // bad "serial" or "vendor_id" is answered with an error.
  auto text = [&](const char* key) -> std::optional<std::string> {
    if (r.contains(key) && r[key].is_string()) return r[key].get<std::string>();
    return std::nullopt;
  };
  // Without a path of its own the device takes the lowest free node of `sim/LABEL`, as
  // hidraw gives nodes: `sim/LABEL` itself unless a device or an open handle holds it.
  const std::optional<std::string> forced = text("path");
  // Empty when no path was given; the bus then chooses the node further down.
  const std::string path = forced.value_or(std::string());

  auto made = sim::make_device(kind, path);
  if (!made) return err(fmt::format("unknown device kind {}", kind));
  hid::DeviceRecord& record = made->record;
  const std::shared_ptr<sim::KeypadFirmware>& keypad = made->keypad;
  const std::shared_ptr<sim::KeyboardFirmware>& keyboard = made->keyboard;

  // Three cases: without the key the model's own serial number stays, null removes it, and a text
  // replaces it.
  if (r.contains("serial")) {
    if (r["serial"].is_null()) {
      record.serial_number.reset();
    } else if (r["serial"].is_string()) {
      record.serial_number = r["serial"].get<std::string>();
    } else {
      return err("`serial` must be a text or null");
    }
  }
  // Both ids are checked before they are narrowed to 16 bits; otherwise 65536 would turn into 0.
  // Negative numbers fail the unsigned test.
  for (auto [key, field] : {std::pair{"vendor_id", &record.vendor_id}, std::pair{"product_id", &record.product_id}}) {
    if (!r.contains(key)) continue;
    if (!r[key].is_number_unsigned() || r[key].get<std::uint64_t>() > 0xFFFF) {
      return err(fmt::format("`{}` must be a number 0 to 65535", key));
    }
    *field = static_cast<std::uint16_t>(r[key].get<std::uint64_t>());
  }
  if (r.contains("interface")) {
    if (!r["interface"].is_number_integer()) return err("`interface` must be a number");
    record.interface_number = r["interface"].get<std::int32_t>();
  }
  // Nothing here reads the models' request logs; the wire log ("wire") is what tests read.
  if (keypad) keypad->keep_requests(false);
  if (keyboard) keyboard->keep_requests(false);
  // The keypad and keyboard pointers are tested separately, and a null one is skipped. For a
  // device with neither, "name" and "version" have no effect.
  if (keypad) {
    if (auto name = text("name")) keypad->set_name(*name);
    if (auto version = text("version")) keypad->set_version(*version);
  }
  if (keyboard) {
    if (auto name = text("name")) keyboard->set_name(*name);
    if (auto version = text("version")) keyboard->set_version(*version);
  }

  const sim::DeviceId id =
      forced ? bus_.plug(record, made->firmware) : bus_.plug_at_node("sim/" + label, record, made->firmware);
  devices_[label] = Device{kind, id};
  // Answers with the path on the bus, since the node taken may differ from "sim/LABEL".
  return ok(bus_.record(id).path);
}

// Sets a fault on a plugged device. "at" is read for a disconnect and "ms" for a late reply; with
// other modes both keys are ignored.
Json Harness::fault(const Json& r) {
  std::string e;
  const Device* d = device(r["fault"], e);
  if (!d) return err(e);
  // The conditional yields a temporary, and binding it to the reference keeps it alive to the end
  // of the function.
  const Json& mode_value = r.contains("mode") ? r["mode"] : Json();
  // Empty both for a mode that is not a text and for an unknown name; the two tests below tell
  // them apart, so that each gets its own message.
  const auto mode = mode_value.is_string() ? sim::fault_mode(mode_value.get<std::string>()) : std::nullopt;
  if (!mode_value.is_string()) {
    return err("`mode` must be one of silent, disconnect, bad_id, reject, late, overdue, none");
  }
  if (!mode) return err(fmt::format("unknown fault mode {}", mode_value.get<std::string>()));
  sim::Fault fault{*mode};
  if (*mode == sim::FaultMode::Disconnect) {
    // "at": N, the N-th report from now on (1, the next one, unless given).
    const Json& at = r.contains("at") ? r["at"] : Json(1);
    // Counting starts at 1, so 0 is refused, as are negative and fractional numbers.
    if (!at.is_number_unsigned() || at.get<std::uint64_t>() == 0) return err("`at` must be a whole number from 1 up");
    fault.at = at.get<std::size_t>();
  } else if (*mode == sim::FaultMode::Late) {
    const Json& ms = r.contains("ms") ? r["ms"] : Json();
    // The upper bound is the largest 32-bit value, so the conversion below loses nothing.
    if (!ms.is_number_unsigned() || ms.get<std::uint64_t>() > 0xFFFFFFFF) {
      return err("`ms` must be a whole number of milliseconds");
    }
    fault.ms = std::chrono::milliseconds(ms.get<std::uint32_t>());
  }
  // False means that this kind of device does not support the mode, which is reported to the test
  // instead of being passed over.
  if (!sim::set_fault(bus_, d->id, fault)) {
    return err(fmt::format("fault {} is not simulated for device kind {}", mode_value.get<std::string>(), d->kind));
  }
  return ok(nullptr);
}

// Returns the device's logged reports as lower-case hex, two digits a byte: the bytes 1 and 171
// give "01ab".
Json Harness::wire(const Json& r) {
  std::string e;
  const Device* d = device(r["wire"], e);
  if (!d) return err(e);
  Json out = Json::array();
  for (const auto& report : bus_.wire_log(d->id)) {
    std::string hex;
    hex.reserve(report.size() * 2);
    for (std::uint8_t b : report) hex += fmt::format("{:02x}", b);
    out.push_back(std::move(hex));
  }
  // Emptied after reading, so the next request shows just the reports logged since this one.
  bus_.clear_wire_log(d->id);
  return ok(std::move(out));
}

// A new bootloader connection waits for its status replies as long as the product does;
// with --read-limit-ms it waits that long instead, Erase included.
void Harness::shorten_bootloader_limits() {
  // Without the option the connection keeps the limits it was opened with.
  if (!options_.read_limit_ms) return;
  const std::chrono::milliseconds limit(*options_.read_limit_ms);
  // The lock is held until the function returns, so the connection cannot be swapped between the
  // test and the call. The slot may be empty, for instance when the connect failed.
  auto held = state_.iap_device.lock();
  if (*held) (*held)->set_status_limits(limit, limit);
}

void Harness::settle() {
  // Work in the pool can post tasks to the main loop, so the pool is waited for first and the loop
  // drained after it. The round repeats while tasks are still queued.
  do {
    pool_.wait_idle();
    main_.run_pending();
  } while (!main_.empty());
}

// Looks up a plugged device by its label. On failure it returns null and fills error, which
// callers pass on as the answer. The pointer leads into devices_ and is valid until that entry is
// erased.
const Harness::Device* Harness::device(const Json& label, std::string& error) const {
  if (!label.is_string()) {
    error = "the device label must be a text";
    return nullptr;
  }
  auto it = devices_.find(label.get<std::string>());
  if (it == devices_.end()) {
    error = fmt::format("no device {}", label.get<std::string>());
    return nullptr;
  }
  return &it->second;
}

}  // namespace kestrin_harness
