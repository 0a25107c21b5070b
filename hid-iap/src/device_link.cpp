#include "hid_iap/device_link.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace hid_iap::iap {
namespace {

/// What a link that ended left for the next link to its device.
struct SetAside {
  std::unique_ptr<hid::Handle> handle;
  std::size_t owed = 0;
  bool refused = false;
};

/// The links set aside, by device path. A leaf lock: nothing is awaited while it is held.
struct Aside {
  std::mutex mutex;
  std::map<std::string, SetAside> by_path;
};

Aside& aside() {
  static Aside* a = new Aside;  // never destroyed: links may end during exit
  return *a;
}

std::optional<SetAside> take_aside(const std::string& path) {
  Aside& a = aside();
  std::lock_guard lock(a.mutex);
  auto it = a.by_path.find(path);
  if (it == a.by_path.end()) return std::nullopt;
  SetAside taken = std::move(it->second);
  a.by_path.erase(it);
  return taken;
}

}  // namespace

DeviceLink::DeviceLink(std::unique_ptr<hid::Handle> handle) : handle_(std::move(handle)) {
  if (!handle_) return;
  path_ = handle_->path();
  if (path_.empty()) return;
  std::optional<SetAside> earlier = take_aside(path_);
  if (!earlier) return;
  owed_ = earlier->owed;
  refused_ = earlier->refused;
  // The earlier handle has every report the device sent since it was opened, this one every
  // report since this one was opened: the statuses are paid from the earlier one, and this
  // one's copies of them are discarded after it has closed.
  std::array<std::uint8_t, 64> scratch{};
  for (;;) {
    auto n = earlier->handle->read_timeout(scratch, 0);
    if (!n) {
      // The device has left the bus since: the one at this path now is another plug of it.
      owed_ = 0;
      refused_ = false;
      break;
    }
    if (*n == 0) break;
    pay();  // a report beyond what is owed answers nothing of ours and goes with the handle
  }
  earlier->handle.reset();
  (void)hid::drain(*handle_);  // errors ignored: a device that has gone fails the next command
}

DeviceLink::~DeviceLink() { set_aside(); }

DeviceLink::DeviceLink(DeviceLink&& other) noexcept
    : handle_(std::move(other.handle_)),
      path_(std::move(other.path_)),
      owed_(std::exchange(other.owed_, 0)),
      refused_(std::exchange(other.refused_, false)) {}

DeviceLink& DeviceLink::operator=(DeviceLink&& other) noexcept {
  if (this != &other) {
    set_aside();
    handle_ = std::move(other.handle_);
    path_ = std::move(other.path_);
    owed_ = std::exchange(other.owed_, 0);
    refused_ = std::exchange(other.refused_, false);
  }
  return *this;
}

void DeviceLink::set_aside() noexcept {
  if (!handle_) return;
  if (path_.empty() || (owed_ == 0 && !refused_)) {
    handle_.reset();
    return;
  }
  SetAside left{std::move(handle_), owed_, refused_};
  Aside& a = aside();
  std::unique_lock lock(a.mutex);
  // One link per device at a time: a link set aside earlier at this path is the older one.
  std::swap(a.by_path[path_], left);
  lock.unlock();
  // `left` (the older link's handle, if any) closes here, outside the lock.
}

}  // namespace hid_iap::iap
