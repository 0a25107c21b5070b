#include "kestrin/link.hpp"

#include <map>
#include <mutex>
#include <optional>

namespace kestrin::link {
namespace {

using ::kestrin::timing::Clock;
using ::kestrin::timing::link_clock;

/// When the reply that an ended link expected expires, and the clock that time is of.
struct Left {
  TimePoint expires;
  const Clock* clock;
};

/// The expiries left by links that ended, by device path. A leaf lock: nothing is awaited
/// while it is held.
struct Table {
  std::mutex mutex;
  std::map<std::string, Left, std::less<>> by_path;
};

Table& table() {
  static Table* t = new Table;  // never destroyed: links may end during exit
  return *t;
}

TimePoint now() { return link_clock().now(); }

/// The expiry left at `path` that lies ahead, if any; expired entries go.
std::optional<TimePoint> left_at(const std::string& path) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.by_path.find(path);
  if (it == t.by_path.end()) return std::nullopt;
  const Left left = it->second;
  // A time of another clock (a test that set its own) says nothing about this one.
  if (left.clock != &link_clock() || left.expires <= now()) {
    t.by_path.erase(it);
    return std::nullopt;
  }
  return left.expires;
}

}  // namespace

Link::Link(milliseconds lifetime, std::string path) : lifetime_(lifetime), path_(std::move(path)) {
  if (path_.empty()) return;
  if (const auto expires = left_at(path_)) {
    // This handle may get the reply that the ended link expects: it is this link's to
    // discard, and what the handle had queued before it is none of this link's either.
    expecting_ = true;
    stale_ = true;
    expires_ = *expires;
    clock_ = &link_clock();
  }
}

Link::~Link() { leave(); }

Link::Link(Link&& other) noexcept
    : lifetime_(other.lifetime_),
      path_(std::move(other.path_)),
      expecting_(std::exchange(other.expecting_, false)),
      stale_(std::exchange(other.stale_, false)),
      expires_(other.expires_),
      clock_(other.clock_) {}

Link& Link::operator=(Link&& other) noexcept {
  if (this != &other) {
    leave();
    lifetime_ = other.lifetime_;
    path_ = std::move(other.path_);
    expecting_ = std::exchange(other.expecting_, false);
    stale_ = std::exchange(other.stale_, false);
    expires_ = other.expires_;
    clock_ = other.clock_;
  }
  return *this;
}

void Link::wrote() {
  expecting_ = true;
  stale_ = false;  // drained before this write
  clock_ = &link_clock();
  expires_ = clock_->now() + lifetime_;
}

void Link::answered(bool whole) noexcept {
  expecting_ = false;
  if (!whole) stale_ = true;
}

void Link::gone() noexcept {
  expecting_ = false;
  stale_ = true;
}

void Link::not_answered(TimePoint expires) noexcept {
  expecting_ = true;
  if (clock_ == nullptr) clock_ = &link_clock();
  stale_ = true;
  expires_ = expires;
}

void Link::expire() noexcept {
  expecting_ = false;
  stale_ = true;
}

// An expiry of another clock than the links' reads now (a test's that has ended) has passed.
bool Link::expected() const { return expecting_ && clock_ == &link_clock() && expires_ > now(); }

milliseconds Link::left() const {
  if (!expecting_ || clock_ != &link_clock()) return milliseconds(0);
  const auto rest = std::chrono::ceil<milliseconds>(expires_ - now());
  return rest.count() > 0 ? rest : milliseconds(0);
}

void Link::leave() noexcept {
  if (!expecting_ || path_.empty()) return;
  expecting_ = false;
  // A time of a clock that is no longer the links' (a test's that has ended) says nothing.
  if (clock_ != &link_clock()) return;
  try {
    const TimePoint at = now();
    if (expires_ <= at) return;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto [it, fresh] = t.by_path.try_emplace(path_, Left{expires_, &link_clock()});
    if (!fresh && (it->second.clock != &link_clock() || it->second.expires < expires_)) {
      it->second = Left{expires_, &link_clock()};
    }
  } catch (...) {
    // No memory for the entry: the next link at this path does not wait; nothing better
    // can be done in a destructor.
  }
}

void forget_left_links() {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  t.by_path.clear();
}

}  // namespace kestrin::link
