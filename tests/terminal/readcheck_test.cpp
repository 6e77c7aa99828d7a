#include "hosts/terminal/readcheck.h"

#include <gtest/gtest.h>

namespace vurek {
namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kStall = 2000 * kMs;

TEST(ReadCheck, ATerminalThatNeverAnsweredIsNeverFoundUnreadAndIsAskedOnce) {
  ReadCheck check;
  EXPECT_TRUE(check.wantsRequest(0));
  check.sent(0);
  for (const std::int64_t at : {1 * kMs, 600 * kMs, 5000 * kMs, 100'000 * kMs}) {
    EXPECT_FALSE(check.wantsRequest(at)) << at;  // one outstanding at most
    EXPECT_FALSE(check.unread(at, kStall)) << at;
  }
  EXPECT_EQ(check.unreadAt(kStall), ReadCheck::kNever);
  EXPECT_FALSE(check.answers());
}

TEST(ReadCheck, OnceItAnswersAnUnansweredRequestMakesItUnreadAfterTheStallAndItsRoundTrip) {
  ReadCheck check;
  check.sent(0);
  check.answered(10 * kMs);
  EXPECT_TRUE(check.answers());
  EXPECT_EQ(check.roundTrip(), 10 * kMs);
  // Not more often than every half second, and only with output (the caller's part).
  EXPECT_FALSE(check.wantsRequest(499 * kMs));
  EXPECT_TRUE(check.wantsRequest(500 * kMs));
  check.sent(700 * kMs);
  EXPECT_EQ(check.unreadAt(kStall), 700 * kMs + 10 * kMs + kStall);
  EXPECT_FALSE(check.unread(2709 * kMs, kStall));
  EXPECT_TRUE(check.unread(2710 * kMs, kStall));
  // The answer, however late, ends it; a second answer nothing asked for changes nothing.
  check.answered(9000 * kMs);
  EXPECT_FALSE(check.unread(9000 * kMs, kStall));
  check.answered(9001 * kMs);
  EXPECT_EQ(check.unreadAt(kStall), ReadCheck::kNever);
  // A request dropped with the output before it is not waited for.
  check.sent(10'000 * kMs);
  check.forget();
  EXPECT_FALSE(check.unread(20'000 * kMs, kStall));
  EXPECT_TRUE(check.wantsRequest(20'000 * kMs));
}

TEST(ReadCheck, TheRoundTripIsTheShortestOfTheLastAnswers) {
  ReadCheck check;
  std::int64_t at = 0;
  const auto trip = [&](std::int64_t took) {
    check.sent(at);
    check.answered(at + took);
    at += took + ReadCheck::kEveryNanos;
  };
  trip(40 * kMs);
  trip(30 * kMs);
  // A stall's late answer does not make the next stall wait longer.
  trip(9000 * kMs);
  EXPECT_EQ(check.roundTrip(), 30 * kMs);
  // A link that has become slow (3 s each way and back) is learnt within four answers, so that
  // a slow link that moves is not taken for a stalled one.
  for (int i = 0; i < 3; ++i) trip(3000 * kMs);
  EXPECT_EQ(check.roundTrip(), 3000 * kMs);
  check.sent(at);
  EXPECT_FALSE(check.unread(at + 4999 * kMs, kStall));
  EXPECT_TRUE(check.unread(at + 5000 * kMs, kStall));
}

}  // namespace
}  // namespace vurek
