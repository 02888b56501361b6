// The image options shared by the commands that write image files: the
// format and the size choice, as the viewer's options panel offers them.
#pragma once
#include <string>

#include "command_line.h"
#include "core/imaging/image_writer.h"
#include "core/imaging/scale_bar.h"

// --format: "bmp", "jpg" (or "jpeg"), "png", in any letter case; the format
// code 0, 1 or 2. False for anything else.
bool ParseOutputFormat(const std::string& text, int& format);

// --size is ParseOutputSize (export/image_writer.h).

// Why an output could not be written, from the system's error number: "no
// space left on the disk" for a full disk or quota, the system's own words
// for any other error, "a write failed" when the number is not known.
std::string WriteErrorText(int error);

// The data's micrometres per picture pixel from --um-per-pixel, or from the
// --calibration file's entry for the data's magnification (UTF-8); 0 when
// neither was given. Returns the exit status when the command cannot go on,
// after saying why: 2 for --scale-bar without a calibration, 1 when the file
// cannot be read, is not a calibration table, or has no entry for the
// magnification. 0 otherwise.
int ResolveScale(const CommandLine& cl, const ScaleChoice& choice, const std::string& magnification,
                 double& umPerPixel);
// The bar's options as the command line chose them.
ScaleBarOptions BarOptions(const ScaleChoice& choice);
