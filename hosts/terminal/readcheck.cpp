/*
 * Times status requests from sent() to answered() and turns the shortest recent trip into the
 * deadline unreadAt() gives.
 */
#include "hosts/terminal/readcheck.h"

#include <algorithm>

namespace vurek {

void ReadCheck::sent(std::int64_t now) {
  outstanding_ = true;
  sentAt_ = now;
  lastSent_ = now;
}

void ReadCheck::answered(std::int64_t now) {
  if (!outstanding_) return;
  outstanding_ = false;
  answers_ = true;
  trips_[tripCount_ % kTrips] = std::max<std::int64_t>(0, now - sentAt_);
  ++tripCount_;
}

std::int64_t ReadCheck::roundTrip() const {
  if (tripCount_ == 0) return 0;
  // Slots not yet filled hold 0 and would win the minimum.
  const auto end = trips_.begin() + static_cast<std::ptrdiff_t>(std::min(tripCount_, kTrips));
  return *std::min_element(trips_.begin(), end);
}

std::int64_t ReadCheck::unreadAt(std::int64_t stallNanos) const {
  if (!outstanding_ || !answers_) return kNever;
  // Sent at 10 s, shortest trip 0.3 s, stall 2 s: 12.3 s.
  return sentAt_ + roundTrip() + stallNanos;
}

}  // namespace vurek
