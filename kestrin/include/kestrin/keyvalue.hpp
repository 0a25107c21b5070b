#pragma once
// kestrin::keycode::KeyValue: what one keyboard key does in one layer.
//
//   KeyValue::keyboard(KeyCode::A)   sends the key code A        {"t":"Keyboard","c":4}
//   KeyValue::custom(1)              the keyboard's Fn function  {"t":"Custom","c":1}
//   KeyValue::mouse(3), KeyValue::media(205), KeyValue::none()  {"t":"None"}
//
// The content of Custom, Mouse and Media is any byte, passed through unchecked. In every
// format the value is a record with the tag `t` (the variant name) and, except for None, the
// content `c` (a number). Reading (JSON values, JSON text, TOML) takes the keys in any order,
// skips other keys, refuses a repeated `t` or `c` ("duplicate field `t`"), and also takes the
// sequence form ["Keyboard", 4]. Complaints name the value "adjacently tagged enum KeyValue".

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kestrin/keycode.hpp"
#include "kestrin/record/record.hpp"

namespace kestrin::keycode {

class KeyValue {
public:
  /// The variants in their order; the number is the variant's index.
  enum class Kind : std::uint8_t { None = 0, Keyboard = 1, Custom = 2, Mouse = 3, Media = 4 };

  constexpr KeyValue() = default;
  static constexpr KeyValue none() { return KeyValue(Kind::None, 0); }
  static constexpr KeyValue keyboard(KeyCode c) { return KeyValue(Kind::Keyboard, to_u8(c)); }
  static constexpr KeyValue custom(std::uint8_t v) { return KeyValue(Kind::Custom, v); }
  static constexpr KeyValue mouse(std::uint8_t v) { return KeyValue(Kind::Mouse, v); }
  static constexpr KeyValue media(std::uint8_t v) { return KeyValue(Kind::Media, v); }

  constexpr Kind kind() const { return kind_; }
  /// The content byte: the key code's number for Keyboard, 0 for None.
  constexpr std::uint8_t content() const { return content_; }
  /// The key code of a Keyboard value (None for the other variants).
  constexpr KeyCode key_code() const { return kind_ == Kind::Keyboard ? from(content_) : KeyCode::None; }

  constexpr bool operator==(const KeyValue&) const = default;

private:
  constexpr KeyValue(Kind k, std::uint8_t c) : kind_(k), content_(c) {}
  Kind kind_ = Kind::None;
  std::uint8_t content_ = 0;
};

/// "None", "Keyboard", "Custom", "Mouse" or "Media".
std::string_view kind_name(KeyValue::Kind k);

}  // namespace kestrin::keycode

namespace kestrin::record {
class Value;
class ReadContext;
class DebugWriter;

template <>
struct Codec<kestrin::keycode::KeyValue> {
  using is_codec = void;
  /// The deepest form read: a table whose tag is a table holding the variant's empty table,
  /// `{ t = { Mouse = {} }, c = 3 }`.
  static constexpr std::size_t nesting = 3;
  static nlohmann::ordered_json to_json(const kestrin::keycode::KeyValue& v);
  static bool read(const Value& v, kestrin::keycode::KeyValue& out, ReadContext& cx);
  static void debug(const kestrin::keycode::KeyValue& v, DebugWriter& w);
  /// The written form's type (schema.hpp): {"t":"None"} or a tag with its content number.
  static nlohmann::ordered_json schema() {
    using J = nlohmann::ordered_json;
    return J{
        {"union", J::array({J{{"object", J{{"t", J{{"literal", "None"}}}}}},
                            J{{"object", J{{"t", J{{"literal", J::array({"Keyboard", "Custom", "Mouse", "Media"})}}},
                                           {"c", "number"}}}}})}};
  }
};
}  // namespace kestrin::record
