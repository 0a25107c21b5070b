#pragma once
// hid_iap::iap::IAP: the connection to one keypad in bootloader mode and the state of
// the firmware upload to it.
//
//   auto handle = bus.open_path(record.path);          // an opened bootloader device
//   hid_iap::iap::IAP iap = hid_iap::iap::IAP::new_(std::move(*handle));
//   iap.start_program(image);                          // erase, then Programming
//   while (iap.state() == State::Programming) iap.program();   // 60 bytes a step
//   while (iap.state() == State::Verifying) iap.verify();      // 60 bytes a step, then End
//
// Report layout (65 bytes handed to the HID write, the device sees bytes 1 to 64):
//
//   0      report id 0x00
//   1      command (Program 0x80, Erase 0x81, Verify 0x82, End 0x83)
//   2      data length n, 0 to 60
//   3-4    offset of the chunk in the image, unsigned 16-bit little-endian
//   5-64   n bytes of image data, then zeros
//
// After Erase, Program and Verify the device answers one input report whose first two
// bytes are its status: both 0 accepts the command. End has no answer.
//
// Status reads wait at most the status limit (kStatusReadLimit, the reply limit every device
// exchange shares; twice that for Erase; set_status_limits sets others); a read that times
// out fails with Hid. A status carries nothing that says which command it answers, so the
// connection keeps to the rule of time of every device link (kestrin/link.hpp), with
// `lifetime()` (twice the status limit, and no less than the Erase limit) as its T: a status
// that did not come in time stays expected, and the next command waits for it (discarding
// it) before it is written, so that a late status is never taken for a later command's:
//
//   Program  (no status in time)         its status expected for one more status limit
//   Erase    waits for that status, discards it, then is written and reads its own
//
// A command whose own status limit passes before that status comes or expires fails with
// Hid and writes nothing. A new connection to the same path waits out what an ended one still
// expected.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hid/bus.hpp"
#include "hid_iap/error.hpp"
#include "kestrin/link.hpp"
#include "kestrin/result.hpp"
#include "kestrin/timing.hpp"

namespace hid_iap::iap {

/// The phase of an upload.
enum class State : std::uint8_t {
  Idle = 0,
  Programming = 1,
  Verifying = 2,
};

/// USB identity of a keypad in bootloader mode.
inline constexpr std::uint16_t kBootloaderVendorId = 0x5D3E;
inline constexpr std::uint16_t kBootloaderProductId = 0xFE08;

inline constexpr std::size_t kReportLength = 65;
/// Image bytes carried by one Program or Verify report.
inline constexpr std::size_t kChunkLength = 60;
/// Images must be longer than this...
inline constexpr std::size_t kMinImageLength = 513;
/// ...and no longer than this: offsets and the progress counter are 16 bits wide.
inline constexpr std::size_t kMaxImageLength = 65535;
/// Where an image carries its kind mark, the little-endian word 0x00100073.
inline constexpr std::size_t kImageMarkOffset = 0x34;
inline constexpr std::array<std::uint8_t, 4> kImageMark{0x73, 0x00, 0x10, 0x00};

/// The longest wait for a status reply (the reply limit every device exchange shares), and
/// for the reply to Erase (twice that).
inline constexpr std::chrono::milliseconds kStatusReadLimit = ::kestrin::timing::kReplyLimit;
inline constexpr int kEraseLimitFactor = 2;
inline constexpr std::chrono::milliseconds kEraseStatusReadLimit = kStatusReadLimit * kEraseLimitFactor;

using Report = std::array<std::uint8_t, kReportLength>;

/// True when `image` may be uploaded: 513 to 65,535 bytes with the kind mark at 0x34.
bool is_valid_image(std::span<const std::uint8_t> image);

/// The report of `command` with up to 60 bytes of `data` at `offset`.
Report build_report(Command command, std::uint16_t offset, std::span<const std::uint8_t> data);
/// The fixed Erase report: 0x00, 0x81, then zeros.
Report erase_report();
/// The fixed End report: 0x00, 0x83, 0x02, then zeros.
Report end_report();

class IAP {
public:
  /// A new connection over an opened device: no image, no cursor, nothing done, Idle. A
  /// status that an ended connection to the same path still expects is waited out.
  explicit IAP(std::unique_ptr<hid::Handle> device)
      : device_(std::move(device)), link_(lifetime(), device_ ? device_->path() : std::string()) {}
  /// Same as the constructor (the connection's `new`).
  static IAP new_(std::unique_ptr<hid::Handle> device) { return IAP(std::move(device)); }

  IAP(IAP&&) noexcept = default;
  IAP& operator=(IAP&&) noexcept = default;

  /// Stores `image`, erases the device and begins programming; answers the image length.
  /// A failed Erase keeps the image but leaves the connection Idle with no cursor.
  kestrin::Result<std::size_t, error::Error> start_program(std::vector<std::uint8_t> image);
  /// Sends the next chunk of the programming phase: `done` after it, or 0 when the phase
  /// has just ended (the cursor then goes back to the start and the state to Verifying).
  kestrin::Result<std::uint16_t, error::Error> program();
  /// Sends the next chunk of the verifying phase; after the last one sends End and goes
  /// Idle. Answers `done`.
  kestrin::Result<std::uint16_t, error::Error> verify();

  /// Sets the status-read limits (tests shorten them).
  void set_status_limits(std::chrono::milliseconds status, std::chrono::milliseconds erase) {
    status_limit_ = status;
    erase_limit_ = erase;
    link_.set_lifetime(lifetime());
  }
  /// The longest a status may come after its command: twice the status limit, and no less
  /// than the Erase limit.
  std::chrono::milliseconds lifetime() const noexcept {
    return std::max(status_limit_ * ::kestrin::timing::kReplyLifetimeFactor, erase_limit_);
  }

  State state() const noexcept { return state_; }
  /// Bytes acknowledged in the current phase; the offset of the next chunk.
  std::uint16_t done() const noexcept { return done_; }
  const std::optional<std::vector<std::uint8_t>>& firmware() const noexcept { return firmware_; }
  /// The offset in the image of the part not yet sent in this phase; none before an upload.
  std::optional<std::size_t> cursor() const noexcept { return cursor_; }
  hid::Handle& device() noexcept { return *device_; }
  /// The rule of time of the link: whether a status is expected, and until when.
  const ::kestrin::link::Link& link() const noexcept { return link_; }

private:
  // Once the link is in step, writes `report` and, unless it is End, reads its status.
  kestrin::Result<void, error::Error> exchange(const Report& report, Command command, std::chrono::milliseconds limit);
  kestrin::Result<std::uint16_t, error::Error> send_chunk(Command command);

  // A new connection follows the shared reply limit, which tests shorten.
  std::chrono::milliseconds status_limit_ = ::kestrin::timing::default_timing().reply_limit;
  std::chrono::milliseconds erase_limit_ = status_limit_ * kEraseLimitFactor;
  std::optional<std::vector<std::uint8_t>> firmware_;
  std::unique_ptr<hid::Handle> device_;
  ::kestrin::link::Link link_;
  std::optional<std::size_t> cursor_;
  std::uint16_t done_ = 0;
  State state_ = State::Idle;
};

}  // namespace hid_iap::iap
