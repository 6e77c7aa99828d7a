#include "console/numbertext.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "console/bits.h"
#include "game/record.h"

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
    const float value = bitCast<float>(bits);
    if (!std::isfinite(value)) continue;
    // The file form starts with "." for fractions and writes "E" exponents: strtof reads both.
    const std::string text = fileFormOfNumber(value);
    const float back = std::strtof(text.c_str(), nullptr);
    ASSERT_EQ(bitCast<std::uint32_t>(back), bits == 0x80000000u ? 0u : bits) << text;
  }
}

TEST(FormatNumber, ShowsRecordNumbersAsTheFileGivesThem) {
  // Record numbers as a file may hold them, read to single precision and shown again.
  const struct {
    const char* item;
    const char* screen;
  } cases[] = {
      {"12.5", " 12.5 "},
      {"1E-2", " 9.999999776482582E-003 "},
      {"2.5D+1", " 25 "},
      {"3.4E38", " 3.399999952144364E+038 "},
      {".3", " .300000011920929 "},
      {"-0.75", "-.75 "},
      {"123456.7", " 123456.703125 "},
      {"1E15", " 999999986991104 "},
      {"1E16", " 1.000000027256422E+016 "},
      {"1E-10", " 1.000000013351432E-010 "},
      {"6E-39", " 5.999999890533535E-039 "},
  };
  for (const auto& c : cases) {
    const ConvertedNumber number = convertNumber(c.item);
    ASSERT_FALSE(number.tooLarge) << c.item;
    EXPECT_EQ(formatNumber(number.value), c.screen) << c.item;
  }
}

#if LDBL_MANT_DIG == 64
// The number text as a long double with a 64-bit significand works it out; the program's own
// arithmetic must give the same digits for every single-precision value.
std::string formatWithLongDouble(float value) {
  if (value == 0.0f) return " 0 ";
  const long double a = std::fabs(static_cast<long double>(value));
  const int k = static_cast<int>(std::lround(std::ilogb(a) * std::log10(2.0L)));
  // Powers of ten rounded once, as the C library reads them.
  auto power = [](int n) { return std::strtold(("1e" + std::to_string(n)).c_str(), nullptr); };
  std::string digits;
  int exponent = 0;
  if (k >= 0 && k <= 15 && a == std::floor(a)) {
    digits = std::to_string(static_cast<std::uint64_t>(a));
  } else {
    exponent = k - 15;
    long double t = exponent <= 0 ? a * power(-exponent) : a / power(exponent);
    if (t > power(16)) {
      t /= 10;
      ++exponent;
    } else if (t < power(15)) {
      t *= 10;
      --exponent;
    }
    digits = std::to_string(static_cast<std::uint64_t>(std::rint(t)));
  }
  return digits + "E" + std::to_string(exponent);
}

// The digits and the exponent back out of a screen text.
std::string digitsAndExponent(const std::string& screen) {
  std::string digits;
  int exponent = 0;
  int fraction = 0;
  bool inFraction = false;
  std::size_t at = 1;
  for (; at < screen.size() && screen[at] != ' ' && screen[at] != 'E'; ++at) {
    if (screen[at] == '.') {
      inFraction = true;
    } else {
      digits += screen[at];
      if (inFraction) ++fraction;
    }
  }
  if (at < screen.size() && screen[at] == 'E') exponent = std::atoi(screen.c_str() + at + 1);
  exponent -= fraction;
  // Both forms normalised: no leading zeros, no trailing zeros.
  while (digits.size() > 1 && digits.front() == '0') digits.erase(0, 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back(), ++exponent;
  return digits + "E" + std::to_string(exponent);
}

TEST(FormatNumber, AgreesWithA64BitSignificandOnEverySampledSingle) {
  auto check = [](std::uint32_t bits) {
    const float value = bitCast<float>(bits);
    if (!std::isfinite(value) || value == 0.0f) return;
    const std::string reference =
        digitsAndExponent(std::string(" ").append(formatWithLongDouble(value)));
    ASSERT_EQ(digitsAndExponent(formatNumber(value)), reference) << bits;
  };
  // Every exponent with its smallest and largest significands, and a random sample besides.
  for (std::uint32_t exponent = 0; exponent < 255; ++exponent) {
    for (std::uint32_t low = 0; low < 64; ++low) {
      check(exponent << 23 | low);
      check(exponent << 23 | (0x7FFFFFu - low));
    }
  }
  std::mt19937 random(122612);
  for (int i = 0; i < 300000; ++i) check(static_cast<std::uint32_t>(random()) & 0x7FFFFFFFu);
}
#endif

}  // namespace
}  // namespace vurek
