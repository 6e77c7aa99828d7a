#pragma once
// Whether the terminal has taken what the game wrote, told by the terminal itself: a status
// request (DSR, CSI 5 n) goes out after the output, and the terminal answers it (CSI 0 n) once it
// has read and acted on everything before it. A pseudo-terminal's queue says nothing of that (on
// Linux TIOCOUTQ reads 0 on both of its sides), and its buffer fills only after many seconds of
// play; over SSH the bytes wait in the server and on the link, where the game cannot see them.
//
// The rules: at most one request is outstanding; one goes out only with output (nothing is
// written, nothing is asked), and at most every kEveryNanos. A terminal is taken at its word
// only once it has answered: one that never answers is never found unread. Unread means: a
// request unanswered for the stall time beyond the shortest round trip of the last answers (a
// link that is slow but moving is not a stalled one).
#include <array>
#include <cstdint>
#include <string_view>

namespace vurek {

class ReadCheck {
 public:
  static constexpr std::string_view kRequest = "\x1b[5n";
  static constexpr std::int64_t kEveryNanos = 500'000'000;
  static constexpr std::int64_t kNever = INT64_MAX;

  // Whether a request is to go out with output written at `now`.
  bool wantsRequest(std::int64_t now) const {
    return !outstanding_ && now - lastSent_ >= kEveryNanos;
  }
  // A request went out (or was queued for the terminal) at `now`.
  void sent(std::int64_t now);
  // An answer came at `now`; one that nothing asked for is ignored.
  void answered(std::int64_t now);
  // The request outstanding will not be answered (it was dropped with the output before it).
  void forget() { outstanding_ = false; }

  // Whether the terminal has answered a request since it was taken.
  bool answers() const { return answers_; }
  bool outstanding() const { return outstanding_; }
  // When, with no answer, the terminal counts as unread for `stallNanos`; kNever while none is
  // outstanding or the terminal never answered.
  std::int64_t unreadAt(std::int64_t stallNanos) const;
  bool unread(std::int64_t now, std::int64_t stallNanos) const {
    return now >= unreadAt(stallNanos);
  }
  // The shortest round trip of the last answers (0 before any).
  std::int64_t roundTrip() const;

 private:
  static constexpr std::size_t kTrips = 4;
  bool answers_ = false;
  bool outstanding_ = false;
  std::int64_t sentAt_ = 0;
  std::int64_t lastSent_ = INT64_MIN / 2;
  std::array<std::int64_t, kTrips> trips_{};  // the round trips of the last answers
  std::size_t tripCount_ = 0;
};

}  // namespace vurek
