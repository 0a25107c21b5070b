/*
 * Models the keyboard's firmware: answer() takes a reassembled request, reads or changes the
 * model's state and returns a reply id and payload. The key settings have a working copy, which a
 * set request replaces, and an optional stored copy, which a save fills and a reset loads back.
 * Calibration starts from a list of keys and advances as the host polls the key status pages. The
 * public accessors lock mutex_ around the same state, while answer() takes no lock of its own.
 */
#include "sim/keyboard.hpp"

#include <algorithm>

namespace sim {

namespace {

// The keyboard's packet identifiers, as on the wire.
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
  kDebugValue = 50,
  kDebugKeyState = 51,
  kCalibrateKeyStatus = 52,
  kGetKeyConfig = 100,
  kSetKeyConfig = 102,
  kSaveKeyConfig = 104,
  kClearKeyConfig = 106,
  kGetHallConfig = 108,
  kClearHallConfig = 109,
};

constexpr std::size_t kStatePage = 32;  // keys per page of states and flags
constexpr std::size_t kPart = 8;        // keys per part of live readings and hall values
constexpr std::size_t kValuePage = 30;  // raw values per page (the last page holds 4)

// Appends the high byte first: 0x1234 becomes 0x12, 0x34.
void put_word(std::vector<std::uint8_t>& out, std::uint16_t w) {
  out.push_back(static_cast<std::uint8_t>(w >> 8));
  out.push_back(static_cast<std::uint8_t>(w & 0xFF));
}

// A request without a payload counts as one for page 0.
std::uint8_t page_byte(const Frame& f) { return f.payload.empty() ? 0 : f.payload[0]; }

}  // namespace

hid::DeviceRecord keyboard_record(std::string path, std::optional<std::string> serial, std::int32_t interface_number) {
  hid::DeviceRecord r;
  r.path = std::move(path);
  r.vendor_id = 0x5D3E;
  r.product_id = kKeyboardProductId;
  r.serial_number = std::move(serial);
  r.release_number = 0x0100;
  r.manufacturer_string = "Kestrin";
  r.product_string = "Zendra";
  r.usage_page = 0xFF60;
  r.usage = 0x61;
  r.interface_number = interface_number;
  return r;
}

// An empty config means nothing is stored: stored_ stays unset and working_ is empty. The working
// copy is made before the body moves the argument away.
KeyboardFirmware::KeyboardFirmware(std::vector<std::uint8_t> stored_config)
    : RequestModel("Zendra", "0.2.0"), working_(stored_config) {
  if (!stored_config.empty()) stored_ = std::move(stored_config);
  calibrated_.fill(true);
}

KeyboardReply KeyboardFirmware::answer(const Frame& request) {
  // The model's state changes whether or not a scripted reply replaces its answer.
  KeyboardReply own{kOk, {}};
  std::vector<std::uint8_t>& out = own.payload;
  switch (request.id) {
    case kPing: own.id = kPing; break;
    case kGetFirmwareVersion: out = version_; break;
    case kGetDeviceName: out = name_; break;
    case kGetStatus:
      // The first byte tells whether a config was saved; unsaved changes to the working copy do
      // not show here.
      out = {static_cast<std::uint8_t>(stored_ ? 1 : 0), static_cast<std::uint8_t>(hall_calibrated_ ? 1 : 0),
             static_cast<std::uint8_t>(enabled_ ? 1 : 0)};
      break;
    case kCalibrationKey:
      // Unknown key numbers are skipped. Listed keys join those already calibrating, and the poll
      // count starts over for all of them.
      for (std::uint8_t key : request.payload) {
        if (key < kKeys) {
          calibrating_[key] = true;
          calibrated_[key] = false;
        }
      }
      calibration_done_ = 0;
      break;
    case kEraseFirmware: erase_requested_ = true; break;
    case kReset:
      ++resets_;
      // Unsaved changes are lost here, and with nothing stored the working config becomes empty.
      working_ = stored_.value_or(std::vector<std::uint8_t>{});
      break;
    case kDebug: {
      const std::size_t part = page_byte(request);
      for (std::size_t k = 0; k < kPart; ++k) {
        // A part is always 8 keys of 6 bytes, 48 in all: part 2 covers keys 16 to 23, and keys
        // past the end are filled with default readings.
        const std::size_t key = part * kPart + k;
        const KeyboardKeyLive v = key < kKeys ? live_[key] : KeyboardKeyLive{};
        put_word(out, v.adc_value);
        put_word(out, v.linear_value);
        out.push_back(v.press);
        out.push_back(key < kKeys && calibrating_[key] ? 2 : v.state);
      }
      break;
    }
    case kDebugValue: {
      const std::size_t page = page_byte(request);
      const std::size_t first = page * kValuePage;
      // Page 2 starts at key 60 and gets the last 4 values. A later page gets none, and the
      // comparison also keeps the unsigned subtraction from wrapping.
      const std::size_t count = first < kKeys ? std::min(kValuePage, kKeys - first) : 0;
      for (std::size_t k = 0; k < count; ++k) put_word(out, live_[first + k].adc_value);
      break;
    }
    case kDebugKeyState: {
      // The mask keeps the index inside the arrays by folding page numbers onto 0 and 1, so page 3
      // reads the same keys as page 1.
      const std::size_t first = (page_byte(request) & 1) * kStatePage;
      for (std::size_t k = first; k < first + kStatePage; ++k) {
        out.push_back(calibrating_[k] ? 2 : live_[k].state);
      }
      break;
    }
    case kCalibrateKeyStatus: {
      const std::size_t page = page_byte(request) & 1;
      for (std::size_t k = page * kStatePage; k < (page + 1) * kStatePage; ++k) {
        out.push_back(calibrated_[k] ? 1 : 0);
      }
      // The second page closes one poll; the calibration advances one step per poll.
      if (page == 1 && calibrating_locked() && ++calibration_done_ >= calibration_polls_) {
        // The payload is already built, so the poll that completes the calibration still reports
        // these keys as 0; the next one reports 1.
        for (std::size_t k = 0; k < kKeys; ++k) {
          if (calibrating_[k]) calibrated_[k] = true;
        }
        calibrating_.fill(false);
        hall_calibrated_ = true;
      }
      break;
    }
    case kGetKeyConfig:
      own.id = kGetKeyConfig;
      out = working_;
      break;
    case kSetKeyConfig: working_ = request.payload; break;
    case kSaveKeyConfig: stored_ = working_; break;
    // Drops the saved copy only; the working config stays in use until a reset.
    case kClearKeyConfig: stored_.reset(); break;
    case kGetHallConfig: {
      // Eight parts exist, and the mask wraps higher numbers: part 9 reads as part 1.
      const std::size_t first = (page_byte(request) & 7) * kPart;
      for (std::size_t k = first; k < first + kPart; ++k) {
        put_word(out, hall_[k].adc_max);  // the maximum comes first on the wire
        put_word(out, hall_[k].adc_min);
        put_word(out, hall_[k].hall_middle);
      }
      break;
    }
    case kClearHallConfig:
      hall_calibrated_ = false;
      calibrated_.fill(false);
      break;
    default: own.id = kBad; break;
  }
  if (auto scripted_reply = scripted(request)) return *scripted_reply;
  return own;
}

// Leaves locking to the caller, as calibrating() already holds mutex_ when it calls this.
bool KeyboardFirmware::calibrating_locked() const {
  return std::any_of(calibrating_.begin(), calibrating_.end(), [](bool b) { return b; });
}

void KeyboardFirmware::set_live(std::size_t key, KeyboardKeyLive live) {
  std::lock_guard lock(mutex_);
  // at() throws std::out_of_range for a key that does not exist, unlike the request paths, which
  // skip, fill or mask.
  live_.at(key) = live;
}
KeyboardKeyLive KeyboardFirmware::live(std::size_t key) const {
  std::lock_guard lock(mutex_);
  return live_.at(key);
}
void KeyboardFirmware::set_hall(std::size_t key, KeyboardKeyHall hall) {
  std::lock_guard lock(mutex_);
  hall_.at(key) = hall;
}
void KeyboardFirmware::set_calibration_polls(unsigned polls) {
  std::lock_guard lock(mutex_);
  // One poll is the least that can finish a calibration, because the counter only moves on a poll.
  calibration_polls_ = std::max(1U, polls);
}
bool KeyboardFirmware::calibrating() const {
  std::lock_guard lock(mutex_);
  return calibrating_locked();
}
bool KeyboardFirmware::hall_calibrated() const {
  std::lock_guard lock(mutex_);
  return hall_calibrated_;
}
bool KeyboardFirmware::key_calibrated(std::size_t key) const {
  std::lock_guard lock(mutex_);
  return calibrated_.at(key);
}
std::vector<std::uint8_t> KeyboardFirmware::working_config() const {
  std::lock_guard lock(mutex_);
  return working_;
}
std::optional<std::vector<std::uint8_t>> KeyboardFirmware::stored_config() const {
  std::lock_guard lock(mutex_);
  return stored_;
}
void KeyboardFirmware::store_config(std::vector<std::uint8_t> cbor) {
  std::lock_guard lock(mutex_);
  // Copy first, then move: the reverse order would leave the working config with a moved-from
  // vector.
  working_ = cbor;
  stored_ = std::move(cbor);
}
bool KeyboardFirmware::erase_requested() const {
  std::lock_guard lock(mutex_);
  return erase_requested_;
}
unsigned KeyboardFirmware::resets() const {
  std::lock_guard lock(mutex_);
  return resets_;
}
}  // namespace sim
