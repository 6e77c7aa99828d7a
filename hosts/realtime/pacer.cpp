#include "hosts/realtime/pacer.h"

#include <algorithm>

namespace vurek {

Pacer::Pacer(RealTime& clock, int speedPercent)
    : clock_(clock), speed_(std::max(1, speedPercent)) {}

void Pacer::resync(std::int64_t virtualNanos) {
  lastNow_ = clock_.now();
  origin_ = lastNow_ - realLength(virtualNanos);
  mostBehind_ = kMostBehindNanos;
  measuring_ = false;
  // The machine stood still, waiting for a key: play, which never waits, is over.
  stepSeen_ = false;
  period_ = 0;
}

std::int64_t Pacer::leadAt(std::int64_t virtualNanos, std::int64_t now) {
  lastNow_ = now;
  const std::int64_t lead = realFor(virtualNanos) - now;
  if (lead < -mostBehind_) {
    origin_ -= lead;  // held up: the pace goes on from now, with no rush to catch up
    mostBehind_ = kMostBehindNanos;
    return 0;
  }
  if (lead >= 0) mostBehind_ = kMostBehindNanos;  // caught up with the last sleep's lag
  return lead;
}

Pacer::Paced Pacer::result(std::int64_t lead, bool woken) const {
  return Paced{woken, virtualLength(kMostAheadNanos - std::min(lead, kMostAheadNanos))};
}

void Pacer::toneQueued(std::int64_t startNanos, std::int64_t endNanos) {
  toneEnd_ = std::max(toneEnd_, endNanos);
  lastNow_ = clock_.now();
  const std::int64_t lead = realFor(startNanos) - lastNow_;
  if (lead < 0) origin_ -= lead;
}

std::int64_t Pacer::lagAt(std::int64_t virtualNanos, bool counting) const {
  if (virtualNanos < toneEnd_) return 0;
  if (!stepSeen_) return kLagNanos;
  const std::int64_t since = virtualNanos - lastStep_;
  if (since < 0 || since > kStepWatchNanos) return kLagNanos;  // not playing
  // Until the next step is due the sleep may lag, but it ends early enough for the machine to
  // count its way to that step's start (with a quarter more and a margin), so that it reaches
  // the start ahead and paces it on time; from then on, and while the period is not known, the
  // sleep ends on time. Where the machine has only counted nothing is drawn before the step, and
  // the lag may be as long as that allows.
  if (period_ <= since) return 0;
  const double perReal =
      countingSpeed_ > 0 ? countingSpeed_ : static_cast<double>(kCountingSpeed * speed_) / 100;
  const auto needed = static_cast<std::int64_t>(static_cast<double>(period_ - since) / perReal);
  const std::int64_t margin = counting ? kCountingMarginNanos : kStepMarginNanos;
  const std::int64_t lag =
      std::max<std::int64_t>(0, realLength(period_ - since) - needed - needed / 4 - margin);
  return counting ? lag : std::min(lag, kLagNanos);
}

void Pacer::measureCounting(std::int64_t virtualNanos) {
  if (!measuring_) return;
  const std::int64_t real = lastNow_ - countedFromReal_;
  const std::int64_t counted = virtualNanos - countedFromVirtual_;
  if (counted < kCountingSampleNanos || real <= 0) return;
  measuring_ = false;
  const double perReal = static_cast<double>(counted) / static_cast<double>(real);
  // Slower at once, faster by a quarter of the way at a time.
  if (countingSpeed_ <= 0 || perReal < countingSpeed_) {
    countingSpeed_ = perReal;
  } else {
    countingSpeed_ += (perReal - countingSpeed_) / 4;
  }
}

Pacer::Paced Pacer::pace(std::int64_t virtualNanos, std::int64_t slack) {
  return paceWithLag(virtualNanos, slack, lagAt(virtualNanos, false));
}

Pacer::Paced Pacer::paceCount(std::int64_t virtualNanos) {
  return paceWithLag(virtualNanos, kMostAheadNanos, lagAt(virtualNanos, true));
}

Pacer::Paced Pacer::paceAt(PaceAt at, std::int64_t virtualNanos) {
  switch (at) {
    case PaceAt::kGlyph:
      return pace(virtualNanos, kGlyphSlackNanos);
    case PaceAt::kCount:
      return paceCount(virtualNanos);
    case PaceAt::kStep:
      break;
  }
  return paceStep(virtualNanos);
}

Pacer::Paced Pacer::paceStep(std::int64_t virtualNanos) {
  const std::int64_t since = virtualNanos - lastStep_;
  // Paced again at the same start (a key was taken there first): the same step.
  if (stepSeen_ && since >= 0 && since < kSameStepNanos) return paceWithLag(virtualNanos, 0, 0);
  period_ = stepSeen_ && since > 0 && since <= kStepWatchNanos ? since : 0;
  stepSeen_ = true;
  lastStep_ = virtualNanos;
  return paceWithLag(virtualNanos, 0, 0);
}

Pacer::Paced Pacer::paceWithLag(std::int64_t virtualNanos, std::int64_t slack, std::int64_t lag) {
  slack = std::clamp<std::int64_t>(slack, 0, kMostAheadNanos);
  // Real time only moves on: measured from the last reading of the clock the lead can only be
  // smaller. Most glyphs are drawn well within the slack, and need no reading at all.
  const std::int64_t mostLead = realFor(virtualNanos) - lastNow_;
  if (mostLead <= slack && mostLead >= -mostBehind_) return result(mostLead, false);
  std::int64_t lead = leadAt(virtualNanos, clock_.now());
  measureCounting(virtualNanos);
  if (lead <= slack) return result(lead, false);
  // Sleep until on time (or the lag behind it) rather than just within the slack: one long
  // sleep, not one per glyph.
  bool woken = false;
  for (;;) {
    const std::int64_t onTime = realFor(virtualNanos);
    const std::int64_t deadline = woken ? onTime - kMostAheadNanos : onTime + lag;
    mostBehind_ = kMostBehindNanos + lag;
    clock_.sleepUntil(deadline);
    const std::int64_t now = clock_.now();
    measuring_ = true;
    countedFromVirtual_ = virtualNanos;
    countedFromReal_ = now;
    lead = leadAt(virtualNanos, now);
    if (now >= deadline) return result(lead, woken);
    // Returned early: woken. The machine may go on once it is no further ahead than the bound;
    // until then it sleeps on, however often it is woken.
    woken = true;
    if (lead <= kMostAheadNanos) return result(lead, true);
  }
}

void Pacer::catchUp(std::int64_t virtualNanos) {
  measuring_ = false;  // waiting, not counting
  while (leadAt(virtualNanos, clock_.now()) > 0) clock_.sleepUntil(realFor(virtualNanos));
}

}  // namespace vurek
