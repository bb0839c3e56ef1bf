#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace kivd {

// Lets at most `slots` callers do one kind of costly work at once (password hashing: tens of
// MiB and of milliseconds each, and anyone may ask for it without an account). Up to `waiting`
// more wait at most `max_wait` for a slot; anyone beyond them is turned away at once. A flood of
// such requests then costs a bounded amount of CPU, memory and handler threads, never a queue
// without end. One client address holds at most `per_client` places, working or waiting: a client
// that floods the gate is turned away while everyone else still finds room.
class AdmissionGate {
 public:
  // Holds a slot until destroyed.
  class Pass {
   public:
    Pass(AdmissionGate& gate, std::string client) : gate_(&gate), client_(std::move(client)) {}
    Pass(Pass&& other) noexcept : gate_(other.gate_), client_(std::move(other.client_)) {
      other.gate_ = nullptr;
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    Pass& operator=(Pass&&) = delete;
    ~Pass() {
      if (gate_) gate_->leave(client_);
    }

   private:
    AdmissionGate* gate_;
    std::string client_;
  };

  AdmissionGate(std::size_t slots, std::size_t waiting, std::chrono::milliseconds max_wait,
                std::size_t per_client);

  // A slot for `client` (its address), or nothing when it holds its share of places already,
  // too many wait already, or none came free in time.
  std::optional<Pass> enter(const std::string& client);

  std::size_t slots() const { return slots_; }

 private:
  void leave(const std::string& client);
  void give_back_place(const std::string& client);  // caller holds mutex_

  const std::size_t slots_;
  const std::size_t most_waiting_;
  const std::chrono::milliseconds max_wait_;
  const std::size_t per_client_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::size_t busy_ = 0;
  std::size_t waiting_ = 0;
  std::unordered_map<std::string, std::size_t> places_;  // per client: working or waiting
};

}  // namespace kivd
