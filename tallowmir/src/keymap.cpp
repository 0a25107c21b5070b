#include "tallowmir/keymap.hpp"

namespace tallowmir::keymap {

namespace {

struct Entry {
  std::uint8_t type;
  std::uint8_t value;
};
struct DefaultKey {
  Entry normal;
  Entry fn;
};

constexpr Entry kb(std::uint8_t code) { return {kTypeKeyboard, code}; }
constexpr Entry media(std::uint8_t usage) { return {kTypeMedia, usage}; }
constexpr Entry custom(std::uint8_t code) { return {kTypeCustom, code}; }
constexpr Entry none{kTypeNone, 0};

// Key index -> normal layer, Fn layer. Rows of the board: 0..13, 14..27, 28..40, 41..54,
// 55..63.
constexpr std::array<DefaultKey, kKeys> kDefaultLayers{{
    {kb(0x29), kb(0x35)},     // Escape       Grave
    {kb(0x1E), kb(0x3A)},     // 1            F1
    {kb(0x1F), kb(0x3B)},     // 2            F2
    {kb(0x20), kb(0x3C)},     // 3            F3
    {kb(0x21), kb(0x3D)},     // 4            F4
    {kb(0x22), kb(0x3E)},     // 5            F5
    {kb(0x23), kb(0x3F)},     // 6            F6
    {kb(0x24), kb(0x40)},     // 7            F7
    {kb(0x25), kb(0x41)},     // 8            F8
    {kb(0x26), kb(0x42)},     // 9            F9
    {kb(0x27), kb(0x43)},     // 0            F10
    {kb(0x2D), kb(0x44)},     // Minus        F11
    {kb(0x2E), kb(0x45)},     // Equal        F12
    {kb(0x2A), none},         // BSpace
    {kb(0x2B), none},         // Tab
    {kb(0x14), none},         // Q
    {kb(0x1A), none},         // W
    {kb(0x08), none},         // E
    {kb(0x15), none},         // R
    {kb(0x17), none},         // T
    {kb(0x1C), none},         // Y
    {kb(0x18), none},         // U
    {kb(0x0C), none},         // I
    {kb(0x12), none},         // O
    {kb(0x13), kb(0x46)},     // P            PScreen
    {kb(0x2F), kb(0x4A)},     // LBracket     Home
    {kb(0x30), kb(0x4D)},     // RBracket     End
    {kb(0x31), none},         // Bslash
    {kb(0x39), none},         // CapsLock
    {kb(0x04), none},         // A
    {kb(0x16), none},         // S
    {kb(0x07), none},         // D
    {kb(0x09), none},         // F
    {kb(0x0A), none},         // G
    {kb(0x0B), none},         // H
    {kb(0x0D), media(0xB6)},  // J         previous track
    {kb(0x0E), media(0xCD)},  // K         play/pause
    {kb(0x0F), media(0xB5)},  // L         next track
    {kb(0x33), none},         // SColon
    {kb(0x34), none},         // Quote
    {kb(0x28), none},         // Enter
    {kb(0xE1), none},         // LShift
    {kb(0x1D), none},         // Z
    {kb(0x1B), none},         // X
    {kb(0x06), none},         // C
    {kb(0x19), none},         // V
    {kb(0x05), none},         // B
    {kb(0x11), none},         // N
    {kb(0x10), media(0xE2)},  // M         mute
    {kb(0x36), media(0xEA)},  // Comma     volume down
    {kb(0x37), media(0xE9)},  // Dot       volume up
    {kb(0x38), none},         // Slash
    {kb(0xE5), none},         // RShift
    {kb(0x52), kb(0x4B)},     // Up           PgUp
    {kb(0x4C), none},         // Delete
    {kb(0xE0), none},         // LCtrl
    {kb(0xE3), custom(2)},    // LGui         Windows-key lock
    {kb(0xE2), none},         // LAlt
    {kb(0x2C), none},         // Space
    {kb(0xE6), none},         // RAlt
    {custom(1), none},        // Fn
    {kb(0x50), none},         // Left
    {kb(0x51), kb(0x4E)},     // Down         PgDown
    {kb(0x4F), none},         // Right
}};

constexpr KeyMap build_default() {
  KeyMap m{};
  for (std::size_t i = 0; i < kKeys; ++i) {
    m[i] = kDefaultLayers[i].normal.type;
    m[kKeys + i] = kDefaultLayers[i].normal.value;
    m[2 * kKeys + i] = kDefaultLayers[i].fn.type;
    m[3 * kKeys + i] = kDefaultLayers[i].fn.value;
  }
  return m;
}

constexpr KeyMap kDefaultKeyMap = build_default();

}  // namespace

const KeyMap& default_key_map() { return kDefaultKeyMap; }

namespace {

using kestrin::keycode::KeyValue;

KeyValue value_of(std::uint8_t type, std::uint8_t value) {
  switch (type) {
    case kTypeKeyboard: return KeyValue::keyboard(kestrin::keycode::from(value));
    case kTypeCustom: return KeyValue::custom(value);
    case kTypeMouse: return KeyValue::mouse(value);
    case kTypeMedia: return KeyValue::media(value);
    default: return KeyValue::none();
  }
}

// The variants' order is the type codes' order.
std::uint8_t type_of(const KeyValue& v) { return static_cast<std::uint8_t>(v.kind()); }

}  // namespace

Layers to_layers(const KeyMap& map) {
  Layers out;
  for (std::size_t i = 0; i < kKeys; ++i) {
    out.normal[i] = value_of(map[i], map[kKeys + i]);
    out.fn[i] = value_of(map[2 * kKeys + i], map[3 * kKeys + i]);
  }
  return out;
}

KeyMap from_layers(const Layer& normal, const Layer& fn) {
  KeyMap m{};
  for (std::size_t i = 0; i < kKeys; ++i) {
    m[i] = type_of(normal[i]);
    m[kKeys + i] = normal[i].content();
    m[2 * kKeys + i] = type_of(fn[i]);
    m[3 * kKeys + i] = fn[i].content();
  }
  return m;
}

}  // namespace tallowmir::keymap
