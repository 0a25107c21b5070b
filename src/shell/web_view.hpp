#pragma once
// WebView: the window's web view and the page's door to the native side.
//
// The page is served from the program's own URI scheme, kestrin://app/ (registered secure
// and CORS-enabled, so that module scripts load), from the embedded page files, with a
// Content-Security-Policy that allows scripts only from the page's own files. Every
// navigation to anything else is refused; http(s) links that the user clicks go to the
// user's browser instead. A link opens only when the engine counts its navigation as a
// user gesture and the view itself has just taken a real input of the user (UserInput):
// the engine also counts every script it runs for us, each bridge message among them, as
// a gesture, which lasts into the page's timers. There is no context menu, and no web
// inspector unless automation is allowed (the simulated-bus build).
//
// The bridge carrier. At document start of our own page, in the main frame only, a user
// script defines
//
//   window.__kestrinBridge.post(text)       // sends one message (JSON text) to the native side
//   window.__kestrinBridge.listen(fn)       // fn(text, message) for every message from the native
//                                           // side: its JSON text and that text parsed (once for
//                                           // all listeners); answers an unlisten function
//
// Messages reach the native side through the script message handler "kestrin", prefixed
// with a secret token known only to that user script, so that a message from any other
// frame is dropped. Native messages are delivered with webkit_web_view_evaluate_javascript
// calling window.__kestrinBridge.receive() with the text as a JSON string literal: the
// message is never spliced into the script as it stands.

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin_configurator::shell {

inline constexpr const char* kPageScheme = "kestrin";
inline constexpr const char* kPageOrigin = "kestrin://app";
inline constexpr const char* kPageEntry = "kestrin://app/index.html";
inline constexpr const char* kMessageHandlerName = "kestrin";
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "font-src 'self' data:; connect-src 'self'; object-src 'none'; frame-src 'none'; base-uri 'none'; "
    "form-action 'none'";

/// What happens to a navigation request.
enum class Navigation { Allow, OpenExternally, Refuse };

/// Our own page's files load; http(s) links that the user clicked (in the window or for a
/// new one) open in the browser; everything else is refused, a link that a script clicked
/// included.
Navigation navigation_verdict(std::string_view uri, bool new_window, bool user_clicked);

/// The real input of the user that the web view received: a button pressed and released
/// on it, or a key pressed in it. Such an input lets one link open: the navigation it
/// allows takes it, so a page script cannot open a second link on the strength of the
/// user's click, and it lapses after kLasts. The input is noted before the view hands it to
/// the page, so the navigation that it leads to always comes after it; kLasts only has to
/// outlast the way from the input through the page to the navigation's decision, and is
/// long enough that no load of the machine turns a user's click away.
class UserInput {
public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kLasts{10};

  void button_pressed() { pressed_ = true; }
  void button_released(Clock::time_point now) {
    if (pressed_) given_ = now;
    pressed_ = false;
  }
  void key_pressed(Clock::time_point now) { given_ = now; }
  /// True, once, for the navigation of an input given within kLasts before `now`.
  bool take(Clock::time_point now) {
    const bool fresh = given_ && now >= *given_ && now - *given_ <= kLasts;
    given_.reset();
    return fresh;
  }

private:
  bool pressed_ = false;
  std::optional<Clock::time_point> given_;
};

/// A response of our own scheme.
struct PageResponse {
  unsigned status = 200;
  std::string content_type;
  std::string body;
};

/// The response for a request of our own scheme: the embedded file of the URI's path
/// ("/" is "/index.html") on host "app", else 404.
PageResponse page_response(std::string_view uri);

/// The user script that defines window.__kestrinBridge for `token`.
std::string bridge_script(std::string_view token);

/// The script that delivers one native message to the page.
std::string delivery_script(std::string_view text);
/// The script that delivers several native messages to the page, in their order: one
/// delivery_script after another (a single text gives exactly delivery_script's form).
std::string delivery_script(const std::vector<std::string>& texts);

/// How long an event's text may wait for others to join it in one delivery: one frame.
inline constexpr unsigned kEventBatchMs = 16;

struct WebViewOptions {
  bool automation_allowed = false;  // WebKit automation (WebDriver) allowed
  bool controlled = false;          // the view is driven by a WebDriver session now
};

class WebView {
public:
  /// The text is valid only during the call.
  using MessageHandler = std::function<void(std::string_view text)>;
  using LinkOpener = std::function<void(std::string uri)>;
  /// ok: the JSON text of the value; otherwise the error message.
  using EvalResult = std::function<void(bool ok, std::string text)>;
  /// The answer of a file dialog: the chosen path, or none when it was cancelled.
  using ChosenFile = std::function<void(std::optional<std::string> path)>;
  /// Shows the file dialog for one of the page's file inputs, given the accept lists of the
  /// page's file inputs joined by ","; `done` is called on the main thread.
  using FileChooser = std::function<void(std::string accept, ChosenFile done)>;

  explicit WebView(WebViewOptions options);
  ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  GtkWidget* widget() const noexcept { return GTK_WIDGET(view_); }
  WebKitWebView* view() const noexcept { return view_; }

  /// Page to native: one message text of the main frame of our own page.
  void on_message(MessageHandler handler) { on_message_ = std::move(handler); }
  /// Links and new windows for the user's browser.
  void on_external_link(LinkOpener opener) { on_external_link_ = std::move(opener); }
  /// The page's file inputs pick a single file through this chooser; without one, or for an
  /// input that takes several files, the engine shows its own, which keeps only MIME types
  /// of an accept list and drops its extensions (".bin").
  void on_file_chooser(FileChooser chooser) { on_file_chooser_ = std::move(chooser); }

  /// Native to page: delivers one message text at once, after the event texts still
  /// waiting (main thread).
  void send(std::string_view text);
  /// Native to page: an event's text, delivered kEventBatchMs after the first of the texts
  /// waiting with it, all in one script, or sooner with the next text of send() (main thread).
  /// Each delivery costs the engine about as much as a whole round trip, so a stream of
  /// events (the upload's progress, about one a millisecond) is delivered once a frame.
  void send_event(std::string_view text);
  /// Loads the page's entry document.
  void load_page();
  /// Runs `body` as an async function in the page's main frame and reports its value as
  /// JSON (test tools).
  void evaluate(const std::string& body, EvalResult done);

private:
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer);
  static void on_uri_changed(GObject*, GParamSpec*, gpointer self);
  static gboolean on_user_input(GtkWidget*, GdkEvent* event, gpointer self);
  static gboolean on_run_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer self);
  /// Delivers the waiting event texts, and `then` after them when given, in one script.
  void deliver_waiting(const std::string* then);

  WebKitWebView* view_ = nullptr;
  bool own_page_ = false;  // the view's current URI is one of our own page's
  UserInput input_;
  std::string token_;
  MessageHandler on_message_;
  LinkOpener on_external_link_;
  FileChooser on_file_chooser_;
  std::vector<std::string> waiting_events_;
  guint event_timer_ = 0;  // the source that delivers the waiting events, 0 when none waits
};

}  // namespace kestrin_configurator::shell
