// Lengths as the user reads them: micrometres below 1000 µm, millimetres from
// 1000 µm on, four significant digits. The scale bar's label and the
// measuring tool's text both take their numbers from here, so a length reads
// the same wherever it is shown. Numbers are written with '.' whatever the
// locale (std::to_chars).
#pragma once
#include <string>

// The micro sign (U+00B5) in UTF-8, as the unit "µm" is written.
inline constexpr const char* kMicroSign = "\xC2\xB5";

enum class LengthDigits {
  // Trailing zeros dropped: "500 µm", "1.5 mm", "0.2 µm" (a label).
  Trimmed,
  // Four significant digits kept: "123.4 µm", "1.500 mm" (a measurement).
  Fixed,
};

// um micrometres as text with its unit. The unit is chosen after rounding,
// so 999.96 µm reads "1.000 mm", never "1000 µm". Lengths of 1e7 µm and
// more keep whole millimetres; below 1e-6 µm the digits stop at 12 decimals.
// Zero reads "0 µm"; a negative or not finite length gives "".
std::string FormatLength(double um, LengthDigits digits);

// A calibration as the info panel shows it: "1.25 µm/px", four significant
// digits, trailing zeros dropped, always in micrometres; "" for a value
// that is not finite and positive.
std::string FormatUmPerPixel(double umPerPixel);

// Micrometres per screen (or output) pixel of a picture shown at zoom
// (screen pixels per picture pixel): umPerPicturePixel / zoom. A picture
// written at another size than its own takes zoom = output width / width.
inline double UmPerScreenPixel(double umPerPicturePixel, double zoom) {
  return umPerPicturePixel / zoom;
}
