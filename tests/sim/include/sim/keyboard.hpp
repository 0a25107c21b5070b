#pragma once
// A firmware model of the 64-key keyboard "Zendra".
//
// It answers every request of the keyboard's packet-id table: ping, name, firmware version,
// status, key states, raw values, calibration flags (they turn true over a few polls while a
// calibration runs), hall calibration values, live readings, and the key configuration as raw
// CBOR bytes, kept apart as a working copy (set, load) and a stored (flash) copy (save,
// clear, reset). Replies of more than one report are released one report per
// acknowledgement (sim/framing.hpp). Device-level faults (silence, disconnect, slow answers)
// and the wire log of output reports are the bus's (sim/bus.hpp).
//
//   auto kb = std::make_shared<sim::KeyboardFirmware>(tallowmir::cbor::to_cbor({}));
//   auto id = bus.plug(sim::keyboard_record("sim/zendra-0"), kb);
//   kb->set_live(3, {.adc_value = 2100, .linear_value = 300, .press = 81, .state = 0});
//   kb->set_reply(16, {1, {1, 0}});   // answer GetStatus (16) with these exact bytes
//
// All members may be called from any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hid/bus.hpp"
#include "sim/firmware.hpp"
#include "sim/framing.hpp"
#include "sim/request_model.hpp"

namespace sim {

inline constexpr std::uint16_t kKeyboardProductId = 0xFB01;

/// An enumeration record with the keyboard's ids ("Zendra").
hid::DeviceRecord keyboard_record(std::string path, std::optional<std::string> serial = std::nullopt,
                                  std::int32_t interface_number = 0);

/// The live reading of one key as the keyboard reports it.
struct KeyboardKeyLive {
  std::uint16_t adc_value = 2000;
  std::uint16_t linear_value = 0;
  std::uint8_t press = 0;  ///< travel in steps of 0.5 %
  std::uint8_t state = 1;  ///< 0 pressed, 1 released, 2 calibrating (any byte may be set)
};

/// The hall calibration of one key.
struct KeyboardKeyHall {
  std::uint16_t adc_min = 400;
  std::uint16_t adc_max = 4000;
  std::uint16_t hall_middle = 2048;
};

/// A reply packet: id and payload.
struct KeyboardReply {
  std::uint8_t id = 1;
  std::vector<std::uint8_t> payload;
};

class KeyboardFirmware : public RequestModel<KeyboardReply> {
public:
  static constexpr std::size_t kKeys = 64;

  /// `stored_config`: the CBOR configuration in flash at power-on (empty: none stored); the
  /// working configuration starts as a copy of it.
  explicit KeyboardFirmware(std::vector<std::uint8_t> stored_config = {});

  // ---- live state (name, version and enabled are set through RequestModel) ---
  void set_live(std::size_t key, KeyboardKeyLive live);
  KeyboardKeyLive live(std::size_t key) const;
  void set_hall(std::size_t key, KeyboardKeyHall hall);

  // ---- calibration ------------------------------------------------------------
  /// A calibration finishes after this many polls of the calibration flags (default 2, a
  /// poll ending with the request of the second page); meanwhile its keys show the
  /// Calibrating state and an unset flag.
  void set_calibration_polls(unsigned polls);
  bool calibrating() const;
  bool hall_calibrated() const;
  bool key_calibrated(std::size_t key) const;

  // ---- configuration (raw CBOR bytes) ------------------------------------------
  std::vector<std::uint8_t> working_config() const;
  std::optional<std::vector<std::uint8_t>> stored_config() const;
  /// Puts a configuration in flash and makes it the working one, as after a save.
  void store_config(std::vector<std::uint8_t> cbor);

  bool erase_requested() const;
  unsigned resets() const;

  // Faults, scripted replies and observations: sim::RequestModel.

private:
  KeyboardReply answer(const Frame& request) override;
  bool calibrating_locked() const;

  std::array<KeyboardKeyLive, kKeys> live_{};
  std::array<KeyboardKeyHall, kKeys> hall_{};
  std::array<bool, kKeys> calibrated_{};
  std::array<bool, kKeys> calibrating_{};
  bool hall_calibrated_ = true;
  unsigned calibration_polls_ = 2;
  unsigned calibration_done_ = 0;
  bool erase_requested_ = false;
  unsigned resets_ = 0;

  std::vector<std::uint8_t> working_;
  std::optional<std::vector<std::uint8_t>> stored_;
};

}  // namespace sim
