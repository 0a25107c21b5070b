#include "bridge/bridge.hpp"

#include <atomic>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "dispatcher/nesting.hpp"
#include "kestrin/fatal.hpp"
#include "kestrin/log.hpp"

namespace kestrin_configurator::bridge {

namespace {

constexpr std::string_view kMalformed = "malformed bridge message: ";
/// How much of a message that is too long is read for its id.
constexpr std::size_t kIdPeekBytes = 256;

bool is_id(const Json& id) { return id.is_number_unsigned(); }

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

/// Appends the compact JSON text of `value` to `out`, without a text of its own.
void append_dump(std::string& out, const Json& value) {
  nlohmann::detail::serializer<Json> serializer(nlohmann::detail::output_adapter<char>(out), ' ',
                                                Json::error_handler_t::replace);
  serializer.dump(value, false, false, 0);
}

/// The text of an answer, {"id":N,"ok":VALUE} or {"id":N,"err":VALUE}, written in one pass
/// instead of through a document built for it.
std::string answer_text(const Json& id, bool ok, const Json& value) {
  std::string out = "{\"id\":";
  append_dump(out, id);
  out += ok ? ",\"ok\":" : ",\"err\":";
  append_dump(out, value);
  out += '}';
  return out;
}

/// Finds the top-level "id" while scanning; stops as soon as it is known.
class IdScanner final : public nlohmann::json_sax<Json> {
public:
  Json id;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t v) override {
    if (depth_ == 1 && next_is_id_) {
      id = v;
      return false;
    }
    return value();
  }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override { return enter(true); }
  bool key(string_t& k) override {
    next_is_id_ = depth_ == 1 && k == "id";
    return true;
  }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(false); }
  bool end_array() override { return leave(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
  // A value at depth 1 that follows "id" is the id; it was not a whole number, so stop.
  bool value() { return !(depth_ == 1 && next_is_id_); }
  bool enter(bool object) {
    if (depth_ == 0 && !object) return false;  // not an object: no id
    if (!value()) return false;
    ++depth_;
    next_is_id_ = false;
    return true;
  }
  bool leave() {
    --depth_;
    return depth_ > 0;
  }

  std::size_t depth_ = 0;
  bool next_is_id_ = false;
};

/// A member that must be a whole number from 1 to kMaxWindowSide.
std::optional<int> window_side(const Json& message, const char* key) {
  auto it = message.find(key);
  if (it == message.end() || !it->is_number_unsigned()) return std::nullopt;
  const auto v = it->get<std::uint64_t>();
  if (v < 1 || v > static_cast<std::uint64_t>(kMaxWindowSide)) return std::nullopt;
  return static_cast<int>(v);
}

const std::string* text_member(const Json& message, const char* key) {
  auto it = message.find(key);
  if (it == message.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

}  // namespace

Json peek_message_id(std::string_view message) {
  IdScanner scanner;
  Json::sax_parse(message, &scanner, nlohmann::detail::input_format_t::json, false);
  return scanner.id;
}

Bridge::Bridge(dispatcher::Dispatcher& dispatcher, dispatcher::MainExecutor& main, Window& window, Store& store,
               Send send, Send send_event)
    : dispatcher_(dispatcher),
      main_(main),
      window_(window),
      store_(store),
      send_(std::move(send)),
      send_event_(std::move(send_event)) {}

bool Bridge::refused_as_too_long(std::string_view text) {
  if (text.size() <= dispatcher::kMaxMessageBytes) return false;
  // Only the first bytes are looked at for the id: the rest is never read.
  refuse(peek_message_id(text.substr(0, kIdPeekBytes)),
         fmt::format("{}longer than {} bytes", kMalformed, dispatcher::kMaxMessageBytes));
  return true;
}

void Bridge::handle(std::string_view text) {
  // Once the fatal path has begun no call runs, unanswered: the failed command may hold the
  // lock it would wait for, and the fatal dialog's own loop would hang with it.
  if (kestrin::fatal::failing()) return;
  if (refused_as_too_long(text)) return;
  // The depth is checked on the text itself: nothing that recurses may see a message such
  // as 50,000 nested arrays.
  if (!dispatcher::within_nesting_limit(text)) {
    refuse(peek_message_id(text), std::string(kMalformed) + "nested too deep");
    return;
  }
  Json message = Json::parse(text, nullptr, false);
  if (message.is_discarded()) {
    refuse(peek_message_id(text), std::string(kMalformed) + "not JSON");
    return;
  }
  if (!message.is_object()) {
    refuse(nullptr, std::string(kMalformed) + "not a JSON object");
    return;
  }
  auto id_it = message.find("id");
  if (id_it == message.end() || !is_id(*id_it)) {
    refuse(nullptr, std::string(kMalformed) + "`id` must be a whole number from 0 up");
    return;
  }
  const Json id = *id_it;
  const std::string* kind = text_member(message, "kind");
  if (kind != nullptr && *kind == "invoke") {
    invoke(id, message);
  } else if (kind != nullptr && *kind == "shell") {
    shell(id, message);
  } else {
    refuse(id, std::string(kMalformed) + "`kind` must be \"invoke\" or \"shell\"");
  }
}

void Bridge::invoke(const Json& id, Json& message) {
  const std::string* cmd = text_member(message, "cmd");
  if (cmd == nullptr) {
    refuse(id, std::string(kMalformed) + "`cmd` must be a text");
    return;
  }
  Json args = Json::object();
  if (auto it = message.find("args"); it != message.end() && !it->is_null()) {
    if (!it->is_object()) {
      refuse(id, std::string(kMalformed) + "`args` must be an object");
      return;
    }
    args = std::move(*it);  // the message is not read again
  }
  // The dispatcher answers through the main executor, so the answer is sent from a task
  // of that queue, after every event posted before it.
  dispatcher_.command_dispatcher(*cmd, std::move(args), dispatcher::Responder([this, id](dispatcher::Outcome o) {
    send_(answer_text(id, o.ok, o.value));
  }));
}

void Bridge::shell(const Json& id, const Json& message) {
  const std::string* op_text = text_member(message, "op");
  if (op_text == nullptr) {
    refuse(id, std::string(kMalformed) + "`op` must be a text");
    return;
  }
  const std::string& op = *op_text;

  if (op == "window.setSize") {
    const auto width = window_side(message, "width");
    const auto height = window_side(message, "height");
    if (!width || !height) {
      refuse(id, fmt::format("{}: `{}` must be a whole number from 1 to {}", op, width ? "height" : "width",
                             kMaxWindowSide));
      return;
    }
    window_.set_size(*width, *height);
    answer(id, true, nullptr);
  } else if (op == "window.show") {
    // Answered once the window says it is mapped; a second report is ignored.
    auto answered = std::make_shared<bool>(false);
    window_.show([this, id, answered] {
      if (std::exchange(*answered, true)) return;
      answer(id, true, nullptr);
    });
  } else if (op == "platform") {
    answer(id, true, std::string(kPlatform));
  } else if (op == "listen") {
    const std::string* event = text_member(message, "event");
    if (event == nullptr || event->empty()) {
      refuse(id, fmt::format("{}: `event` must be a non-empty text", op));
      return;
    }
    subscriptions_.emplace(++last_subscription_, *event);
    answer(id, true, last_subscription_);
  } else if (op == "unlisten") {
    auto it = message.find("subscription");
    if (it == message.end() || !it->is_number_unsigned()) {
      refuse(id, fmt::format("{}: `subscription` must be a subscription number", op));
      return;
    }
    subscriptions_.erase(it->get<std::uint64_t>());
    answer(id, true, nullptr);
  } else if (op == "store.get" || op == "store.set" || op == "store.save") {
    const std::string* store = text_member(message, "store");
    if (store == nullptr) {
      refuse(id, fmt::format("{}: `store` must be a text", op));
      return;
    }
    const std::string* key = op == "store.save" ? nullptr : text_member(message, "key");
    if (op != "store.save" && key == nullptr) {
      refuse(id, fmt::format("{}: `key` must be a text", op));
      return;
    }
    if (op == "store.get") {
      auto value = store_.get(*store, *key);
      if (!value) return refuse(id, value.error());
      answer(id, true, std::move(*value));
    } else if (op == "store.set") {
      auto value = message.find("value");
      if (value == message.end()) return refuse(id, fmt::format("{}: `value` is missing", op));
      auto done = store_.set(*store, *key, *value);
      if (!done) return refuse(id, done.error());
      answer(id, true, nullptr);
    } else {
      auto done = store_.save(*store);
      if (!done) return refuse(id, done.error());
      answer(id, true, nullptr);
    }
  } else {
    refuse(id, fmt::format("unknown shell op {}", op));
  }
}

void Bridge::deliver_event(const std::string& name, const Json& payload) {
  for (const auto& [number, subscribed] : subscriptions_) {
    if (subscribed == name) {
      send(Json{{"event", name}, {"payload", payload}});
      return;
    }
  }
}

void Bridge::theme_changed() {
  main_.post([this] { deliver_event(std::string(kThemeChangedEvent), nullptr); });
}

void Bridge::answer(const Json& id, bool ok, const Json& value) {
  main_.post([this, text = answer_text(id, ok, value)] { send_(text); });
}

void Bridge::refuse(const Json& id, std::string text) {
  kestrin::log::warn(kLogTarget, "bridge message refused: {}", kestrin::log::outside(text));
  answer(id, false, std::move(text));
}

void Bridge::send(const Json& message) { (send_event_ ? send_event_ : send_)(dump(message)); }

}  // namespace kestrin_configurator::bridge
