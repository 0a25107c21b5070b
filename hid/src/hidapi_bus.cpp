// hidapi behind the HID seam.

#include "hid/hidapi_bus.hpp"

#include <hidapi/hidapi.h>

#include <climits>
#include <mutex>
#include <string>
#include <utility>

namespace hid {

namespace {

// wide_to_utf8 and utf8_to_wide treat one wchar_t as one whole code point; with 16-bit units,
// characters above U+FFFF would arrive as surrogate pairs and be refused.
static_assert(sizeof(wchar_t) == 4, "hidapi's wide strings are UTF-32 on Linux");

/// Guards hidapi's process-wide state: hid_init, hid_enumerate, hid_open*, hid_error(NULL).
/// A leaf lock: nothing else is locked or awaited while it is held.
std::mutex& global_mutex() {
  // Initialisation of a local static is thread-safe, so threads making the first call together
  // still share one mutex.
  static std::mutex* m = new std::mutex;  // never destroyed: opens may run during exit
  return *m;
}

// The caller holds global_mutex(): this text is shared by the whole process, and another thread's
// hidapi call could replace it before it is copied. A null, invalid or empty text gives the
// fallback, so a failure always carries a message.
std::string global_error_locked(std::string_view fallback) {
  auto text = wide_to_utf8(hid_error(nullptr));
  return text && !text->empty() ? *text : std::string(fallback);
}

/// hidapi's text for the last failure on `dev`.
std::string device_error(hid_device* dev) {
  // Needs no global lock because the text belongs to this device, and a handle is used by one
  // thread at a time.
  auto text = wide_to_utf8(hid_error(dev));
  return text && !text->empty() ? *text : std::string("hidapi error");
}

// Turns a serial number into the wide form hid_open expects, one wchar_t per code point. An empty
// text gives an empty string, while nullopt means a bad lead byte, a cut-off sequence or a bad
// continuation byte.
std::optional<std::wstring> utf8_to_wide(std::string_view text) {
  std::wstring out;
  for (std::size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    // The high bits of the lead byte give the sequence length: 0xC3 >> 5 is 0x6, so two bytes. A
    // stray continuation byte such as 0x80 matches no pattern and gets 0.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    // The length test also keeps text[i + k] below within the view when the text ends in
    // mid-sequence.
    if (len == 0 || i + len > text.size()) return std::nullopt;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
      auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return std::nullopt;
      // Each continuation byte adds six bits: for C3 A9, 0x03 << 6 | 0x29 gives 0xE9.
      cp = (cp << 6) | (c & 0x3F);
    }
    out.push_back(static_cast<wchar_t>(cp));
    i += len;
  }
  return out;
}

// Sole owner of an open hid_device, which must not be null. Copying is deleted because two owners
// would close the same device twice.
class HidapiHandle final : public Handle {
public:
  HidapiHandle(hid_device* dev, std::string path) : dev_(dev), path_(std::move(path)) {}
  ~HidapiHandle() override { hid_close(dev_); }
  HidapiHandle(const HidapiHandle&) = delete;
  HidapiHandle& operator=(const HidapiHandle&) = delete;

  kestrin::Result<std::size_t, std::string> write(std::span<const std::uint8_t> data) override {
    int n = hid_write(dev_, data.data(), data.size());
    // The sign is tested before the cast, which would turn -1 into a huge count.
    if (n < 0) return kestrin::Err(device_error(dev_));
    return static_cast<std::size_t>(n);
  }

  kestrin::Result<std::size_t, std::string> read(std::span<std::uint8_t> buf) override {
    int n = hid_read(dev_, buf.data(), buf.size());
    if (n < 0) return kestrin::Err(device_error(dev_));
    return static_cast<std::size_t>(n);
  }

  kestrin::Result<std::size_t, std::string> read_timeout(std::span<std::uint8_t> buf,
                                                         std::int32_t timeout_ms) override {
    int n = hid_read_timeout(dev_, buf.data(), buf.size(), timeout_ms);
    if (n < 0) return kestrin::Err(device_error(dev_));
    return static_cast<std::size_t>(n);
  }

  kestrin::Result<void, std::string> set_nonblocking(bool nonblocking) override {
    if (hid_set_nonblocking(dev_, nonblocking ? 1 : 0) < 0) return kestrin::Err(device_error(dev_));
    return kestrin::Ok{};
  }

  std::string path() const override { return path_; }

private:
  hid_device* dev_;
  std::string path_;
};

// The caller holds global_mutex(), which covers both hid_init and the error text read after it
// fails.
kestrin::Result<void, std::string> init_locked() {
  if (hid_init() < 0) return kestrin::Err(global_error_locked("hid_init failed"));
  return kestrin::Ok{};
}

// Copies every string, because `info` belongs to the list that enumerate() frees before it
// returns.
DeviceRecord to_record(const hid_device_info& info) {
  DeviceRecord r;
  // Building a std::string from a null pointer is undefined, so a missing path becomes an empty
  // one.
  r.path = info.path != nullptr ? info.path : "";
  r.vendor_id = info.vendor_id;
  r.product_id = info.product_id;
  r.serial_number = wide_to_utf8(info.serial_number);
  r.release_number = info.release_number;
  r.manufacturer_string = wide_to_utf8(info.manufacturer_string);
  r.product_string = wide_to_utf8(info.product_string);
  r.usage_page = info.usage_page;
  r.usage = info.usage;
  r.interface_number = info.interface_number;
  return r;
}

}  // namespace

std::optional<std::string> wide_to_utf8(const wchar_t* text) {
  if (text == nullptr) return std::nullopt;
  std::string out;
  for (const wchar_t* p = text; *p != L'\0'; ++p) {
    auto cp = static_cast<std::uint32_t>(*p);
    // The cast to unsigned makes a negative wchar_t large, so the upper bound catches it too. One
    // bad code point discards the whole text, not just that character.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      // Three bytes carry 4 + 6 + 6 bits: U+8FDE becomes E8 BF 9E.
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

kestrin::Result<std::unique_ptr<HidapiBus>, std::string> HidapiBus::create() {
  std::lock_guard lock(global_mutex());
  KESTRIN_TRY_VOID(init_locked());
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<HidapiBus>(new HidapiBus());
}

kestrin::Result<std::vector<DeviceRecord>, std::string> HidapiBus::enumerate() {
  std::vector<DeviceRecord> records;
  std::lock_guard lock(global_mutex());
  KESTRIN_TRY_VOID(init_locked());
  // A null list is also what hidapi returns when no device is present: an empty result.
  hid_device_info* list = hid_enumerate(0, 0);
  for (const hid_device_info* p = list; p != nullptr; p = p->next) records.push_back(to_record(*p));
  // Must come after the loop, since the list owns the nodes and strings that to_record reads.
  hid_free_enumeration(list);
  return records;
}

kestrin::Result<std::unique_ptr<Handle>, std::string> HidapiBus::open_path(std::string_view path) {
  // A string_view need not end in a null character, which hid_open_path requires. The same copy
  // becomes the handle's path.
  const std::string p(path);
  std::lock_guard lock(global_mutex());
  hid_device* dev = hid_open_path(p.c_str());
  // Read while the lock is still held, so the text belongs to this open and not to another
  // thread's.
  if (dev == nullptr) return kestrin::Err(global_error_locked("hid_open_path failed"));
  return std::unique_ptr<Handle>(std::make_unique<HidapiHandle>(dev, p));
}

kestrin::Result<std::unique_ptr<Handle>, std::string> HidapiBus::open(std::uint16_t vendor_id, std::uint16_t product_id,
                                                                      std::optional<std::string> serial) {
  std::optional<std::wstring> wide;
  if (serial) {
    // Converted before locking, so a malformed serial fails without calling hidapi.
    wide = utf8_to_wide(*serial);
    if (!wide) return kestrin::Err(std::string("serial number is not valid UTF-8"));
  }
  std::lock_guard lock(global_mutex());
  // A null serial matches any device with these ids.
  hid_device* dev = hid_open(vendor_id, product_id, wide ? wide->c_str() : nullptr);
  if (dev == nullptr) return kestrin::Err(global_error_locked("hid_open failed"));
  // The device hidapi chose, by its path (owned by the device, freed when it is closed).
  const hid_device_info* info = hid_get_device_info(dev);
  // Copied into a string because the handle's path must not depend on memory hidapi owns.
  std::string path = info != nullptr && info->path != nullptr ? info->path : "";
  return std::unique_ptr<Handle>(std::make_unique<HidapiHandle>(dev, std::move(path)));
}

}  // namespace hid
