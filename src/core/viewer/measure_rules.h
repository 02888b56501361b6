// The measuring tool's numbers and text: a line drawn on the shown picture,
// its length in picture pixels and micrometres, its angle, and the status
// text with its note at a tilt. The viewer keeps the line's ends in picture
// pixels (so it stays on the picture through zoom, pan and window size) and
// shows what MeasureStatusText gives; the µm/mm text is
// core/imaging/length_units', the calibration core/datafile/calibration's.
#pragma once
#include <optional>
#include <string>

// A line from (x0, y0) to (x1, y1) in picture pixels of the shown picture,
// y down as on screen.
struct MeasureLine {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

double LineLengthPixels(const MeasureLine& line);

// The angle from the line's start to its end in degrees, in (-180, 180]:
// 0 to the right, counter-clockwise positive as the line looks on screen (a
// line drawn up and to the right is +45), as a protractor reads. 0 for a
// line of no length.
double LineAngleDegrees(const MeasureLine& line);

// "123.4 µm (456 px), 32.5°" with a calibration (micrometres per picture
// pixel, FormatLength's four digits, pixels rounded to whole ones), or
// "455.7 px, 32.5°" without one, when the pixels are all there is to read.
std::string MeasureText(const MeasureLine& line, std::optional<double> umPerPixel);

// The note the status text adds at a tilt other than 0: the picture is the
// object seen at a tilt, so a length on it is a length in the picture's plane.
// "" at tilt 0.
std::string PlaneLengthNote(int tiltDegrees);

// The status text: MeasureText, and the note at a tilt other than 0 after two
// spaces.
std::string MeasureStatusText(const MeasureLine& line, std::optional<double> umPerPixel,
                              int tiltDegrees);
