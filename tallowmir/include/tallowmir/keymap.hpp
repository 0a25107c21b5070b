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

/// The default layers: the keyboard's printed legends on the normal layer, function keys,
/// navigation and media keys on the Fn layer.
const KeyMap& default_key_map();

}  // namespace tallowmir::keymap
