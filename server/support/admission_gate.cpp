/*
 * Counts working and waiting callers, in total and per client, under one mutex. enter() gives out
 * a Pass whose destruction calls leave(), which frees the slot and wakes one waiter, so the gate
 * must outlive its passes.
 */
#include "support/admission_gate.h"

#include <algorithm>

namespace kivd {

AdmissionGate::AdmissionGate(std::size_t slots, std::size_t waiting,
                             std::chrono::milliseconds max_wait, std::size_t per_client)
    : slots_(std::max<std::size_t>(1, slots)),
      most_waiting_(waiting),
      max_wait_(max_wait),
      per_client_(std::max<std::size_t>(1, per_client)) {}

std::optional<AdmissionGate::Pass> AdmissionGate::enter(const std::string& client) {
  std::unique_lock lock(mutex_);
  auto [places, _] = places_.try_emplace(client, 0);
  if (places->second >= per_client_) return std::nullopt;
  if (busy_ < slots_ && waiting_ == 0) {
    ++busy_;
    ++places->second;
    return Pass(*this, client);
  }
  if (waiting_ >= most_waiting_) {
    // try_emplace may just have added this client at 0; an entry without places would otherwise
    // stay in the map.
    if (places->second == 0) places_.erase(places);
    return std::nullopt;
  }
  ++waiting_;
  ++places->second;
  const bool admitted = freed_.wait_for(lock, max_wait_, [this] { return busy_ < slots_; });
  --waiting_;
  if (!admitted) {
    give_back_place(client);
    return std::nullopt;
  }
  // The place counted while waiting carries on as the working one, so only busy_ grows here.
  ++busy_;
  return Pass(*this, client);
}

void AdmissionGate::give_back_place(const std::string& client) {
  auto places = places_.find(client);
  if (--places->second == 0) places_.erase(places);
}

void AdmissionGate::leave(const std::string& client) {
  {
    std::lock_guard lock(mutex_);
    --busy_;
    give_back_place(client);
  }
  freed_.notify_one();
}

}  // namespace kivd
