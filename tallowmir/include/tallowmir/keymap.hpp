#pragma once
// tallowmir::keymap::KeyMap: both key layers of the keyboard packed into 256 bytes, as the
// device form of the configuration carries them.
//
//   bytes   0..63   normal layer, type code of key i at byte i
//   bytes  64..127  normal layer, value of key i at byte 64 + i
//   bytes 128..191  Fn layer, type code of key i at byte 128 + i
//   bytes 192..255  Fn layer, value of key i at byte 192 + i
//
// Type codes: 0 None, 1 Keyboard (value: the key code), 2 Custom, 3 Mouse, 4 Media (value:
// the low byte of the consumer-page usage).

#include <array>
#include <cstddef>
#include <cstdint>

#include "kestrin/keyvalue.hpp"

namespace tallowmir::keymap {

/// Keys of the keyboard; every per-key array is indexed by the same key index.
inline constexpr std::size_t kKeys = 64;
inline constexpr std::size_t kKeyMapSize = 4 * kKeys;

using KeyMap = std::array<std::uint8_t, kKeyMapSize>;

/// Type codes of the key map.
enum TypeCode : std::uint8_t {
  kTypeNone = 0,
  kTypeKeyboard = 1,
  kTypeCustom = 2,
  kTypeMouse = 3,
  kTypeMedia = 4,
};

/// One layer: what each key does, by key index.
using Layer = std::array<kestrin::keycode::KeyValue, kKeys>;

struct Layers {
  Layer normal;
  Layer fn;
};

/// The two layers of a key map, normal layer first. Type code 1 gives Keyboard with the key
/// code of the value (a value that is no key code gives Keyboard with the code None); 2, 3
/// and 4 give Custom, Mouse and Media with the value; 0 and every other code give None.
Layers to_layers(const KeyMap& map);

/// The key map of two layers; None entries are type 0 with value 0.
KeyMap from_layers(const Layer& normal, const Layer& fn);

/// The default layers: the keyboard's printed legends on the normal layer, function keys,
/// navigation and media keys on the Fn layer.
const KeyMap& default_key_map();

}  // namespace tallowmir::keymap
