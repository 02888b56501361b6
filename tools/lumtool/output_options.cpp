/*
 * Helpers for the commands that write pictures. They read --format's text into an image format
 * code and word a write error for the user. They also turn --um-per-pixel or --calibration into
 * micrometres per pixel for the scale bar.
 */
#include "output_options.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/datafile/calibration.h"
#include "core/imaging/image_writer.h"
#include "core/platform/atomic_output.h"
#include "core/platform/text_encoding.h"

bool ParseOutputFormat(const std::string& text, int& format) {
  const int code = ParseImageFormat(text);
  // A negative code means the text names no format; format then keeps its value.
  if (code < 0) return false;
  format = code;
  return true;
}

std::string WriteErrorText(int error) {
  // A full disk gets its own wording before strerror. Error 0 says only that a write failed.
  if (IsDiskFullError(error)) return "no space left on the disk";
  return error != 0 ? std::strerror(error) : "a write failed";
}

// Returns 0 when umPerPixel is usable, Refuse's 2 for a command-line mistake, and 1 when the
// calibration file cannot be read, parsed or has no entry for the magnification. umPerPixel starts
// as --um-per-pixel, which is the result when no table is given.
int ResolveScale(const CommandLine& cl, const ScaleChoice& choice, const std::string& magnification,
                 double& umPerPixel) {
  umPerPixel = choice.umPerPixel;
  if (choice.table.empty()) {
    // Without a bar, 0 micrometres per pixel is allowed; a bar with no scale at all is a
    // command-line mistake.
    if (choice.bar && umPerPixel <= 0)
      return cl.Refuse("--scale-bar needs --um-per-pixel or --calibration");
    return 0;
  }
  const char* name = cl.Name().c_str();
  std::ifstream in(choice.table, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // A file that could not be opened leaves the stream neither good nor at its end, which is
  // reported as unreadable.
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "lumtool %s: cannot read the calibration file '%s'\n", name,
                 choice.table.c_str());
    return 1;
  }
  const CalibrationParse parse = ParseCalibrationTable(text.str());
  if (parse.error != CalibrationError::None) {
    std::fprintf(stderr, "lumtool %s: '%s': %s\n", name, choice.table.c_str(),
                 CalibrationErrorText(parse.error, parse.line).c_str());
    return 1;
  }
  const std::optional<double> found = parse.table.Find(magnification);
  if (!found) {
    std::fprintf(stderr, "lumtool %s: '%s' has no calibration for the magnification \"%s\"\n", name,
                 choice.table.c_str(), EscapeControls(magnification).c_str());
    return 1;
  }
  // A table entry found for the magnification replaces any --um-per-pixel value.
  umPerPixel = *found;
  return 0;
}

ScaleBarOptions BarOptions(const ScaleChoice& choice) {
  ScaleBarOptions options;
  // The corner number is cast straight to ScaleBarCorner, and barUm 0 is passed through as
  // fixedUm.
  options.corner = ScaleBarCorner(choice.corner);
  options.fixedUm = choice.barUm;
  return options;
}
