#include "console/numbertext.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <random>

namespace vurek {
namespace {

struct NumberCase {
  float value;
  const char* screen;
};

TEST(FormatNumber, ShowsTheExamplesOfTheNumberText) {
  const NumberCase cases[] = {
      {0.0f, " 0 "},
      {-0.0f, " 0 "},
      {7.0f, " 7 "},
      {-7.0f, "-7 "},
      {12.0f, " 12 "},
      {100.0f, " 100 "},
      {250.0f, " 250 "},
      {1000000.0f, " 1000000 "},
      {2.5f, " 2.5 "},
      {0.5f, " .5 "},
      {0.1f, " .1000000014901161 "},
      {0.05f, " 5.000000074505806E-002 "},
      {1e16f, " 1.000000027256422E+016 "},
      {-3.0f, "-3 "},
  };
  for (const NumberCase& c : cases) EXPECT_EQ(formatNumber(c.value), c.screen) << c.value;
}

TEST(FormatNumber, FileFormDropsTheSpaces) {
  EXPECT_EQ(fileFormOfNumber(7.0f), "7");
  EXPECT_EQ(fileFormOfNumber(-7.0f), "-7");
  EXPECT_EQ(fileFormOfNumber(0.0f), "0");
  EXPECT_EQ(fileFormOfNumber(0.5f), ".5");
}

TEST(FormatNumber, WholeNumbersUpToFifteenDigitsShowAllDigits) {
  // The largest whole single-precision values with k <= 15 still show as plain digits.
  EXPECT_EQ(formatNumber(16777216.0f), " 16777216 ");
  EXPECT_EQ(formatNumber(1e15f), " 999999986991104 ");
  EXPECT_EQ(formatNumber(-123456.0f), "-123456 ");
}

TEST(FormatNumber, ExtremesUseTheExponentForm) {
  EXPECT_EQ(formatNumber(3.40282347e38f), " 3.402823466385289E+038 ");
  EXPECT_EQ(formatNumber(1.17549435e-38f), " 1.175494350822288E-038 ");
  EXPECT_EQ(formatNumber(1.4e-45f), " 1.401298464324817E-045 ");
}

TEST(FormatNumber, FileFormReadsBackAsTheSameSingle) {
  std::mt19937 random(20261222);
  for (int i = 0; i < 200000; ++i) {
    const auto bits = static_cast<std::uint32_t>(random());
    const float value = std::bit_cast<float>(bits);
    if (!std::isfinite(value)) continue;
    // The file form starts with "." for fractions and writes "E" exponents: strtof reads both.
    const std::string text = fileFormOfNumber(value);
    const float back = std::strtof(text.c_str(), nullptr);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(back), bits == 0x80000000u ? 0u : bits) << text;
  }
}

}  // namespace
}  // namespace vurek
