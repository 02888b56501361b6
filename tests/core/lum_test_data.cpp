/*
 * Builds small data sets for tests: MakeTestSet fills the header and one TestPicture per image,
 * WriteTestSet writes them with LumWriter using EncodedImage for each payload, and FrameTable
 * builds a frame table with its tilt slots scanned.
 */
#include "lum_test_data.h"

#include "core/datafile/demo_data.h"
#include "core/viewer/view_rules.h"

DibBuffer TestPicture(int width, int height, int seed) {
  DibBuffer dib = MakeDib24(width, height);
  const uint64_t stride = Stride24(uint64_t(width));
  for (int y = 0; y < height; ++y) {
    uint8_t* row = dib.data() + 40 + uint64_t(y) * stride;
    for (int x = 0; x < width; ++x) {
      row[3 * x + 0] = uint8_t(x * 5 + seed * 17);
      row[3 * x + 1] = uint8_t(y * 7 + seed * 29);
      // Red jumps by 40 past the middle column, so a left-right flip changes the content; every
      // byte wraps at 256.
      row[3 * x + 2] = uint8_t((x + y) * 3 + 40 * (x > width / 2) + seed);
    }
  }
  return dib;
}

TestSet MakeTestSet(int count, int width, int height, unsigned format, bool upright) {
  TestSet set;
  set.info.format = uint16_t(format);
  set.info.width = uint16_t(width);
  set.info.height = uint16_t(height);
  set.info.imageCount = uint16_t(count);
  set.info.upright = upright ? 1 : 0;
  set.info.tiltMask = 0x02;
  for (int i = 0; i < count; ++i) {
    TestImage im;
    // Angles go 0, 30 ... 330 and then wrap, so image 12 gets 0 again.
    im.angle = uint16_t((i * 30) % 360);
    im.picture = TestPicture(width, height, i + 1);
    set.images.push_back(std::move(im));
  }
  return set;
}

std::vector<uint8_t> EncodedImage(const TestSet& set, size_t i) {
  const TestImage& im = set.images[i];
  // A non-empty raw is written as it stands, not encoded.
  if (!im.raw.empty()) return im.raw;
  return EncodeImageFile(im.picture, set.info.format, 95);
}

bool WriteTestSet(const std::string& path, const TestSet& set) {
  LumWriter writer;
  // A failed Create or AddImage returns false at once, without Close.
  if (!writer.Create(path, set.info)) return false;
  for (size_t i = 0; i < set.images.size(); ++i) {
    std::vector<uint8_t> bytes = EncodedImage(set, i);
    if (!writer.AddImage(set.images[i].tilt, set.images[i].angle, bytes.data(), bytes.size()))
      return false;
  }
  return writer.Close();
}

ViewerInfo FrameTable(const std::vector<std::pair<int, int>>& tiltAngles) {
  ViewerInfo info;
  for (auto [tilt, angle] : tiltAngles) {
    FrameEntry e;
    e.tilt = tilt;
    e.angle = angle;
    info.frames.push_back(e);
  }
  ScanTiltSlots(info, nullptr);
  return info;
}
