#pragma once
// The command harness: the real dispatcher and command table over a simulated HID bus,
// driven by one JSON object per input line and answering one JSON line per input line.
// The protocol is described in docs/harness.md.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatcher/dispatcher.hpp"
#include "kestrin/log.hpp"
#include "main_loop.hpp"
#include "sim/bus.hpp"

namespace kestrin_harness {

using Json = kestrin_configurator::dispatcher::Json;

struct Options {
  bool pause = false;                      // keep the 5 ms pause after every output report
  bool simulated_time = false;             // the bus's simulated clock drives every device link
  std::optional<int> read_limit_ms;        // the drivers' reply read limit and the bootloader's status read limit
  std::optional<int> http_limit_ms;        // the HTTP client's limit on a whole request
  std::optional<std::string> update_base;  // base address of the update server, no trailing slash
  std::optional<std::string> resources;    // the application's resource directory
  std::optional<std::string> serve;        // serve the page from this folder (page_server.hpp)
  std::optional<int> port;                 // the page server's port; none or 0: a free one
};

/// Parses the command line; the error is the text to print.
kestrin::Result<Options, std::string> parse_options(int argc, char** argv);

/// Answers native dialogs from a queue filled by "dialog" lines and records every dialog
/// shown and every link or file opened.
class ScriptedDesktop final : public kestrin_configurator::dispatcher::Desktop {
public:
  Json dialog(const Json& request) override;
  void open(const std::string& target) override;

  void queue_answer(Json answer);
  Json take_dialogs();
  Json take_opened();

private:
  std::mutex mutex_;
  std::deque<Json> answers_;
  Json dialogs_ = Json::array();
  Json opened_ = Json::array();
};

class Harness {
public:
  using EventSink = kestrin_configurator::dispatcher::App::EventSink;
  /// A control line's handler: answers {"ok": ...} or {"err": ...}, without "seq".
  using Control = std::function<Json(const Json& request)>;

  /// Runs the main thread's work on `loop` (a plain queue when none is given).
  explicit Harness(Options options, std::unique_ptr<MainLoop> loop = nullptr);
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  /// Handles one input line and returns its output line (without the newline).
  std::string handle_line(std::string_view line);

  /// Also hands every event to `sink`, on the main thread, after recording it.
  void observe_events(EventSink sink) { observer_ = std::move(sink); }
  /// Answers the control lines that hold `key`, after the built-in controls.
  void add_control(std::string key, Control control) { controls_.emplace_back(std::move(key), std::move(control)); }
  /// Takes the next number of the sequence shared by answers and events.
  std::uint64_t next_seq() { return ++seq_; }

  kestrin_configurator::dispatcher::Dispatcher& dispatcher() noexcept { return dispatcher_; }
  kestrin_configurator::state::AppState& state() noexcept { return state_; }
  MainLoop& main_loop() noexcept { return main_; }
  /// The worker pool of the asynchronous commands.
  kestrin_configurator::dispatcher::WorkerPool& pool() noexcept { return pool_; }
  /// The desktop that answers the dialogs from the queue and records opened links.
  ScriptedDesktop& desktop() noexcept { return desktop_; }
  /// The sink behind the "logs" control.
  kestrin::log::SinkPtr log_sink() const { return logs_.sink(); }
  const Options& options() const noexcept { return options_; }
  /// With --read-limit-ms, a new bootloader connection waits that long for its status
  /// replies (Erase included); called after every connect call.
  void shorten_bootloader_limits();

private:
  struct Device {
    std::string kind;
    sim::DeviceId id;
  };

  Json handle(const Json& request);  // {"ok": ...} or {"err": ...}, without "seq"
  Json call(const Json& request);
  Json plug(const Json& request);
  Json fault(const Json& request);
  Json wire(const Json& request);
  void settle();
  const Device* device(const Json& label, std::string& error) const;

  Options options_;
  sim::Bus bus_;
  std::unique_ptr<MainLoop> own_loop_;
  MainLoop& main_;
  kestrin_configurator::dispatcher::WorkerPool pool_;
  kestrin_configurator::dispatcher::App app_;
  kestrin_configurator::state::AppState state_;
  ScriptedDesktop desktop_;
  kestrin_configurator::dispatcher::Dispatcher dispatcher_;
  kestrin::log::CaptureSink logs_;
  std::uint64_t seq_ = 0;
  Json events_ = Json::array();  // delivered since the last "events" line
  std::map<std::string, Device> devices_;
  EventSink observer_;
  std::vector<std::pair<std::string, Control>> controls_;
};

}  // namespace kestrin_harness
