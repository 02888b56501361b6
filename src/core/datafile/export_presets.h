// The presets a data file's header gives the output options of conversion and
// export: format, size and whether the images may be turned.
#pragma once
#include <string>

// The options phase's presets from a data file's header: with a readable
// header of a non-empty set, its format, width and height (0 read as 1600 and
// 1200) and whether it may be turned (upright 0; a defaulted size counts as
// upright 0); otherwise BMP, 640 x 480, turning allowed.
struct ExportPresets {
  bool fromHeader = false;
  int format = 0;
  int width = 640;
  int height = 480;
  bool rotateAllowed = true;
};
ExportPresets ReadExportPresets(const std::string& path);
