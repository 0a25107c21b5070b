#pragma once
// A simulated bus with the managed state over it, for the device list and connection tests.
//
//   DeviceBench b;
//   b.plug_4k("sim/a");            // before start(): the enumeration at start-up sees it
//   b.start();
//   auto list = devices::device_list(b.api(), b.s4(), b.s3(), b.kb());
//   b.use_simulated_time();        // optional: the bus's simulated clock, the product's limits

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "commands/command_table.hpp"
#include "devices/devices.hpp"
#include "dispatcher/dispatcher.hpp"
#include "kestrin/log.hpp"
#include "keypad/exchange.hpp"
#include "sim/bus.hpp"
#include "sim/keyboard.hpp"
#include "sim/keyboard_bootloader.hpp"
#include "sim/keypad.hpp"
#include "sim/other.hpp"
#include "state/app_state.hpp"
#include "support/test_clock.hpp"
#include "tallowmir/link.hpp"

namespace devices_test {

namespace st = kestrin_configurator::state;
namespace dv = kestrin_configurator::devices;
using kestrin_configurator::device::DeviceInfoSerdi;

/// A record of some other maker's device.
inline hid::DeviceRecord foreign_record(std::string path, std::uint16_t vendor = 0x046D, std::uint16_t product = 0xC52B,
                                        std::optional<std::string> serial = std::nullopt) {
  hid::DeviceRecord r;
  r.path = std::move(path);
  r.vendor_id = vendor;
  r.product_id = product;
  r.serial_number = std::move(serial);
  r.interface_number = 0;
  return r;
}

struct DeviceBench {
  explicit DeviceBench(double time_scale = 0.01) {
    bus.set_time_scale(time_scale);
    auto t = keypad::exchange::default_timing();
    t.report_pause = std::chrono::milliseconds(0);
    keypad::exchange::set_default_timing(t);
    auto link = tallowmir::tallowmir::default_link_timing();
    link.pause = nullptr;
    tallowmir::tallowmir::set_default_link_timing(link);
    kestrin::log::set_sinks({logs.sink()});
    kestrin::log::set_level_filter(kestrin::log::LevelFilter::Info);
  }
  ~DeviceBench() { kestrin::log::set_sinks({}); }

  sim::DeviceId plug_4k(const std::string& path, std::optional<std::string> serial = std::nullopt) {
    return bus.plug(sim::keypad_4k_record(path, std::move(serial)),
                    std::make_shared<sim::KeypadFirmware>(sim::KeypadKind::FourKey));
  }
  sim::DeviceId plug_3k(const std::string& path, std::int32_t interface_number = 0) {
    return bus.plug(sim::keypad_3k_record(path, std::nullopt, interface_number),
                    std::make_shared<sim::KeypadFirmware>(sim::KeypadKind::ThreeKey));
  }
  sim::DeviceId plug_kb(const std::string& path, std::optional<std::string> serial = std::nullopt) {
    return bus.plug(sim::keyboard_record(path, std::move(serial)), std::make_shared<sim::KeyboardFirmware>());
  }
  sim::DeviceId plug_boot4k(const std::string& path) {
    return bus.plug(sim::keypad_bootloader_record(path), std::make_shared<sim::OtherFirmware>());
  }
  sim::DeviceId plug_bootkb(const std::string& path) {
    return bus.plug(sim::keyboard_bootloader_record(path), std::make_shared<sim::OtherFirmware>());
  }
  sim::DeviceId plug_other(hid::DeviceRecord record) {
    return bus.plug(std::move(record), std::make_shared<sim::OtherFirmware>());
  }

  /// The managed state, enumerating the bus now.
  void start() { state = st::AppState::create(bus).value(); }

  st::Locked<kestrin_configurator::device::HidApi>& api() { return state->api_handle; }
  st::Slot<st::Kestrin4k>& s4() { return state->device_handle_4k; }
  st::Slot<st::Kestrin3k>& s3() { return state->device_handle_3k; }
  st::Slot<st::Zendra>& kb() { return state->device_handle_zendra; }
  st::Slot<hid_iap::iap::IAP>& iap() { return state->iap_device; }

  std::vector<DeviceInfoSerdi> list() { return dv::device_list(api(), s4(), s3(), kb()); }
  bool connect(DeviceInfoSerdi info) { return dv::connect_device(api(), iap(), s4(), s3(), kb(), std::move(info)); }

  /// Which slots hold something, as "4k 3k kb iap" letters ("-" for empty).
  std::string held() {
    std::string s;
    s += s4().lock()->has_value() ? "4k " : "- ";
    s += s3().lock()->has_value() ? "3k " : "- ";
    s += kb().lock()->has_value() ? "kb " : "- ";
    s += iap().lock()->has_value() ? "iap" : "-";
    return s;
  }

  /// The captured messages as "LEVEL target text" lines.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> out;
    for (const auto& l : logs.lines())
      out.push_back(std::string(kestrin::log::level_name(l.level)) + " " + l.target + " " + l.text);
    return out;
  }

  /// One call through the full command table, answered through the main loop:
  /// "ok VALUE" or "err VALUE".
  std::string call(std::string_view name, kestrin_configurator::dispatcher::Json args) {
    namespace dsp = kestrin_configurator::dispatcher;
    dsp::Dispatcher d(kestrin_configurator::commands::command_table(), dsp::Context{*state, app});
    int answers = 0;
    std::string answer;
    d.command_dispatcher(name, std::move(args), dsp::Responder([&](dsp::Outcome o) {
                           ++answers;
                           answer = (o.ok ? "ok " : "err ") + o.value.dump();
                         }));
    main.run_until([&] { return answers > 0; });
    pool.wait_idle();
    main.run_pending();
    return answer;
  }

  sim::Bus bus;
  kestrin::log::CaptureSink logs;
  std::unique_ptr<st::AppState> state;
  kestrin_configurator::dispatcher::QueueExecutor main;
  kestrin_configurator::dispatcher::WorkerPool pool{2};
  kestrin_configurator::dispatcher::App app{main, pool,
                                            [](const std::string&, const kestrin_configurator::dispatcher::Json&) {}};

  /// Simulated time from now on, with the product's limits: no wait costs real time.
  void use_simulated_time() { time.emplace(bus); }
  // Last, so that the links' clock is the steady one again before any driver goes.
  std::optional<support::SimulatedTime<sim::Bus>> time;
};

}  // namespace devices_test
