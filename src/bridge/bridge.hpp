#pragma once
// The page bridge: the native end of the page's only door to the native side.
//
// The page sends one JSON text per call. The bridge answers every call exactly once and
// forwards the events the page subscribed to, all as JSON texts through one send function,
// in the order of the main executor's queue: an event emitted before a command's answer
// reaches the page before that answer, whichever thread emitted it. How the texts travel is
// the caller's business (the window: a WebKit script message handler in, a JSON-encoded
// argument of the page's receive function out; the command harness's page server: a
// WebSocket); nothing here knows GTK or WebKit.
//
// ---- page to native: one JSON object per message ----------------------------------------
//
//   {"id":N,"kind":"invoke","cmd":NAME,"args":{...}}
//   {"id":N,"kind":"shell","op":OP, ...the op's members below}
//
// N is a whole number from 0 up, chosen by the page; the answer carries it back. "args"
// may be left out (or null) for a command without arguments. Other members are ignored.
//
// ---- native to page ---------------------------------------------------------------------
//
//   {"id":N,"ok":VALUE}             the call resolved with VALUE
//   {"id":N,"err":VALUE}            the call rejected with VALUE
//   {"event":NAME,"payload":VALUE}  an event of a name the page subscribed to
//
// An invoke resolves with the command's JSON result, or rejects with its error object
// ({"type":"kestrin","data":"device_disconnected"}) or with the dispatcher's refusal text
// ("command foo not found").
//
// ---- shell ops: the op's members -> the value of its "ok" answer --------------------------
//
//   window.setSize  {"width":W,"height":H}              -> null
//                   W and H whole numbers 1 to 32767, logical pixels
//   window.show     {}                                  -> null, sent once the window is mapped
//   platform        {}                                  -> "linux"
//   listen          {"event":NAME}                      -> K, a subscription number (1, 2, ...)
//                   NAME any non-empty text
//   unlisten        {"subscription":K}                  -> null (also for a K no longer held)
//   store.get       {"store":FILE,"key":KEY}            -> the value, or null when the key is absent
//   store.set       {"store":FILE,"key":KEY,"value":V}  -> null; held in memory until saved
//   store.save      {"store":FILE}                      -> null once the file is written
//
// FILE is ".settings.dat" or ".device.presets.dat" (store.hpp); KEY any text; V any JSON
// value (a missing "value" is refused). Examples:
//
//   {"id":7,"kind":"shell","op":"store.get","store":".settings.dat","key":"language"}
//     -> {"id":7,"ok":"en"}        or {"id":7,"ok":null} before the key was ever set
//   {"id":8,"kind":"shell","op":"listen","event":"iap_process"}  -> {"id":8,"ok":1}
//
// ---- events -------------------------------------------------------------------------------
//
// An event is sent while at least one subscription to its name is held, and then once,
// however many subscriptions there are: the page hands it to each of its own handlers. A
// subscription holds from the moment its listen message is handled, so an event can arrive
// before the listen answer; the page registers its handler before it sends listen.
//
//   "iap_process"    the firmware upload's progress, payload as the command emits it
//   "theme-changed"  the desktop's colour scheme or the window's theme changed; payload
//                    null (the page asks get_theme again)
//
// ---- refusals: an "err" answer with a text ------------------------------------------------
//
//   "malformed bridge message: longer than 1048576 bytes"  (checked first, on the length alone;
//                                                    the id is read from the first 256 bytes)
//   "malformed bridge message: not JSON"
//   "malformed bridge message: nested too deep"      (checked before the text is parsed)
//   "malformed bridge message: not a JSON object"
//   "malformed bridge message: `id` must be a whole number from 0 up"
//   "malformed bridge message: `kind` must be \"invoke\" or \"shell\""
//   "malformed bridge message: `cmd` must be a text"
//   "malformed bridge message: `args` must be an object"
//   "malformed bridge message: `op` must be a text"
//   "unknown shell op OP"
//   "OP: `MEMBER` must be ..."                       a shell op's member is missing or wrong
//   "unknown store FILE"                             a store name other than the two
//   the system's error text ("Permission denied")     a store.save that failed; the old file stays whole
//
// A message whose id cannot be read is answered with "id": null. Every refusal is also
// logged (target kestrin_configurator::bridge, level warn).
//
// ---- plugging it in -----------------------------------------------------------------------
//
//   Bridge* bridge = nullptr;
//   dispatcher::App app(main, pool, [&](const std::string& name, const Json& payload) {
//     if (bridge) bridge->deliver_event(name, payload);   // on the main thread, in order
//   });
//   dispatcher::Dispatcher dispatcher(commands::command_table(), {state, app, &desktop});
//   Store store(Store::default_directory());
//   Bridge the_bridge(dispatcher, main, window, store, [](const std::string& text) {
//     /* hand text to the page */ });
//   bridge = &the_bridge;
//   ... for each message text from the page, on the main thread: the_bridge.handle(text);
//   ... when the desktop's theme changes, from any thread: the_bridge.theme_changed();

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/store.hpp"
#include "dispatcher/dispatcher.hpp"

namespace kestrin_configurator::bridge {

using Json = dispatcher::Json;

inline constexpr std::string_view kLogTarget = "kestrin_configurator::bridge";
/// The event sent when the desktop's colour scheme or the window's theme changes.
inline constexpr std::string_view kThemeChangedEvent = "theme-changed";
/// The answer of the "platform" op.
inline constexpr std::string_view kPlatform = "linux";
/// The largest width or height window.setSize takes, in logical pixels.
inline constexpr int kMaxWindowSide = 32767;

/// The window operations of the page. The application implements them over its GTK window,
/// the command harness records them. Called on the main thread.
class Window {
public:
  virtual ~Window() = default;
  /// Sets the size of the window's content, in logical pixels.
  virtual void set_size(int width, int height) = 0;
  /// Shows the window and calls `done` on the main thread once it is mapped (at once when it
  /// already is). A second call of `done` is ignored.
  virtual void show(std::function<void()> done) = 0;
};

class Bridge {
public:
  /// Hands one JSON text to the page. Called on the main thread only, in sending order.
  using Send = std::function<void(const std::string& text)>;

  /// `send_event`, when given, takes the events' texts instead of `send`: the caller may hold
  /// them back for a moment to hand several to the page at once (the window gathers the
  /// upload's progress, about one event a millisecond, into one delivery a frame), as long as
  /// each reaches the page before any text that `send` is given after it.
  Bridge(dispatcher::Dispatcher& dispatcher, dispatcher::MainExecutor& main, Window& window, Store& store, Send send,
         Send send_event = nullptr);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  /// Handles one message of the page, on the main thread. Never throws for a bad message:
  /// every message gets exactly one answer (a refusal for one that cannot be read), until
  /// the fatal path has begun: from then on a message is dropped unanswered.
  void handle(std::string_view message);

  /// Sends an event to the page when it holds a subscription to `name`. Call it on the main
  /// thread from a task of the main executor (the dispatcher::App's event sink is one), so
  /// that it keeps its place among the answers.
  void deliver_event(const std::string& name, const Json& payload);

  /// Sends "theme-changed" (payload null) after everything already queued. Any thread.
  void theme_changed();

private:
  /// Refuses a message longer than dispatcher::kMaxMessageBytes; true when it did.
  bool refused_as_too_long(std::string_view text);
  void invoke(const Json& id, Json& message);
  void shell(const Json& id, const Json& message);
  /// Queues an answer on the main executor.
  void answer(const Json& id, bool ok, const Json& value);
  void refuse(const Json& id, std::string text);
  void send(const Json& message);

  dispatcher::Dispatcher& dispatcher_;
  dispatcher::MainExecutor& main_;
  Window& window_;
  Store& store_;
  Send send_;
  Send send_event_;
  std::uint64_t last_subscription_ = 0;
  std::map<std::uint64_t, std::string> subscriptions_;  // subscription number -> event name
};

/// The top-level "id" of a message text, found without building the document (an
/// iterative scan), for answering a message that is refused before it is parsed. Null when
/// there is none or it is not a whole number from 0 up.
Json peek_message_id(std::string_view message);

}  // namespace kestrin_configurator::bridge
