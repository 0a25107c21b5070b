#pragma once
// hid_iap::iap::DeviceLink: the opened bootloader device of a connection, and the statuses
// that device still owes the host.
//
// A status carries nothing that says which command it answers: the device answers every
// Erase, Program and Verify with one status, in order. So the link counts them. Each such
// command written owes one status; each status read pays the oldest one owed; a command's
// own status is the one read once every earlier one is paid. A read that times out leaves
// its status owed: the device may still send it, and the next command takes it first.
//
//   DeviceLink link(std::move(handle));   // takes over what the device owed an earlier link
//   link.owe();                           // an Erase was written
//   link.pay();                           // a status was read
//   link.owed();                          // 0: the status just read was the Erase's
//
// The count belongs to the device, not to one connection: a new connection to the same
// device must not take a status owed to the connection it replaced for its own. A link that
// ends while its device owes statuses (or after it was refused) sets its handle and count
// aside under the device's path. The next link opened at that path takes them over: it pays
// what the set-aside handle received meanwhile (every open handle gets its own copy of each
// input report), closes that handle and discards its own queued copies. A set-aside handle
// that fails says the device has left the bus; a device that comes back at that path is a new
// one and owes nothing. A handle whose path is not known keeps its count for its own link only.
//
// Refused: the device has fallen out of step for good (statuses owed from earlier commands did
// not come), so no later status can be told apart from an earlier one. Every command is then
// refused until the device is unplugged and plugged in again.

#include <cstddef>
#include <memory>
#include <string>

#include "hid/bus.hpp"

namespace hid_iap::iap {

class DeviceLink {
public:
  explicit DeviceLink(std::unique_ptr<hid::Handle> handle);
  ~DeviceLink();
  DeviceLink(DeviceLink&& other) noexcept;
  DeviceLink& operator=(DeviceLink&& other) noexcept;
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

  hid::Handle& handle() noexcept { return *handle_; }
  /// Statuses the device still owes.
  std::size_t owed() const noexcept { return owed_; }
  bool refused() const noexcept { return refused_; }

  /// A command that is answered with a status was written.
  void owe() noexcept { ++owed_; }
  /// A status was read: it pays the oldest one owed.
  void pay() noexcept {
    if (owed_ > 0) --owed_;
  }
  /// The device is out of step: refused until it is unplugged and plugged in again.
  void refuse() noexcept { refused_ = true; }

private:
  void set_aside() noexcept;

  std::unique_ptr<hid::Handle> handle_;
  std::string path_;
  std::size_t owed_ = 0;
  bool refused_ = false;
};

}  // namespace hid_iap::iap
