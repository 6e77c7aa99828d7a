#include "hosts/realtime/pacer.h"

#include <algorithm>

namespace vurek {

Pacer::Pacer(RealTime& clock, int speedPercent)
    : clock_(clock), speed_(std::max(1, speedPercent)) {}

void Pacer::resync(std::int64_t virtualNanos) {
  lastNow_ = clock_.now();
  origin_ = lastNow_ - realLength(virtualNanos);
}

std::int64_t Pacer::leadAt(std::int64_t virtualNanos, std::int64_t now) {
  lastNow_ = now;
  const std::int64_t lead = realFor(virtualNanos) - now;
  if (lead < -kMostBehindNanos) {
    origin_ -= lead;  // held up: the pace goes on from now, with no rush to catch up
    return 0;
  }
  return lead;
}

Pacer::Paced Pacer::result(std::int64_t lead, bool woken) const {
  return Paced{woken, virtualLength(kMostAheadNanos - std::min(lead, kMostAheadNanos))};
}

Pacer::Paced Pacer::pace(std::int64_t virtualNanos, std::int64_t slack) {
  slack = std::clamp<std::int64_t>(slack, 0, kMostAheadNanos);
  // Real time only moves on: measured from the last reading of the clock the lead can only be
  // smaller. Most glyphs are drawn well within the slack, and need no reading at all.
  const std::int64_t mostLead = realFor(virtualNanos) - lastNow_;
  if (mostLead <= slack && mostLead >= -kMostBehindNanos) return result(mostLead, false);
  std::int64_t lead = leadAt(virtualNanos, clock_.now());
  if (lead <= slack) return result(lead, false);
  // Sleep until on time rather than just within the slack: one long sleep, not one per glyph.
  bool woken = false;
  for (;;) {
    const std::int64_t target = realFor(virtualNanos);
    clock_.sleepUntil(woken ? target - kMostAheadNanos : target);
    lead = leadAt(virtualNanos, clock_.now());
    if (lead <= 0) return result(lead, woken);
    // Returned early: woken. The machine may go on once it is no further ahead than the bound;
    // until then it sleeps on, however often it is woken.
    woken = true;
    if (lead <= kMostAheadNanos) return result(lead, true);
  }
}

void Pacer::catchUp(std::int64_t virtualNanos) {
  while (leadAt(virtualNanos, clock_.now()) > 0) clock_.sleepUntil(realFor(virtualNanos));
}

}  // namespace vurek
