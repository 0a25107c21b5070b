// Written and read forms of key values.

#include "kestrin/keyvalue.hpp"

#include <array>
#include <optional>

#include <fmt/format.h>

#include "kestrin/record/debug_text.hpp"
#include "kestrin/record/read.hpp"

namespace kestrin::keycode {

namespace {
// The order is the numbering of `Kind`: `kind_name` indexes this array with the enum value and
// `kind_by_name` casts an index back to a kind. A new kind needs its name at the matching place,
// and the bound 5 in that loop and the list in `unknown_variant` must change with it.
constexpr std::array<std::string_view, 5> kNames{"None", "Keyboard", "Custom", "Mouse", "Media"};
}

// The index is not checked, so `k` must be one of the five kinds.
std::string_view kind_name(KeyValue::Kind k) { return kNames[static_cast<std::size_t>(k)]; }

}  // namespace kestrin::keycode

namespace kestrin::record {

using kestrin::keycode::KeyValue;
using Kind = KeyValue::Kind;

namespace {

constexpr std::string_view kExpected = "adjacently tagged enum KeyValue";

// The inverse of `kind_name`, found by trying each kind in turn. The match is exact, so `keyboard`
// in lower case gives nothing.
std::optional<Kind> kind_by_name(std::string_view s) {
  for (std::size_t i = 0; i < 5; ++i)
    if (keycode::kind_name(static_cast<Kind>(i)) == s) return static_cast<Kind>(i);
  return std::nullopt;
}

bool unknown_variant(const Value& at, std::string_view text, ReadContext& cx) {
  return cx.fail(at, fmt::format("unknown variant `{}`, expected one of `None`, `Keyboard`, `Custom`, "
                                 "`Mouse`, `Media`",
                                 text));
}

// Takes the tag either as a plain string or as an object with a single entry. `out` is written
// only on success.
bool read_tag(const Value& v, Kind& out, ReadContext& cx) {
  if (v.kind == Value::Kind::string) {
    const auto k = kind_by_name(v.text);
    if (!k) return unknown_variant(v, v.text, cx);
    out = *k;
    return true;
  }
  // The general form of a variant without content: {"Keyboard": null} or a TOML table
  // holding one empty table.
  if (v.kind == Value::Kind::object && v.entries.size() == 1) {
    const std::string& name = v.entries.front().key;
    const Value& inner = v.entries.front().value;
    const auto k = kind_by_name(name);
    if (!k) return unknown_variant(v, name, cx);
    // TOML has no null, so an empty table stands for it. The flavour is not asked here, so
    // `{"Mouse": {}}` passes in JSON too.
    const bool empty = inner.kind == Value::Kind::null || (inner.kind == Value::Kind::object && inner.entries.empty());
    if (!empty) return cx.fail(inner, fmt::format("invalid type: {}, expected unit", inner.found()));
    out = *k;
    return true;
  }
  return cx.fail(v, fmt::format("invalid type: {}, expected variant identifier", v.found()));
}

// Needs the kind first, because the kind decides the type the content is read as. `out` is
// assigned only once the content has been read.
bool read_content(const Value& v, Kind kind, KeyValue& out, ReadContext& cx) {
  switch (kind) {
    case Kind::None:
      if (v.kind != Value::Kind::null)
        return cx.fail(v, fmt::format("invalid type: {}, expected unit variant KeyValue::None", v.found()));
      out = KeyValue::none();
      return true;
    case Kind::Keyboard: {
      keycode::KeyCode c{};
      if (!read_value(v, c, cx)) return false;
      out = KeyValue::keyboard(c);
      return true;
    }
    case Kind::Custom:
    case Kind::Mouse:
    case Kind::Media: {
      std::uint8_t b = 0;
      if (!read_value(v, b, cx)) return false;
      out = kind == Kind::Custom ? KeyValue::custom(b) : kind == Kind::Mouse ? KeyValue::mouse(b) : KeyValue::media(b);
      return true;
    }
  }
  return false;
}

}  // namespace

nlohmann::ordered_json Codec<KeyValue>::to_json(const KeyValue& v) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["t"] = std::string(keycode::kind_name(v.kind()));
  // None is written as the tag alone; `read` accepts a missing `c` for that kind and no other.
  if (v.kind() != Kind::None) j["c"] = v.content();
  return j;
}

bool Codec<KeyValue>::read(const Value& v, KeyValue& out, ReadContext& cx) {
  // A TOML datetime is handled as a table: `convert_scalar` gives it text but no entries, so the
  // loop finds nothing and the answer is the missing `t`.
  if (v.kind == Value::Kind::object || (v.kind == Value::Kind::datetime && cx.flavour() == Flavour::toml)) {
    std::optional<Kind> kind;
    // Points into `v.entries`, which stays unchanged during the loop.
    const Value* held = nullptr;  // content met before the tag
    bool have_content = false;
    for (const Member& entry : v.entries) {
      const std::string& key = entry.key;
      const Value& val = entry.value;
      if (key == "t") {
        if (kind) return cx.fail(val, "duplicate field `t`");
        Kind k{};
        if (!read_tag(val, k, cx)) return false;
        kind = k;
        // With `c` first, as in `{"c": 4, "t": "Mouse"}`, the 4 waits in `held` until the tag says
        // Mouse, and is then read as a byte.
        if (held) {
          if (!read_content(*held, k, out, cx)) return false;
          have_content = true;
        }
      } else if (key == "c") {
        // `held` stays set after its content is read, so a second `c` is caught before and after
        // the tag alike. Keys other than `t` and `c` are passed over.
        if (have_content || held) return cx.fail(val, "duplicate field `c`");
        if (kind) {
          if (!read_content(val, *kind, out, cx)) return false;
          have_content = true;
        } else {
          held = &val;
        }
      }
    }
    if (!kind) return cx.fail(v, "missing field `t`");
    if (!have_content) {
      if (*kind != Kind::None) return cx.fail(v, "missing field `c`");
      out = KeyValue::none();
    }
    return true;
  }
  if (v.kind == Value::Kind::array) {
    const auto n = v.items.size();
    if (n == 0) return cx.fail(v, fmt::format("invalid length 0, expected {}", kExpected));
    Kind k{};
    if (!read_tag(v.items[0], k, cx)) return false;
    // The length is looked at after the tag, so a lone unknown name is reported as an unknown
    // variant and not as a short array.
    if (n < 2) return cx.fail(v, fmt::format("invalid length 1, expected {}", kExpected));
    if (!read_content(v.items[1], k, out, cx)) return false;
    // Further elements are refused in JSON only. `out` is already set by then, so its value means
    // nothing after a false return.
    if (n > 2 && cx.flavour() == Flavour::json)
      return cx.fail(v, fmt::format("invalid length {}, expected fewer elements in array", n));
    return true;
  }
  return cx.fail(v, fmt::format("invalid type: {}, expected {}", v.found(), kExpected));
}

void Codec<KeyValue>::debug(const KeyValue& v, DebugWriter& w) {
  if (v.kind() == Kind::None) {
    w.raw("None");
    return;
  }
  w.begin_tuple(keycode::kind_name(v.kind()));
  w.item();
  if (v.kind() == Kind::Keyboard)
    write_debug(v.key_code(), w);
  else
    write_debug(v.content(), w);
  w.end_tuple();
}

}  // namespace kestrin::record
