// The image options shared by the commands that write image files: the
// format and the size choice, as the viewer's options panel offers them.
#pragma once
#include <string>

// --format: "bmp", "jpg" (or "jpeg"), "png", in any letter case; the format
// code 0, 1 or 2. False for anything else.
bool ParseOutputFormat(const std::string& text, int& format);

// --size: "no" (row 0, the data's own size), one of the fixed sizes
// "640x480", "1024x768", "1280x960", "1600x1200" (rows 2 to 5), or any other
// "WxH" with both from 1 to 65535 (row 1 with that typed size). False for
// anything else.
bool ParseOutputSize(const std::string& text, int& sizeChoice, int& width, int& height);
