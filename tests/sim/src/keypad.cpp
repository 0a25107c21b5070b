/*
 * Models the firmware of the four-key and three-key keypads: answer() maps a request id to a state
 * change, a reply or both. Key and light settings each have a factory, a working and an optional
 * stored copy; uploads replace the working one, saves copy it to the stored one, and a reset loads
 * the stored or else the factory one. Debug requests return live readings and also move a
 * calibration forward. A scripted reply is looked up first and ends the call, so that request
 * changes none of this state.
 */
#include "sim/keypad.hpp"

#include <cbor.h>

#include <stdexcept>

namespace sim {

namespace {

// Packet ids of the keypads, as on the wire.
enum : std::uint8_t {
  kOk = 1,
  kBad = 2,
  kPing = 3,
  kGetFirmwareVersion = 7,
  kGetDeviceName = 8,
  kCalibrationKey = 9,
  kEraseFirmware = 10,
  kDebug = 11,
  kReset = 15,
  kGetStatus = 16,
  kGetKeyConfig = 100,
  kGetLightConfig = 101,
  kSetKeyConfig = 102,
  kSetLightConfig = 103,
  kSaveKeyConfig = 104,
  kSaveLightConfig = 105,
  kClearKeyConfig = 106,
  kClearLightConfig = 107,
  kClearHallConfig = 109,
};

void put_word(std::vector<std::uint8_t>& out, std::uint16_t w) {
  out.push_back(static_cast<std::uint8_t>(w >> 8));
  out.push_back(static_cast<std::uint8_t>(w & 0xFF));
}

// The bytes of the first CBOR item of an upload (a padded upload carries zero bytes after
// it), or nothing when the payload does not start with a well-formed item.
std::optional<std::vector<std::uint8_t>> first_cbor_item(const std::vector<std::uint8_t>& payload) {
  if (payload.empty()) return std::nullopt;
  cbor_load_result result{};
  cbor_item_t* item = cbor_load(payload.data(), payload.size(), &result);
  if (item == nullptr) return std::nullopt;
  // The item is parsed only to learn its length, so it is released at once; result.read still
  // holds the bytes used. A payload of A0 00 00 yields just A0, an empty map.
  cbor_decref(&item);
  if (result.error.code != CBOR_ERR_NONE) return std::nullopt;
  return std::vector<std::uint8_t>(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(result.read));
}

}  // namespace

KeypadFirmware::KeypadFirmware(KeypadKind kind, std::vector<std::uint8_t> factory_key,
                               std::vector<std::uint8_t> factory_light)
    : RequestModel(kind == KeypadKind::FourKey ? "Kestrin" : "Kestrin SE v2", "0.1.1"),
      kind_(kind),
      live_(kind == KeypadKind::FourKey ? 4 : 3),
      factory_key_(std::move(factory_key)),
      factory_light_(std::move(factory_light)),
      working_key_(factory_key_),
      working_light_(factory_light_) {}

std::size_t KeypadFirmware::key_count() const { return live_.size(); }

std::vector<std::uint8_t> KeypadFirmware::debug_payload() {
  // Taken before the count moves, so the poll that ends a calibration still reports state 2. With
  // 2 polls left, two replies show 2 and the third shows the live state.
  const bool calibrating = calibrating_;
  if (calibrating_ && calibration_left_ > 0 && --calibration_left_ == 0) {
    calibrating_ = false;
    hall_calibrated_ = true;
  }
  std::vector<std::uint8_t> out;
  for (const auto& k : live_) {
    put_word(out, k.adc_value);
    put_word(out, k.linear_value);
    put_word(out, k.press_percentage);
    put_word(out, calibrating ? std::uint16_t{2} : k.key_state);
  }
  // Four words a key make 32 bytes for four keys; three keys make 24, and the side button brings
  // them to 26.
  if (kind_ == KeypadKind::ThreeKey) put_word(out, side_button_);
  return out;
}

KeypadReply KeypadFirmware::answer(const Frame& request) {
  if (auto scripted_reply = scripted(request)) return *scripted_reply;
  const KeypadReply ok{kOk, {}};
  switch (request.id) {
    case kPing: return {kPing, {}};
    case kGetDeviceName: return {kOk, name_};
    case kGetFirmwareVersion: return {kOk, version_};
    case kGetStatus:
      return {kOk,
              {std::uint8_t{stored_key_.has_value()}, std::uint8_t{stored_light_.has_value()},
               std::uint8_t{hall_calibrated_ && !calibrating_}, std::uint8_t{enabled_}}};
    case kDebug: return {kOk, debug_payload()};
    case kCalibrationKey:
      calibrating_ = true;
      calibration_left_ = calibration_polls_;
      // With no polls to wait for, calibration has to end here: debug_payload() only ends one
      // whose count drops from 1 to 0.
      if (calibration_left_ == 0) {
        calibrating_ = false;
        hall_calibrated_ = true;
      }
      return ok;
    case kEraseFirmware: erase_requested_ = true; return ok;
    case kReset:
      ++resets_;
      working_key_ = stored_key_.value_or(factory_key_);
      working_light_ = stored_light_.value_or(factory_light_);
      return ok;
    case kGetKeyConfig: return {kOk, working_key_};
    case kGetLightConfig: return {kOk, working_light_};
    case kSetKeyConfig:
    case kSetLightConfig: {
      // Parsed before anything is assigned, so a refused upload leaves the working config as it
      // was. Only the item is kept, and a later get returns it without the padding.
      auto cbor = first_cbor_item(request.payload);
      if (!cbor) return {kBad, {}};
      (request.id == kSetKeyConfig ? working_key_ : working_light_) = std::move(*cbor);
      return ok;
    }
    case kSaveKeyConfig: stored_key_ = working_key_; return ok;
    case kSaveLightConfig: stored_light_ = working_light_; return ok;
    case kClearKeyConfig:
      // Takes effect at once: the working config returns to factory values without waiting for a
      // reset.
      stored_key_.reset();
      working_key_ = factory_key_;
      return ok;
    case kClearLightConfig:
      stored_light_.reset();
      working_light_ = factory_light_;
      return ok;
    // A calibration under way is not stopped and sets the flag again when it ends.
    case kClearHallConfig: hall_calibrated_ = false; return ok;
    default: return {kBad, {}};
  }
}

void KeypadFirmware::set_live(std::size_t key, KeypadKeyLive live) {
  std::lock_guard lock(mutex_);
  live_.at(key) = live;
}
KeypadKeyLive KeypadFirmware::live(std::size_t key) const {
  std::lock_guard lock(mutex_);
  return live_.at(key);
}
// Accepted for both kinds, but only the three-key model sends it.
void KeypadFirmware::set_side_button(std::uint16_t state) {
  std::lock_guard lock(mutex_);
  side_button_ = state;
}
void KeypadFirmware::set_calibration_polls(unsigned polls) {
  std::lock_guard lock(mutex_);
  // Read when a calibration starts, so one already running keeps its count; 0 makes the next one
  // finish immediately.
  calibration_polls_ = polls;
}
bool KeypadFirmware::calibrating() const {
  std::lock_guard lock(mutex_);
  return calibrating_;
}
bool KeypadFirmware::hall_calibrated() const {
  std::lock_guard lock(mutex_);
  return hall_calibrated_;
}
void KeypadFirmware::set_hall_calibrated(bool calibrated) {
  std::lock_guard lock(mutex_);
  hall_calibrated_ = calibrated;
}
std::vector<std::uint8_t> KeypadFirmware::working_key_config() const {
  std::lock_guard lock(mutex_);
  return working_key_;
}
std::vector<std::uint8_t> KeypadFirmware::working_light_config() const {
  std::lock_guard lock(mutex_);
  return working_light_;
}
std::optional<std::vector<std::uint8_t>> KeypadFirmware::stored_key_config() const {
  std::lock_guard lock(mutex_);
  return stored_key_;
}
std::optional<std::vector<std::uint8_t>> KeypadFirmware::stored_light_config() const {
  std::lock_guard lock(mutex_);
  return stored_light_;
}
// Replaces both copies, so no reset is needed. Unlike an upload, the bytes are taken as given,
// with no check that they are CBOR.
void KeypadFirmware::store_key_config(std::vector<std::uint8_t> cbor) {
  std::lock_guard lock(mutex_);
  stored_key_ = cbor;
  working_key_ = std::move(cbor);
}
void KeypadFirmware::store_light_config(std::vector<std::uint8_t> cbor) {
  std::lock_guard lock(mutex_);
  stored_light_ = cbor;
  working_light_ = std::move(cbor);
}
// A reset request does not clear this flag.
bool KeypadFirmware::erase_requested() const {
  std::lock_guard lock(mutex_);
  return erase_requested_;
}
// Resets answered by a scripted reply are not counted.
unsigned KeypadFirmware::resets() const {
  std::lock_guard lock(mutex_);
  return resets_;
}
}  // namespace sim
