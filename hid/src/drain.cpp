/*
 * Switches the handle to non-blocking mode, reads into a throwaway buffer until nothing comes
 * back, then restores blocking mode.
 */
#include <array>
#include <cstdint>

#include "hid/bus.hpp"

namespace hid {

kestrin::Result<void, std::string> drain(Handle& handle) {
  if (auto set = handle.set_nonblocking(true); !set) return set;
  std::array<std::uint8_t, 64> scratch{};
  for (;;) {
    auto n = handle.read(scratch);
    if (!n || *n == 0) break;
  }
  return handle.set_nonblocking(false);
}

}  // namespace hid
