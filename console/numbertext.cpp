#include "console/numbertext.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace vurek {

namespace {

using Extended = long double;  // 64-bit significand on this machine

// 10^n in extended precision; exact up to 10^27.
Extended powerOfTen(int n) {
  if (n > 27) return std::pow(10.0L, n);
  Extended result = 1;
  for (int i = 0; i < n; ++i) result *= 10;
  return result;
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

}  // namespace

std::string formatNumber(float value) {
  if (value == 0.0f) return " 0 ";
  // The game's numbers are finite; anything else is shown as the largest number.
  if (!std::isfinite(value)) value = std::signbit(value) ? -3.40282347e38f : 3.40282347e38f;
  const char sign = value > 0 ? ' ' : '-';
  const Extended a = std::fabs(static_cast<Extended>(value));
  const int e = std::ilogb(a);
  const int k = static_cast<int>(std::lround(e * std::log10(2.0L)));

  std::string digits;
  int exponent = 0;
  if (k >= 0 && k <= 15 && a == std::floor(a)) {
    digits = digitsOf(static_cast<std::uint64_t>(a));
  } else {
    exponent = k - 15;
    Extended t = exponent <= 0 ? a * powerOfTen(-exponent) : a / powerOfTen(exponent);
    if (t > powerOfTen(16)) {
      t /= 10;
      ++exponent;
    } else if (t < powerOfTen(15)) {
      t *= 10;
      --exponent;
    }
    digits = digitsOf(static_cast<std::uint64_t>(std::rint(t)));  // ties to even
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
