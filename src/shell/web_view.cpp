#include "shell/web_view.hpp"

#include <memory>
#include <random>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dispatcher/nesting.hpp"
#include "kestrin/log.hpp"
#include "shell/command_line.hpp"
#include "shell/page_files.hpp"

namespace kestrin_configurator::shell {

namespace {

constexpr std::string_view kTarget = "kestrin_configurator::shell";

std::string random_token() {
  std::random_device device;
  std::string token;
  for (int i = 0; i < 4; ++i) token += fmt::format("{:08x}", device());
  return token;
}

struct ParsedUri {
  std::string scheme;
  std::string host;
  std::string path;
  bool ok = false;
};

ParsedUri parse_uri(std::string_view uri) {
  ParsedUri out;
  const std::string text(uri);
  GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return out;
  out.ok = true;
  out.scheme = g_uri_get_scheme(parsed) != nullptr ? g_uri_get_scheme(parsed) : "";
  out.host = g_uri_get_host(parsed) != nullptr ? g_uri_get_host(parsed) : "";
  out.path = g_uri_get_path(parsed) != nullptr ? g_uri_get_path(parsed) : "";
  g_uri_unref(parsed);
  for (char& c : out.scheme) c = static_cast<char>(g_ascii_tolower(c));
  for (char& c : out.host) c = static_cast<char>(g_ascii_tolower(c));
  return out;
}

bool is_own_page(const ParsedUri& u) { return u.ok && u.scheme == kPageScheme && u.host == "app"; }

}  // namespace

Navigation navigation_verdict(std::string_view uri, bool new_window, bool user_clicked) {
  const ParsedUri u = parse_uri(uri);
  if (!u.ok) return Navigation::Refuse;
  if (is_own_page(u)) return new_window ? Navigation::Refuse : Navigation::Allow;
  if ((u.scheme == "http" || u.scheme == "https") && !u.host.empty() && user_clicked) {
    return Navigation::OpenExternally;
  }
  return Navigation::Refuse;
}

PageResponse page_response(std::string_view uri) {
  const ParsedUri u = parse_uri(uri);
  PageResponse r;
  r.status = 404;
  r.content_type = "text/plain";
  r.body = "not found";
  if (!is_own_page(u)) return r;
  // The path as the view sent it is percent-encoded; file names of the page build are
  // plain, so a decoded path that differs finds nothing.
  gchar* decoded = g_uri_unescape_string(u.path.c_str(), nullptr);
  if (decoded == nullptr) return r;
  std::string path = decoded;
  g_free(decoded);
  if (path.empty() || path == "/") path = "/index.html";
  const PageFile* file = find_page_file(path);
  if (file == nullptr) return r;
  auto bytes = decompress(*file);
  if (!bytes) {
    kestrin::log::error(kTarget, "{}", bytes.error());
    r.status = 500;
    r.body = "damaged";
    return r;
  }
  r.status = 200;
  r.content_type = std::string(mime_type(path));
  r.body = std::move(*bytes);
  return r;
}

std::string bridge_script(std::string_view token) {
  // The handler object is captured before any page script runs; the door object is frozen
  // and cannot be replaced.
  return fmt::format(R"js((() => {{
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.{handler};
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const token = "{token}";
  // A text longer than the native side takes is cut one unit past its limit: the native
  // side refuses it from its length, and the rest never crosses.
  const limit = {limit};
  const listeners = new Set();
  const bridge = Object.freeze({{
    post(text) {{
      const s = String(text);
      post(token + (s.length > limit ? s.slice(0, limit + 1) : s));
    }},
    listen(fn) {{ listeners.add(fn); return () => {{ listeners.delete(fn); }}; }},
    receive(text) {{
      // Parsed once here, however many listeners there are.
      let message;
      try {{ message = JSON.parse(text); }} catch (e) {{ console.error(e); }}
      for (const fn of Array.from(listeners)) {{
        try {{ fn(text, message); }} catch (e) {{ console.error(e); }}
      }}
    }},
  }});
  Object.defineProperty(window, "__kestrinBridge", {{ value: bridge, writable: false, configurable: false }});
}})();)js",
                     fmt::arg("handler", kMessageHandlerName), fmt::arg("token", token),
                     fmt::arg("limit", dispatcher::kMaxMessageBytes));
}

namespace {

// A call of a property path with one JSON literal is a form the engine runs without compiling
// a program (its JSONP path); any other form, a guard such as `door && door.receive(...)`
// among them, costs a parse and a compiled program per message, which made each round trip
// about half as long again. The door object is always there: the user script defines it
// before any page script runs, and nothing is sent to a page that is not ours.
constexpr std::string_view kDeliveryHead = "window.__kestrinBridge.receive(";
constexpr std::string_view kDeliveryTail = ");";

void append_u_escape(std::string& out, unsigned unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char escape[] = {
      '\\', 'u', kHex[(unit >> 12) & 0xF], kHex[(unit >> 8) & 0xF], kHex[(unit >> 4) & 0xF], kHex[unit & 0xF]};
  out.append(escape, sizeof escape);
}

/// Appends `text` as a JSON string literal of ASCII characters only (as nlohmann's dump with
/// ensure_ascii writes it), in one pass. False, with `out` partly written, when `text` is not
/// valid UTF-8.
bool append_ascii_literal(std::string& out, std::string_view text) {
  out += '"';
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c >= 0x20 && c < 0x7F) {
      if (c == '"' || c == '\\') out += '\\';
      out += static_cast<char>(c);
      ++p;
      continue;
    }
    if (c < 0x20 || c == 0x7F) {
      switch (c) {
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default: append_u_escape(out, c);
      }
      ++p;
      continue;
    }
    // A UTF-8 sequence of 2 to 4 bytes: the shortest form, no surrogates, at most U+10FFFF.
    const int length = c > 0xF4 ? 0 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (length == 0 || end - p < length) return false;
    unsigned cp = c & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    static constexpr unsigned kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp <= 0xFFFF) {
      append_u_escape(out, cp);
    } else {
      append_u_escape(out, 0xD800 + ((cp - 0x10000) >> 10));
      append_u_escape(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
    p += length;
  }
  out += '"';
  return true;
}

}  // namespace

std::string delivery_script(std::string_view text) {
  std::string script;
  script.reserve(kDeliveryHead.size() + text.size() + text.size() / 8 + 2 + kDeliveryTail.size());
  script += kDeliveryHead;
  if (!append_ascii_literal(script, text)) {
    // Not valid UTF-8 (the bridge never sends such a text): each bad byte becomes U+FFFD.
    script.resize(kDeliveryHead.size());
    script += nlohmann::json(std::string(text)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  }
  script += kDeliveryTail;
  return script;
}

std::string delivery_script(const std::vector<std::string>& texts) {
  std::string script;
  for (const std::string& text : texts) script += delivery_script(text);
  return script;
}

WebView::WebView(WebViewOptions options) : token_(random_token()) {
  // The web view's data and caches stay in the folders named after the program, where
  // they have always been: the engine would otherwise name them after the application id.
  gchar* data_dir = g_build_filename(g_get_user_data_dir(), kProgramName, nullptr);
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), kProgramName, nullptr);
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
  g_free(data_dir);
  g_free(cache_dir);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(context, kPageScheme, &WebView::on_scheme_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
  webkit_web_context_set_automation_allowed(context, options.automation_allowed);

  WebKitSettings* settings = webkit_settings_new();
  // The inspector stays off, in the simulated-bus build too: WebDriver does not need it, and
  // its hooks make every script the view runs, each bridge answer among them, cost about a
  // third more in the web process.
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string script = bridge_script(token_);
  const std::string own_pages = std::string(kPageOrigin) + "/*";
  const gchar* const allow[] = {own_pages.c_str(), nullptr};
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  const std::string signal = std::string("script-message-received::") + kMessageHandlerName;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(&WebView::on_script_message), this);
  webkit_user_content_manager_register_script_message_handler(content, kMessageHandlerName);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                       "user-content-manager", content, "is-controlled-by-automation",
                                       options.controlled ? TRUE : FALSE, nullptr));
  if (options.automation_allowed) {
    // A WebDriver session drives this one view.
    g_signal_connect(context, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, "kestrin-configurator-sim");
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer v) -> WebKitWebView* {
                                          return WEBKIT_WEB_VIEW(v);
                                        }),
                                        view);
                     }),
                     view_);
  }
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);  // the view keeps it
  // Whether the view shows our own page is worked out once per change of its URI, not for
  // every message that passes.
  g_signal_connect(view_, "notify::uri", G_CALLBACK(&WebView::on_uri_changed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&WebView::on_decide_policy), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(&WebView::on_context_menu), this);
  g_signal_connect(view_, "run-file-chooser", G_CALLBACK(&WebView::on_run_file_chooser), this);
  // Seen before the view hands them to the page.
  for (const char* input : {"button-press-event", "button-release-event", "key-press-event"}) {
    g_signal_connect(view_, input, G_CALLBACK(&WebView::on_user_input), this);
  }
  g_signal_connect(view_, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) -> gboolean {
                     kestrin::log::error(kTarget, "the page {} did not load: {}",
                                         kestrin::log::outside(uri != nullptr ? uri : ""),
                                         kestrin::log::outside(error != nullptr ? error->message : ""));
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
                     kestrin::log::error(kTarget, "the page's web process ended ({})",
                                         reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory");
                   }),
                   nullptr);
}

void WebView::load_page() { webkit_web_view_load_uri(view_, kPageEntry); }

void WebView::on_uri_changed(GObject*, GParamSpec*, gpointer self) {
  auto* web = static_cast<WebView*>(self);
  const gchar* uri = webkit_web_view_get_uri(web->view_);
  web->own_page_ = uri != nullptr && is_own_page(parse_uri(uri));
}

WebView::~WebView() {
  if (event_timer_ != 0) g_source_remove(event_timer_);
}

void WebView::send(std::string_view text) {
  if (!waiting_events_.empty()) {
    const std::string then(text);
    deliver_waiting(&then);
    return;
  }
  if (!own_page_) return;
  const std::string script = delivery_script(text);
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void WebView::send_event(std::string_view text) {
  if (!own_page_) return;
  waiting_events_.emplace_back(text);
  if (event_timer_ != 0) return;
  event_timer_ = g_timeout_add(
      kEventBatchMs,
      +[](gpointer self) -> gboolean {
        auto* web = static_cast<WebView*>(self);
        web->event_timer_ = 0;
        web->deliver_waiting(nullptr);
        return G_SOURCE_REMOVE;
      },
      this);
}

void WebView::deliver_waiting(const std::string* then) {
  if (event_timer_ != 0) {
    g_source_remove(event_timer_);
    event_timer_ = 0;
  }
  std::vector<std::string> texts = std::move(waiting_events_);
  waiting_events_.clear();
  if (then != nullptr) texts.push_back(*then);
  if (!own_page_ || texts.empty()) return;
  const std::string script = delivery_script(texts);
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void WebView::evaluate(const std::string& body, EvalResult done) {
  auto* pending = new EvalResult(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view_, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<EvalResult> finish(static_cast<EvalResult*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          std::string message = error != nullptr && error->message != nullptr ? error->message : "failed";
          g_clear_error(&error);
          (*finish)(false, message);
          return;
        }
        std::string text = "null";
        if (!jsc_value_is_undefined(value)) {
          if (char* json = jsc_value_to_json(value, 0)) {
            text = json;
            g_free(json);
          }
        }
        g_object_unref(value);
        (*finish)(true, text);
      },
      pending);
}

gboolean WebView::on_run_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer self) {
  auto* web = static_cast<WebView*>(self);
  if (!web->on_file_chooser_ || !web->own_page_ || webkit_file_chooser_request_get_select_multiple(request))
    return FALSE;
  // The request names no input and carries no extension, so the accept lists are read from
  // the page itself: it has one file input at a time (the firmware upload).
  g_object_ref(request);
  web->evaluate("return Array.from(document.querySelectorAll('input[type=file]'), (i) => i.accept).join(',')",
                [web, request](bool ok, const std::string& text) {
                  std::string accept;
                  if (ok) {
                    const auto value = nlohmann::json::parse(text, nullptr, false);
                    if (value.is_string()) accept = value.get<std::string>();
                  }
                  web->on_file_chooser_(std::move(accept), [request](std::optional<std::string> path) {
                    if (path && !path->empty()) {
                      const gchar* files[] = {path->c_str(), nullptr};
                      webkit_file_chooser_request_select_files(request, files);
                    } else {
                      webkit_file_chooser_request_cancel(request);
                    }
                    g_object_unref(request);
                  });
                });
  return TRUE;
}

void WebView::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto* web = static_cast<WebView*>(self);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) {
    kestrin::log::warn(kTarget, "a bridge message that is not a text was dropped");
    return;
  }
  // One copy out of the engine; the handler reads the message in place.
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  gsize size = 0;
  const auto* data = static_cast<const char*>(bytes != nullptr ? g_bytes_get_data(bytes, &size) : nullptr);
  std::string_view text(data != nullptr ? data : "", data != nullptr ? size : 0);
  // Only the user script of our own page's main frame knows the token.
  if (!web->own_page_ || text.substr(0, web->token_.size()) != web->token_) {
    kestrin::log::warn(kTarget, "a bridge message from outside the page's main frame was dropped");
  } else if (web->on_message_) {
    text.remove_prefix(web->token_.size());
    web->on_message_(text);
  }
  if (bytes != nullptr) g_bytes_unref(bytes);
}

gboolean WebView::on_user_input(GtkWidget*, GdkEvent* event, gpointer self) {
  auto* web = static_cast<WebView*>(self);
  switch (event->type) {
    case GDK_BUTTON_PRESS: web->input_.button_pressed(); break;
    case GDK_BUTTON_RELEASE: web->input_.button_released(UserInput::Clock::now()); break;
    case GDK_KEY_PRESS: web->input_.key_pressed(UserInput::Clock::now()); break;
    default: break;
  }
  return FALSE;  // the view handles the event as always
}

gboolean WebView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* web = static_cast<WebView*>(self);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  const std::string target = uri != nullptr ? uri : "";
  // Only what the user's own click asked for goes to the browser: a link that a script
  // clicks, or a click event it dispatches, is "link clicked" too, but carries no gesture;
  // and the engine's gesture alone is not enough, as every script run for the native side
  // (each bridge message) counts as one, so a real input of the user is taken as well.
  const bool gesture = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                       webkit_navigation_action_is_user_gesture(action);
  Navigation verdict = navigation_verdict(target, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION, gesture);
  if (verdict == Navigation::OpenExternally && !web->input_.take(UserInput::Clock::now())) verdict = Navigation::Refuse;
  switch (verdict) {
    case Navigation::Allow: webkit_policy_decision_use(decision); break;
    case Navigation::OpenExternally:
      webkit_policy_decision_ignore(decision);
      if (web->on_external_link_) web->on_external_link_(target);
      break;
    case Navigation::Refuse:
      webkit_policy_decision_ignore(decision);
      kestrin::log::info(kTarget, "navigation refused: {}", kestrin::log::outside(target));
      break;
  }
  return TRUE;
}

gboolean WebView::on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return TRUE;  // no context menu
}

void WebView::on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  PageResponse r = page_response(webkit_uri_scheme_request_get_uri(request));
  const gsize size = r.body.size();
  auto* body = new std::string(std::move(r.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, r.status, r.status == 200 ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response, r.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Content-Type", r.content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace kestrin_configurator::shell
