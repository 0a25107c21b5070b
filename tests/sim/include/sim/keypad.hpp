#pragma once
// Firmware models of the two keypads: the 4-key "Kestrin" and the 3-key "Kestrin SE v2".
//
// Each answers every request of the keypad packet-id table: ping, name, firmware version,
// status, live values (calibration shows as the Calibrating state for a few polls), and the
// key and lighting configuration as raw CBOR bytes, kept apart as a working copy (set,
// load) and a stored (flash) copy (save, clear, reset). Replies of more than one report are
// released one report per acknowledgement (sim/framing.hpp).
//
//   auto fw = std::make_shared<sim::KeypadFirmware>(sim::KeypadKind::FourKey, default_key_cbor,
//                                                   default_light_cbor);
//   fw->set_live(0, {.adc_value = 2100, .linear_value = 300, .press_percentage = 40, .key_state = 0});
//   fw->set_reply(11, {1, raw_payload});   // answer Debug (11) with these exact bytes
//
// All members may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/firmware.hpp"
#include "sim/framing.hpp"
#include "sim/request_model.hpp"

namespace sim {

enum class KeypadKind { FourKey, ThreeKey };

/// The live reading of one key, as the words of the Debug reply carry it.
struct KeypadKeyLive {
  std::uint16_t adc_value = 2048;
  std::uint16_t linear_value = 0;
  std::uint16_t press_percentage = 0;
  std::uint16_t key_state = 1;  ///< 0 pressed, 1 released, 2 calibrating (any word may be set)
};

/// A reply packet: id and payload.
struct KeypadReply {
  std::uint8_t id = 1;
  std::vector<std::uint8_t> payload;
};

class KeypadFirmware : public RequestModel<KeypadReply> {
public:
  /// `factory_key` and `factory_light`: the CBOR configuration the device works with when
  /// nothing is stored (empty: none); nothing is stored at power-on.
  explicit KeypadFirmware(KeypadKind kind, std::vector<std::uint8_t> factory_key = {},
                          std::vector<std::uint8_t> factory_light = {});

  KeypadKind kind() const { return kind_; }
  /// 4 or 3.
  std::size_t key_count() const;

  // ---- live state (name, version and enabled are set through RequestModel) ----
  void set_live(std::size_t key, KeypadKeyLive live);
  KeypadKeyLive live(std::size_t key) const;
  /// 3-key only: the side button's state word.
  void set_side_button(std::uint16_t state);

  // ---- calibration -------------------------------------------------------------
  /// A calibration shows the Calibrating state in this many Debug replies (default 2),
  /// then the calibration is stored.
  void set_calibration_polls(unsigned polls);
  bool calibrating() const;
  bool hall_calibrated() const;
  void set_hall_calibrated(bool calibrated);

  // ---- configuration (raw CBOR bytes) -------------------------------------------
  std::vector<std::uint8_t> working_key_config() const;
  std::vector<std::uint8_t> working_light_config() const;
  std::optional<std::vector<std::uint8_t>> stored_key_config() const;
  std::optional<std::vector<std::uint8_t>> stored_light_config() const;
  /// Puts a configuration in flash and makes it the working one, as after a save.
  void store_key_config(std::vector<std::uint8_t> cbor);
  void store_light_config(std::vector<std::uint8_t> cbor);

  bool erase_requested() const;
  unsigned resets() const;

  // Faults, scripted replies and observations: sim::RequestModel.

private:
  KeypadReply answer(const Frame& request) override;
  std::vector<std::uint8_t> debug_payload();

  const KeypadKind kind_;
  std::vector<KeypadKeyLive> live_;
  std::uint16_t side_button_ = 1;
  unsigned calibration_polls_ = 2;
  unsigned calibration_left_ = 0;
  bool calibrating_ = false;
  bool hall_calibrated_ = true;
  bool erase_requested_ = false;
  unsigned resets_ = 0;

  std::vector<std::uint8_t> factory_key_, factory_light_;
  std::vector<std::uint8_t> working_key_, working_light_;
  std::optional<std::vector<std::uint8_t>> stored_key_, stored_light_;
};

}  // namespace sim
