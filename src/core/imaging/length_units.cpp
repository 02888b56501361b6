/*
 * Turns micrometre lengths and calibrations into text with four significant digits and a unit.
 * Digits does the rounding and trimming; FormatLength formats once in micrometres and switches to
 * millimetres when the rounded number reaches 1000.
 */
#include "core/imaging/length_units.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

constexpr int kSignificant = 4;
constexpr int kMaxDecimals = 12;

// value (>= 0) with kSignificant significant digits, fixed notation.
std::string Digits(double value, LengthDigits digits) {
  int magnitude = 0;
  // Zero keeps magnitude 0, so it prints "0.000", trimmed to "0".
  if (value > 0) magnitude = static_cast<int>(std::floor(std::log10(value)));
  // For 123.45, magnitude 2 gives 1 decimal, "123.5"; values of 10000 and up get no decimals.
  const int decimals = std::clamp(kSignificant - 1 - magnitude, 0, kMaxDecimals);
  char text[64];
  auto print = [&](int d) {
    const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, d);
    return std::string(text, r.ptr);
  };
  std::string s = print(decimals);
  // Rounding carried into the next power of ten (9.9996 -> "10.000"): one
  // digit fewer keeps four significant digits.
  double rounded = 0;
  std::from_chars(s.data(), s.data() + s.size(), rounded);
  if (decimals > 0 && rounded >= std::pow(10.0, magnitude + 1)) s = print(decimals - 1);
  if (digits == LengthDigits::Trimmed && s.find('.') != std::string::npos) {
    // Trimming runs only when there is a dot, so "500" keeps its zeros.
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
  }
  return s;
}

}  // namespace

std::string FormatLength(double um, LengthDigits digits) {
  if (!std::isfinite(um) || um < 0) return {};
  std::string number = Digits(um, digits);
  double rounded = 0;
  std::from_chars(number.data(), number.data() + number.size(), rounded);
  // 999.96 rounds to "1000", so it is redone as 0.99996 mm, which carries from "1.0000" to
  // "1.000".
  if (rounded >= 1000) return Digits(um / 1000, digits) + " mm";
  return number + " " + kMicroSign + "m";
}

std::string FormatUmPerPixel(double umPerPixel) {
  if (!std::isfinite(umPerPixel) || umPerPixel <= 0) return {};
  return Digits(umPerPixel, LengthDigits::Trimmed) + " " + kMicroSign + "m/px";
}
