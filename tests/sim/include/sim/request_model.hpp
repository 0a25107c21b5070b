#pragma once
// sim::RequestModel<Reply>: the request side that the keypad and keyboard firmware models
// share. It reassembles the host's frames, takes acknowledgements, logs every request,
// answers it through the model's `answer` (or a scripted reply the model looks up), and
// releases the reply's reports one acknowledgement at a time; with the fault knobs and the
// observations that tests read.
//
// A model derives from it, guards its own state with `mutex_` too, and implements `answer`,
// which runs with `mutex_` held:
//
//   class MyFirmware : public sim::RequestModel<MyReply> {
//     MyReply answer(const sim::Frame& request) override { ... }
//   };
//
// The model's identity (name, firmware version, whether its keys are enabled) lives here
// too; the model answers its name and version requests from `name_` and `version_`.
//
// All public members may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/firmware.hpp"
#include "sim/framing.hpp"

namespace sim {

template <typename Reply>
class RequestModel : public Firmware {
public:
  RequestModel(std::string_view name, std::string_view version)
      : name_(name.begin(), name.end()), version_(version.begin(), version.end()) {}

  // ---- identity -----------------------------------------------------------------
  void set_name(std::vector<std::uint8_t> bytes) {  ///< any bytes, valid UTF-8 or not
    std::lock_guard lock(mutex_);
    name_ = std::move(bytes);
  }
  void set_name(std::string_view name) { set_name(std::vector<std::uint8_t>(name.begin(), name.end())); }
  void set_version(std::vector<std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    version_ = std::move(bytes);
  }
  void set_version(std::string_view version) { set_version(std::vector<std::uint8_t>(version.begin(), version.end())); }
  void set_enabled(bool enabled) {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
  }

  void on_output(const OutputReport& report) override {
    std::lock_guard lock(mutex_);
    auto frame = frames_.push(report);
    if (!frame) return;
    if (replies_.take_ack(*frame)) return;
    if (keep_requests_) requests_.push_back(*frame);
    Reply reply = answer(*frame);
    replies_.send(frame->id, reply.id, std::move(reply.payload));
  }

  std::optional<InputReport> poll_input() override {
    std::lock_guard lock(mutex_);
    auto r = replies_.poll();
    if (r) ++inputs_;
    return r;
  }

  // ---- faults and scripted replies ---------------------------------------------
  void set_faults(ReplyFaults faults) {
    std::lock_guard lock(mutex_);
    replies_.faults = faults;
  }
  ReplyFaults faults() const {
    std::lock_guard lock(mutex_);
    return replies_.faults;
  }
  /// Answers every request with id `request_id` with `reply`, instead of the model's own.
  void set_reply(std::uint8_t request_id, Reply reply) {
    std::lock_guard lock(mutex_);
    scripted_[request_id] = std::move(reply);
  }
  void clear_replies() {
    std::lock_guard lock(mutex_);
    scripted_.clear();
  }

  // ---- observation --------------------------------------------------------------
  /// Every request frame received, in order (acknowledgements not included).
  std::vector<Frame> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<std::uint8_t> request_ids() const {
    std::lock_guard lock(mutex_);
    std::vector<std::uint8_t> ids;
    for (const auto& f : requests_) ids.push_back(f.id);
    return ids;
  }
  /// Acknowledgements accepted.
  std::size_t acknowledgements() const {
    std::lock_guard lock(mutex_);
    return replies_.acknowledgements();
  }
  /// Input reports handed to the host.
  std::size_t input_reports() const {
    std::lock_guard lock(mutex_);
    return inputs_;
  }
  void clear_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
  }
  /// Whether requests are kept for requests() (on by default). A long-running user that
  /// never reads them turns this off, so that memory does not grow with every exchange.
  void keep_requests(bool keep) {
    std::lock_guard lock(mutex_);
    keep_requests_ = keep;
    if (!keep) requests_.clear();
  }

protected:
  /// The reply to one request, with `mutex_` held.
  virtual Reply answer(const Frame& request) = 0;

  /// The scripted reply to `request`, if one is set.
  std::optional<Reply> scripted(const Frame& request) const {
    if (auto it = scripted_.find(request.id); it != scripted_.end()) return it->second;
    return std::nullopt;
  }

  mutable std::mutex mutex_;
  std::vector<std::uint8_t> name_;
  std::vector<std::uint8_t> version_;
  bool enabled_ = true;

private:
  std::map<std::uint8_t, Reply> scripted_;
  FrameAssembler frames_;
  ReplySender replies_;
  std::vector<Frame> requests_;
  bool keep_requests_ = true;
  std::size_t inputs_ = 0;
};

}  // namespace sim
