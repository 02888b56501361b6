/*
 * Turns a measuring line into status text. LineLengthPixels and LineAngleDegrees give the raw
 * numbers. MeasureText rounds the angle to tenths and writes either a calibrated length with whole
 * pixels or a one-decimal pixel length. MeasureStatusText adds the tilt note from PlaneLengthNote.
 */
#include "core/viewer/measure_rules.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "core/imaging/length_units.h"
#include "core/platform/messages.h"

namespace {

// value with one decimal, '.' whatever the locale.
std::string OneDecimal(double value) {
  char text[64];
  const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
  return std::string(text, r.ptr);
}

}  // namespace

double LineLengthPixels(const MeasureLine& line) {
  return std::hypot(line.x1 - line.x0, line.y1 - line.y0);
}

double LineAngleDegrees(const MeasureLine& line) {
  // dy is y0 - y1 because screen y grows downward: a line from (0, 10) to (10, 0) gives dx 10 and
  // dy 10, so 45 degrees.
  const double dx = line.x1 - line.x0, dy = line.y0 - line.y1;  // y up
  if (dx == 0 && dy == 0) return 0;
  const double degrees = std::atan2(dy, dx) * 180 / std::numbers::pi;
  // atan2 can give exactly -180 for a leftward line, which is moved to 180 to keep the result in
  // (-180, 180].
  return degrees <= -180 ? degrees + 360 : degrees;
}

std::string MeasureText(const MeasureLine& line, std::optional<double> umPerPixel) {
  const double pixels = LineLengthPixels(line);
  double angle = std::round(LineAngleDegrees(line) * 10) / 10;
  // Rounding may land on -180.0 (read as 180.0) or -0.0 (read as 0.0).
  if (angle <= -180) angle += 360;
  if (angle == 0) angle = 0;
  std::string text;
  if (umPerPixel) {
    char px[32];
    std::snprintf(px, sizeof px, " (%ld px), ", std::lround(pixels));
    text = FormatLength(pixels * *umPerPixel, LengthDigits::Fixed) + px;
  } else {
    text = OneDecimal(pixels) + " px, ";
  }
  return text + OneDecimal(angle) + "\xC2\xB0";
}

std::string PlaneLengthNote(int tiltDegrees) {
  if (tiltDegrees == 0) return {};
  char text[256];
  std::snprintf(text, sizeof text, Text(MessageId::MeasurePlaneNote), tiltDegrees);
  return text;
}

std::string MeasureStatusText(const MeasureLine& line, std::optional<double> umPerPixel,
                              int tiltDegrees) {
  const std::string note = PlaneLengthNote(tiltDegrees);
  return MeasureText(line, umPerPixel) + (note.empty() ? "" : "  " + note);
}
