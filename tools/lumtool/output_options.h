// The image options shared by the commands that write image files: the
// format and the size choice, as the viewer's options panel offers them.
#pragma once
#include <string>

#include "core/imaging/image_writer.h"

// --format: "bmp", "jpg" (or "jpeg"), "png", in any letter case; the format
// code 0, 1 or 2. False for anything else.
bool ParseOutputFormat(const std::string& text, int& format);

// --size is ParseOutputSize (export/image_writer.h).

// Why an output could not be written, from the system's error number: "no
// space left on the disk" for a full disk or quota, the system's own words
// for any other error, "a write failed" when the number is not known.
std::string WriteErrorText(int error);
