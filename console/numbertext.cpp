#include "console/numbertext.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace vurek {

namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;

// The number text is worked out with a 64-bit significand, every operation rounded to the
// nearest value with ties to even. The arithmetic is our own, so that every build of the program,
// whatever its long double, shows the same digits.
struct Extended {
  std::uint64_t significand;  // top bit set
  int exponent;               // value = significand * 2^exponent
};

// Rounds significand * 2^exponent, with `rest` the bits below it as a fraction of 2^64 and
// `sticky` any further bits, to 64 bits.
Extended rounded(std::uint64_t significand, int exponent, std::uint64_t rest, bool sticky) {
  const bool up = rest > kTopBit || (rest == kTopBit && (sticky || (significand & 1) != 0));
  if (up && ++significand == 0) return {kTopBit, exponent + 1};
  return {significand, exponent};
}

Extended fromFloat(float value) {
  int exponent = 0;
  const double fraction = std::frexp(static_cast<double>(value), &exponent);  // 0.5 <= f < 1
  return {static_cast<std::uint64_t>(std::ldexp(fraction, 64)), exponent - 64};
}

Extended fromInteger(std::uint64_t value) {
  int shift = 0;
  while ((value << shift & kTopBit) == 0) ++shift;
  return {value << shift, -shift};
}

Extended multiply(Extended x, Extended y) {
  Wide product = static_cast<Wide>(x.significand) * y.significand;  // 2^126 <= product < 2^128
  int exponent = x.exponent + y.exponent + 64;
  if ((product >> 127) == 0) {
    product <<= 1;
    exponent -= 1;
  }
  return rounded(static_cast<std::uint64_t>(product >> 64), exponent,
                 static_cast<std::uint64_t>(product), false);
}

Extended divide(Extended x, Extended y) {
  const Wide dividend = static_cast<Wide>(x.significand) << 64;
  const Wide quotient = dividend / y.significand;  // 2^63 < quotient < 2^65
  const Wide remainder = dividend % y.significand;
  const int exponent = x.exponent - y.exponent - 64;
  if ((quotient >> 64) != 0) {
    const std::uint64_t rest = (quotient & 1) != 0 ? kTopBit : 0;
    return rounded(static_cast<std::uint64_t>(quotient >> 1), exponent + 1, rest, remainder != 0);
  }
  // The remainder as a fraction of the divisor, compared with one half.
  const Wide twice = remainder * 2;
  const std::uint64_t rest = twice > y.significand    ? kTopBit + 1
                             : twice == y.significand ? kTopBit
                             : remainder != 0         ? 1
                                                      : 0;
  return rounded(static_cast<std::uint64_t>(quotient), exponent, rest, false);
}

bool greater(Extended x, Extended y) {
  return x.exponent != y.exponent ? x.exponent > y.exponent : x.significand > y.significand;
}

// 10^n, rounded once to 64 bits: 5^n worked out exactly, then times 2^n.
Extended powerOfTen(int n) {
  std::vector<std::uint32_t> digits{1};  // 5^n in base 2^32, lowest first
  for (int i = 0; i < n; ++i) {
    std::uint64_t carry = 0;
    for (std::uint32_t& d : digits) {
      const std::uint64_t product = std::uint64_t{d} * 5 + carry;
      d = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) digits.push_back(static_cast<std::uint32_t>(carry));
  }
  auto bit = [&](int at) -> std::uint64_t {
    return at < 0 ? 0 : (digits[static_cast<std::size_t>(at / 32)] >> (at % 32)) & 1u;
  };
  int length = static_cast<int>(digits.size()) * 32;
  while (bit(length - 1) == 0) --length;
  // The top 64 bits, the next 64 below them, and whether any bit lies further down.
  std::uint64_t significand = 0;
  std::uint64_t rest = 0;
  for (int i = 1; i <= 64; ++i) significand = significand << 1 | bit(length - i);
  for (int i = 65; i <= 128; ++i) rest = rest << 1 | bit(length - i);
  bool sticky = false;
  for (int at = length - 129; at >= 0; --at) sticky = sticky || bit(at) != 0;
  return rounded(significand, n + length - 64, rest, sticky);
}

// The whole number nearest to x, ties to even.
std::uint64_t nearestWhole(Extended x) {
  if (x.exponent >= 0) return x.significand << x.exponent;
  if (x.exponent <= -65) return 0;
  if (x.exponent == -64) return x.significand > kTopBit ? 1 : 0;
  const int shift = -x.exponent;
  const std::uint64_t whole = x.significand >> shift;
  const std::uint64_t rest = x.significand << (64 - shift);
  return rounded(whole, 0, rest, false).significand;
}

std::string digitsOf(std::uint64_t value) {
  return std::to_string(value);
}

// Step 5: the digits D with the decimal exponent E.
std::string place(char sign, const std::string& digits, int exponent) {
  const int n = static_cast<int>(digits.size());
  std::string text(1, sign);
  if (exponent == 0) {
    text.append(digits);
  } else if (exponent < 0 && -exponent <= 16) {
    if (n <= -exponent) {
      text.push_back('.');
      text.append(static_cast<std::size_t>(-exponent - n), '0');
      text.append(digits);
    } else {
      text.append(digits, 0, static_cast<std::size_t>(n + exponent));
      text.push_back('.');
      text.append(digits, static_cast<std::size_t>(n + exponent));
    }
  } else {
    text.push_back(digits[0]);
    if (n > 1) {
      text.push_back('.');
      text.append(digits, 1);
    }
    const int shown = std::abs(n - 1 + exponent) % 1000;
    text.push_back('E');
    text.push_back(exponent > 0 ? '+' : '-');
    text.push_back(static_cast<char>('0' + shown / 100));
    text.push_back(static_cast<char>('0' + shown / 10 % 10));
    text.push_back(static_cast<char>('0' + shown % 10));
  }
  return text;
}

// Step 6: the zeros that end the fraction digits go, and a "." left without digits.
std::string dropTrailingZeros(std::string text) {
  const std::size_t point = text.find('.');
  if (point == std::string::npos) return text;
  const std::size_t fractionEnd = text.find('E', point);
  const std::size_t end = fractionEnd == std::string::npos ? text.size() : fractionEnd;
  std::size_t keep = end;
  while (keep > point + 1 && text[keep - 1] == '0') --keep;
  if (keep == point + 1) keep = point;
  return text.substr(0, keep) + text.substr(end);
}

int decimalExponentEstimate(int binaryExponent) {
  // log10(2) in double precision: the product is never near a half for the exponents of a
  // single-precision number, so this rounds as the exact product does.
  return static_cast<int>(std::lround(binaryExponent * 0.30102999566398120));
}

}  // namespace

std::string formatNumber(float value) {
  if (value == 0.0f) return " 0 ";
  // The game's numbers are finite; anything else is shown as the largest number.
  if (!std::isfinite(value)) value = std::signbit(value) ? -3.40282347e38f : 3.40282347e38f;
  const char sign = value > 0 ? ' ' : '-';
  const float a = std::fabs(value);
  const int k = decimalExponentEstimate(std::ilogb(a));

  std::string digits;
  int exponent = 0;
  if (k >= 0 && k <= 15 && a == std::floor(a)) {
    digits = digitsOf(static_cast<std::uint64_t>(a));
  } else {
    exponent = k - 15;
    const Extended ten = fromInteger(10);
    Extended t = exponent <= 0 ? multiply(fromFloat(a), powerOfTen(-exponent))
                               : divide(fromFloat(a), powerOfTen(exponent));
    if (greater(t, powerOfTen(16))) {
      t = divide(t, ten);
      ++exponent;
    } else if (greater(powerOfTen(15), t)) {
      t = multiply(t, ten);
      --exponent;
    }
    digits = digitsOf(nearestWhole(t));
  }
  return dropTrailingZeros(place(sign, digits, exponent)) + " ";
}

std::string fileFormOfNumber(float value) {
  std::string text = formatNumber(value);
  if (!text.empty() && text.front() == ' ') text.erase(0, 1);
  if (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace vurek
