// Small generated data sets for the document and expansion tests.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/datafile/lum_format.h"
#include "core/datafile/viewer_info.h"
#include "core/imaging/packed_dib.h"

// A deterministic picture with different content in every row and column, so
// a turn or a row mix-up shows.
DibBuffer TestPicture(int width, int height, int seed);

struct TestImage {
  uint16_t tilt = 25;
  uint16_t angle = 0;
  DibBuffer picture;         // encoded in the set's format
  std::vector<uint8_t> raw;  // used as the payload instead, when not empty
};

struct TestSet {
  DataInfo info = NewDataInfo();
  std::vector<TestImage> images;
};

// A set of count images w x h, tilt 25, angles 0, 30, 60 ...; imageCount =
// count, the given format and upright flag.
TestSet MakeTestSet(int count, int width, int height, unsigned format, bool upright);
// Writes the set; the payload of each image is its encoded picture (or raw).
bool WriteTestSet(const std::string& path, const TestSet& set);
// The payload bytes written for image i.
std::vector<uint8_t> EncodedImage(const TestSet& set, size_t i);

// A frame table of the (tilt, stage angle) pairs in order, its tilt slots
// scanned as the expansion scans them.
ViewerInfo FrameTable(const std::vector<std::pair<int, int>>& tiltAngles);
