/*
 * Turns JSON dialog requests into GTK dialogs and delivers each answer through a callback. The
 * show method picks the dialog by the request's kind and returns without waiting for the user; the
 * dialog method builds a blocking call on top of it, with a nested loop on the main thread and a
 * future on other threads. Between showing and response the callback lives on the heap, owned by
 * the signal handler's data pointer. Opening a link or file is posted to the main executor, and
 * its failures go only to the log.
 */
#include "shell/gtk_desktop.hpp"

#include <algorithm>
#include <future>
#include <memory>

#include "kestrin/log.hpp"

namespace kestrin_configurator::shell {

namespace {

using dispatcher::Json;
constexpr std::string_view kTarget = "kestrin_configurator::shell";

// A request that is no object, a missing key and a value of another type all give the empty
// string, so callers handle these cases as one.
std::string text_of(const Json& request, const char* key) {
  if (!request.is_object() || !request.contains(key) || !request[key].is_string()) return {};
  return request[key].get<std::string>();
}

using Done = std::function<void(Json)>;

void show_message(GtkWindow* parent, const Json& request, Done done) {
  const std::string level = text_of(request, "level");
  // An unknown or missing level falls back to an information dialog, as any value of "buttons"
  // other than "yes_no" falls back to a single OK button.
  const GtkMessageType type = level == "warning" ? GTK_MESSAGE_WARNING
                              : level == "error" ? GTK_MESSAGE_ERROR
                                                 : GTK_MESSAGE_INFO;
  const bool yes_no = text_of(request, "buttons") == "yes_no";
  const std::string text = text_of(request, "text");
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             type, yes_no ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", text.c_str());
  const std::string title = text_of(request, "title");
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  // The signal carries only a raw pointer, so the callback moves to the heap here; the response
  // handler takes it back into a unique_ptr, which frees it after the call.
  auto* pending = new Done(std::move(done));
  g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                          std::unique_ptr<Done> finish(static_cast<Done*>(data));
                          // The dialog is destroyed before the answer is delivered, so the
                          // callback runs with it already gone, even when it shows another dialog
                          // or ends a nested loop.
                          gtk_widget_destroy(GTK_WIDGET(d));
                          if (response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK) {
                            (*finish)(true);
                          } else if (response == GTK_RESPONSE_NO) {
                            (*finish)(false);
                          } else {
                            (*finish)(nullptr);
                          }
                        }),
                        pending, nullptr, static_cast<GConnectFlags>(0));
  gtk_widget_show(dialog);
}

void add_filters(GtkFileChooser* chooser, const Json& request) {
  if (!request.contains("filters") || !request["filters"].is_array()) return;
  for (const Json& f : request["filters"]) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, text_of(f, "label").c_str());
    if (f.contains("extensions") && f["extensions"].is_array()) {
      for (const Json& e : f["extensions"]) {
        // Extensions come without their dot: "pcf" becomes the pattern "*.pcf". Entries that are
        // not strings are skipped.
        if (e.is_string()) gtk_file_filter_add_pattern(filter, ("*." + e.get<std::string>()).c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

void show_file_chooser(GtkWindow* parent, const Json& request, bool save, Done done) {
  // The native chooser is a plain GObject and no widget: the reference made here keeps it alive
  // while it is shown, and the response handler drops it. The null title and button labels leave
  // the wording to the toolkit.
  GtkFileChooserNative* native = gtk_file_chooser_native_new(
      nullptr, parent, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  add_filters(chooser, request);
  const std::string folder = text_of(request, "folder");
  if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  if (save) {
    const std::string name = text_of(request, "file_name");
    if (!name.empty()) gtk_file_chooser_set_current_name(chooser, name.c_str());
    // Only an explicit false turns the overwrite question off; a request without the key keeps it
    // on.
    const bool confirm = !request.contains("confirm_overwrite") || request["confirm_overwrite"] != Json(false);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, confirm);
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  auto* pending = new Done(std::move(done));
  g_signal_connect_data(native, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                          std::unique_ptr<Done> finish(static_cast<Done*>(data));
                          Json answer = nullptr;
                          if (response == GTK_RESPONSE_ACCEPT) {
                            // GTK answers null when the choice has no local path; the answer then
                            // stays null, just as for a cancelled dialog. The returned string is
                            // ours to free once copied.
                            if (gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                              answer = std::string(path);
                              g_free(path);
                            }
                          }
                          g_object_unref(d);
                          (*finish)(std::move(answer));
                        }),
                        pending, nullptr, static_cast<GConnectFlags>(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

}  // namespace

// Walks the comma-separated list token by token. For ".bin, image/png,.hex" it keeps "bin", skips
// the MIME type and keeps "hex", which gives one filter labelled "*.bin *.hex".
Json file_input_request(std::string_view accept) {
  Json extensions = Json::array();
  std::string label;
  while (!accept.empty()) {
    const std::size_t comma = accept.find(',');
    std::string_view token = accept.substr(0, comma);
    // Without a further comma the rest becomes empty, which ends the loop after this token.
    accept = comma == std::string_view::npos ? std::string_view() : accept.substr(comma + 1);
    while (!token.empty() && (token.front() == ' ' || token.front() == '\t')) token.remove_prefix(1);
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.remove_suffix(1);
    if (token.size() < 2 || token.front() != '.') continue;  // a MIME type, or nothing
    const std::string extension(token.substr(1));
    // A repeated extension is skipped so that neither label nor patterns repeat. The comparison
    // respects case: ".bin" and ".BIN" both stay.
    if (std::find(extensions.begin(), extensions.end(), Json(extension)) != extensions.end()) continue;
    extensions.push_back(extension);
    label += (label.empty() ? "*." : " *.") + extension;
  }
  Json filters = Json::array();
  if (!extensions.empty()) filters.push_back(Json{{"label", label}, {"extensions", std::move(extensions)}});
  return Json{{"kind", "open_file"}, {"filters", std::move(filters)}};
}

// Must run on the main thread, since it calls GTK directly. The parent is asked for anew at each
// request, because the window may be absent at one time and present at another.
void GtkDesktop::show(const Json& request, Done done) {
  GtkWindow* parent = parent_ ? parent_() : nullptr;
  const std::string kind = text_of(request, "kind");
  if (kind == "message") {
    show_message(parent, request, std::move(done));
  } else if (kind == "open_file" || kind == "save_file") {
    show_file_chooser(parent, request, kind == "save_file", std::move(done));
  } else {
    kestrin::log::error(kTarget, "unknown dialog kind {}", kestrin::log::outside(kind));
    // This answer arrives before show returns, unlike those of the dialogs, so a caller must be
    // ready for its callback to run within the call.
    done(nullptr);
  }
}

Json GtkDesktop::dialog(const Json& request) {
  if (std::this_thread::get_id() == main_thread_) {
    // Nobody else can run the loop for us: wait in a nested one.
    Json answer;
    bool finished = false;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // The lambda may capture locals by reference because this frame does not return before the
    // callback has set the flag.
    show(request, [&](Json a) {
      answer = std::move(a);
      finished = true;
      g_main_loop_quit(loop);
    });
    // An unknown kind has already answered by now. Quitting a loop that does not run yet has no
    // effect on a later run, so without this test the loop would start and never end.
    if (!finished) g_main_loop_run(loop);
    g_main_loop_unref(loop);
    return answer;
  }
  // The callback type is std::function, which needs a copyable callable, while a promise can only
  // be moved; hence the shared pointer.
  auto promise = std::make_shared<std::promise<Json>>();
  std::future<Json> answer = promise->get_future();
  main_.post([this, request, promise] { show(request, [promise](Json a) { promise->set_value(std::move(a)); }); });
  // Blocks until the main loop has run the posted task and the user has answered. The caller must
  // hold no lock that the main thread needs meanwhile, or both would wait for each other.
  return answer.get();
}

void GtkDesktop::open(const std::string& target) {
  main_.post([this, target] {
    std::string uri = target;
    // Text with a URI scheme in front, such as "https:", is passed on unchanged; "report.pdf" has
    // none and is taken as a path, relative to the working directory.
    if (g_uri_peek_scheme(target.c_str()) == nullptr) {
      // A path: made absolute and turned into a file URI.
      gchar* absolute = g_canonicalize_filename(target.c_str(), nullptr);
      gchar* file_uri = g_filename_to_uri(absolute, nullptr, nullptr);
      g_free(absolute);
      if (file_uri == nullptr) {
        kestrin::log::warn(kTarget, "cannot open {}: not a file path", kestrin::log::outside(target));
        return;
      }
      uri = file_uri;
      g_free(file_uri);
    }
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(parent_ ? parent_() : nullptr, uri.c_str(), GDK_CURRENT_TIME, &error)) {
      kestrin::log::warn(kTarget, "cannot open {}: {}", kestrin::log::outside(target),
                         kestrin::log::outside(error != nullptr ? error->message : "unknown error"));
      g_clear_error(&error);
    }
  });
}

}  // namespace kestrin_configurator::shell
