#pragma once
// The record file's format and the name entry's rules, for the results screen and the tests.
#include <string>
#include <string_view>

namespace vurek {

inline constexpr char kRecordFileName[] = "vurek.ini";
// The reader keeps at most this many bytes of one item; the name entry takes at most this many
// characters.
inline constexpr std::size_t kItemLimit = 255;
// The longest file form of a number ("-1.2345678901234567E-045"), and the longest record line
// the game writes: a quoted name of kItemLimit bytes, a comma, a number and CR LF.
inline constexpr std::size_t kLongestNumberText = 24;
inline constexpr std::size_t kLongestRecordLine = 1 + kItemLimit + 1 + 1 + kLongestNumberText + 2;

// A number item's text as a single-precision number: an optional sign, digits, an optional point
// with digits, an optional exponent of E or D (either case) with an optional sign and digits;
// the conversion stops at the first byte that does not fit. No digits, more than 18 digits before
// the exponent, an exponent letter without digits, or a power of ten outside -306 to 306 give 0.
struct ConvertedNumber {
  float value;
  bool tooLarge;  // beyond single precision
};
ConvertedNumber convertNumber(std::string_view text);

// The numeric value of a text: leading spaces, tabs and line feeds skipped, then the number as
// convertNumber reads it.
float numericValue(std::string_view text);

// The name a typed line gives: leading spaces skipped; after a double quote the text up to the
// next one or the end, else the text up to the first comma or the end, trailing spaces included.
std::string nameFromLine(std::string_view line);

// The one record line the game writes for a name and a score.
std::string recordLine(std::string_view name, float number);

}  // namespace vurek
