#include "kestrin/timing.hpp"

#include <mutex>

namespace kestrin::timing {

namespace {
std::mutex g_mutex;
Timing g_timing;
}  // namespace

Timing default_timing() {
  std::lock_guard lock(g_mutex);
  return g_timing;
}

void set_default_timing(Timing timing) {
  std::lock_guard lock(g_mutex);
  g_timing = timing;
}

}  // namespace kestrin::timing
