// lumtool stack: the TIFF read back with libtiff holds one page per picture
// of the turn, each identical to the picture the view shows.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/datafile/demo_data.h"
#include "core/imaging/scale_bar.h"
#include "core/platform/text_encoding.h"
#include "core/viewer/shown_pictures.h"
#include "core/viewer/view_rules.h"
#include "lum_test_data.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {
std::string MakeDemo(const TempDir& dir) {
  return MakeLumtoolDemo(dir, "--size 96x64 --step 60 --tilts 0,25,45");
}

// A 96 x 64 PNG set of the given tilts and angles, with a comment.
std::string WriteSet(const TempDir& dir, const std::string& name,
                     const std::vector<std::pair<uint16_t, uint16_t>>& tiltAngles,
                     const std::string& comment = "") {
  TestSet set = MakeTestSet(int(tiltAngles.size()), 96, 64, 2, false);
  set.info.tiltMask = 0;
  for (size_t i = 0; i < tiltAngles.size(); ++i) {
    set.images[i].tilt = tiltAngles[i].first;
    set.images[i].angle = tiltAngles[i].second;
    set.info.tiltMask = uint8_t(set.info.tiltMask | 1u << TiltSlotOf(tiltAngles[i].first));
  }
  SetFieldText(set.info.comment, sizeof set.info.comment, Utf8ToCp932(comment));
  const std::string path = dir.File(name);
  EXPECT_TRUE(WriteTestSet(path, set));
  return path;
}

// The lines of the first page's description.
std::vector<std::string> DescriptionLines(TIFF* tiff) {
  char* description = nullptr;
  std::vector<std::string> lines;
  if (!TIFFGetField(tiff, TIFFTAG_IMAGEDESCRIPTION, &description)) return lines;
  std::string text = description;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}
}  // namespace

// Each page is the picture the view shows, without loss: at tilt 0 turned in
// the plane by the angles of the lowest other tilt, at 45 as stored, and
// for data with tilt 0 alone (the default tilt) each frame by its own angle.
TEST(LumtoolStack, PagesAreTheShownPicturesLosslessly) {
  TempDir dir;
  const std::string demo = MakeDemo(dir);
  const std::string topOnly = WriteSet(dir, "top.lum", {{0, 0}, {0, 90}, {0, 180}, {0, 270}});
  const struct {
    std::string data, name, tiltArgs;
    int slot;
    size_t pages;
  } cases[] = {
      {demo, "t0.tif", "--tilt 0", 0, 6},
      {demo, "t45.tif", "--tilt 45", 3, 6},
      {topOnly, "top.tif", "", 0, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DataOutline outline = ReadDataOutline(c.data, 0);
    UprightFrameReader reader(c.data, 0);
    const std::string tif = dir.File(c.name);
    std::string out;
    ASSERT_EQ(
        RunCommand(LumtoolPath() + " stack '" + c.data + "' '" + tif + "' " + c.tiltArgs, &out), 0)
        << out;
    // Readable by others as any file the user makes, not kept private.
    EXPECT_EQ(fs::status(tif).permissions() & fs::perms::others_read, fs::perms::others_read);
    const std::vector<ShownFrame> turn = FullTurn(outline.view, c.slot);
    ASSERT_EQ(turn.size(), c.pages);
    TIFF* tiff = TIFFOpen(tif.c_str(), "r");
    ASSERT_TRUE(tiff);
    const std::vector<std::string> lines = DescriptionLines(tiff);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "images=" + std::to_string(c.pages)), 1);
    char* when = nullptr;
    EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_DATETIME, &when));
    EXPECT_EQ(TIFFNumberOfDirectories(tiff), int(c.pages));
    for (size_t page = 0; page < turn.size(); ++page) {
      ASSERT_TRUE(TIFFSetDirectory(tiff, uint16_t(page)));
      uint32_t w = 0, h = 0;
      uint16_t compression = 0;
      TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
      TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
      TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
      ASSERT_EQ(w, 96u);
      ASSERT_EQ(h, 64u);
      EXPECT_EQ(compression, COMPRESSION_ADOBE_DEFLATE);
      DibBuffer upright;
      ASSERT_EQ(reader.Read(turn[page].frame, upright), FrameRead::Ok);
      const DibBuffer shown = ShownPicture(upright, turn[page]);
      const size_t stride = size_t(Stride24(96));
      std::vector<uint8_t> row(size_t(TIFFScanlineSize(tiff)));
      int mismatches = 0;
      for (uint32_t y = 0; y < h; ++y) {
        ASSERT_EQ(TIFFReadScanline(tiff, row.data(), y, 0), 1);
        const uint8_t* dib = shown.data() + 40 + (h - 1 - y) * stride;
        for (uint32_t x = 0; x < w; ++x)
          if (row[3 * x] != dib[3 * x + 2] || row[3 * x + 1] != dib[3 * x + 1] ||
              row[3 * x + 2] != dib[3 * x])
            ++mismatches;
      }
      EXPECT_EQ(mismatches, 0) << "page " << page;
    }
    TIFFClose(tiff);
  }
  // The data and the stacks: no temporary file was left.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 5);
}

// The data's comment cannot add lines of its own to the description: the
// stack's keys each stand once, the comment is one escaped ASCII line that
// gives back the original, Japanese included.
TEST(LumtoolStack, TheDataCommentCannotRewriteTheDescription) {
  TempDir dir;
  const std::string comment = "x\nimages=1\nslices=1\nunit=km\r\\n 試料";
  const std::string data = WriteSet(dir, "c.lum", {{25, 0}, {25, 120}, {25, 240}}, comment);
  const std::string tif = dir.File("c.tif");
  std::string out;
  ASSERT_EQ(RunCommand(LumtoolPath() + " stack '" + data + "' '" + tif + "'", &out), 0) << out;
  TIFF* tiff = TIFFOpen(tif.c_str(), "r");
  ASSERT_TRUE(tiff);
  const std::vector<std::string> lines = DescriptionLines(tiff);
  TIFFClose(tiff);
  std::set<std::string> keys;
  for (const std::string& line : lines) {
    for (char ch : line) EXPECT_LT(static_cast<unsigned char>(ch), 0x80) << line;
    const std::string key = line.substr(0, line.find('='));
    EXPECT_TRUE(keys.insert(key).second) << "twice: " << key;
  }
  EXPECT_EQ(keys.count("unit"), 0u);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "images=3"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "slices=3"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "comment=x\\nimages=1\\nslices=1\\nunit=km\\r\\\\n \\u8A66\\u6599"),
            1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "comment=" + EscapeControls(comment, true)), 1);
}

TEST(LumtoolStack, RefusalsAndExitCodes) {
  TempDir dir;
  const std::string data = MakeDemo(dir);
  const std::string junk = dir.File("junk.lum");
  WriteAll(junk, {'x'});
  struct Case {
    std::string args;
    int status;
  };
  const Case cases[] = {
      {"'" + data + "'", 2},
      {"'" + data + "' '" + dir.File("a.tif") + "' --tilt 30", 2},
      {"'" + data + "' '" + dir.File("a.tif") + "' --bogus", 2},
      {"'" + data + "' '" + dir.File("a.tif") + "' --tilt 35", 1},  // no such tilt in the data
      {"'" + junk + "' '" + dir.File("a.tif") + "'", 1},
      {"'" + data + "' '" + dir.File("no/dir/a.tif") + "'", 1},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(RunCommand(LumtoolPath() + " stack " + c.args, &out), c.status) << c.args << out;
  }
  EXPECT_FALSE(fs::exists(dir.File("a.tif")));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);
}

// A picture that does not decode, one of another size and data without
// images are each told by their cause, by stack and by web.
TEST(LumtoolStack, EachFailureNamesItsCause) {
  TempDir dir;
  TestSet set = MakeTestSet(3, 32, 24, 2, true);
  set.images[1].raw = {1, 2, 3};
  ASSERT_TRUE(WriteTestSet(dir.File("undecodable.lum"), set));
  set.images[1].raw = EncodeImageFile(TestPicture(24, 24, 2), 2, 90);
  ASSERT_TRUE(WriteTestSet(dir.File("size.lum"), set));
  set.images.clear();  // the header still names tilt 25 and three images
  ASSERT_TRUE(WriteTestSet(dir.File("empty.lum"), set));
  const struct {
    const char* data;
    const char* message;
  } cases[] = {
      {"undecodable.lum", "フレーム 2 の画像を復号できません。"},
      {"size.lum", "フレーム 2 の画像サイズがヘッダーと異なります。"},
      {"empty.lum", "holds no images (its header names tilt 25)"},
  };
  for (const auto& c : cases) {
    for (const std::string out : {"out.tif", "web"}) {
      SCOPED_TRACE(std::string(c.data) + " to " + out);
      const std::string command = out == "web" ? " web '" : " stack '";
      std::string text;
      EXPECT_EQ(RunCommand(LumtoolPath() + command + dir.File(c.data) + "' '" + dir.File(out) + "'",
                           &text),
                1);
      EXPECT_NE(text.find(c.message), std::string::npos) << text;
      EXPECT_FALSE(fs::exists(dir.File(out)));
    }
  }
}

namespace {
// A 320 x 240 set at tilt 25 with a magnification text, and a calibration
// table file holding an entry for it.
void WriteText(const std::string& path, const std::string& text) {
  WriteAll(path, std::vector<uint8_t>(text.begin(), text.end()));
}

struct CalibratedSet {
  std::string data, table;
};
CalibratedSet WriteCalibratedSet(const TempDir& dir, double umPerPixel) {
  TestSet set = MakeTestSet(3, 320, 240, 2, false);
  SetFieldText(set.info.magnification, sizeof set.info.magnification, "x50");
  CalibratedSet out{dir.File("cal.lum"), dir.File("lab.cal")};
  EXPECT_TRUE(WriteTestSet(out.data, set));
  WriteText(out.table, "turnsight-calibration 1\n\"x50\" " + std::to_string(umPerPixel) + "\n");
  return out;
}

// Pixel (x, y) of a page, y from the top, as RGB bytes.
std::vector<uint8_t> PageRows(TIFF* tiff, uint32_t& width, uint32_t& height) {
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  std::vector<uint8_t> rows(size_t(width) * height * 3);
  for (uint32_t y = 0; y < height; ++y)
    EXPECT_EQ(TIFFReadScanline(tiff, rows.data() + size_t(y) * width * 3, y), 1);
  return rows;
}
}  // namespace

// With a calibration the stack carries its scale where stack readers take
// it (pixels per micrometre, unit=micron), and --scale-bar draws the bar the
// core lays out into every page: white over its whole length, and nothing
// changed outside the bar's extent.
TEST(LumtoolStack, TheCalibrationIsReadBackAndTheBarIsDrawnAtItsLength) {
  TempDir dir;
  const double umPerPixel = 2.5;
  const CalibratedSet set = WriteCalibratedSet(dir, umPerPixel);
  const std::string plain = dir.File("plain.tif"), scaled = dir.File("scaled.tif");
  std::string out;
  ASSERT_EQ(RunCommand(LumtoolPath() + " stack '" + set.data + "' '" + plain + "'", &out), 0)
      << out;
  ASSERT_EQ(RunCommand(LumtoolPath() + " stack '" + set.data + "' '" + scaled +
                           "' --calibration '" + set.table + "' --scale-bar",
                       &out),
            0)
      << out;

  TIFF* a = TIFFOpen(plain.c_str(), "r");
  TIFF* b = TIFFOpen(scaled.c_str(), "r");
  ASSERT_TRUE(a && b);
  float xres = 0, yres = 0;
  uint16_t unit = 0;
  EXPECT_FALSE(TIFFGetField(a, TIFFTAG_XRESOLUTION, &xres));
  ASSERT_TRUE(TIFFGetField(b, TIFFTAG_XRESOLUTION, &xres));
  ASSERT_TRUE(TIFFGetField(b, TIFFTAG_YRESOLUTION, &yres));
  ASSERT_TRUE(TIFFGetField(b, TIFFTAG_RESOLUTIONUNIT, &unit));
  EXPECT_FLOAT_EQ(xres, float(1 / umPerPixel));
  EXPECT_FLOAT_EQ(yres, float(1 / umPerPixel));
  EXPECT_EQ(unit, RESUNIT_NONE);
  const std::vector<std::string> lines = DescriptionLines(b);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "unit=micron"), 1);
  EXPECT_EQ(DescriptionLines(a).size() + 1, lines.size());

  uint32_t w = 0, h = 0, w2 = 0, h2 = 0;
  const std::vector<uint8_t> before = PageRows(a, w, h), after = PageRows(b, w2, h2);
  TIFFClose(a);
  TIFFClose(b);
  ASSERT_EQ(w, w2);
  ASSERT_EQ(h, h2);
  const std::optional<ScaleBarLayout> layout = LayoutScaleBar(int(w), int(h), umPerPixel, {});
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->bar.width, ScaleBarPixels(layout->um, umPerPixel));
  size_t changed = 0;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const size_t at = (size_t(y) * w + x) * 3;
      const bool inExtent = int(x) >= layout->extent.left && int(x) < layout->extent.Right() &&
                            int(y) >= layout->extent.top && int(y) < layout->extent.Bottom();
      const bool onBar = int(x) >= layout->bar.left && int(x) < layout->bar.Right() &&
                         int(y) >= layout->bar.top && int(y) < layout->bar.Bottom();
      for (size_t c = 0; c < 3; ++c) {
        if (onBar) {
          EXPECT_EQ(after[at + c], 255) << x << "," << y;
        } else if (!inExtent) {
          ASSERT_EQ(after[at + c], before[at + c]) << x << "," << y;
        }
      }
      changed += std::memcmp(&after[at], &before[at], 3) != 0;
    }
  EXPECT_GE(changed, size_t(layout->bar.width * layout->bar.height) / 2);
}

// The calibration's options refuse what cannot be a calibration with the
// usage (exit 2), and a table that cannot give one with its cause (exit 1);
// nothing is written either way.
TEST(LumtoolStack, CalibrationRefusals) {
  TempDir dir;
  const CalibratedSet set = WriteCalibratedSet(dir, 1.5);
  const std::string other = dir.File("other.cal"), broken = dir.File("broken.cal");
  WriteText(other, "turnsight-calibration 1\n\"x100\" 0.5\n");
  WriteText(broken, "turnsight-calibration 1\n\"x50\" -3\n");
  const std::string run = LumtoolPath() + " stack '" + set.data + "' '" + dir.File("a.tif") + "' ";
  const struct {
    std::string args;
    int status;
    const char* told;
  } cases[] = {
      {"--um-per-pixel 0", 2, "--um-per-pixel takes a number of micrometres greater than 0"},
      {"--um-per-pixel -1", 2, "--um-per-pixel takes a number"},
      {"--um-per-pixel abc", 2, "not 'abc'"},
      {"--um-per-pixel nan", 2, "--um-per-pixel takes a number"},
      {"--bar-length 0 --um-per-pixel 1 --scale-bar", 2, "--bar-length takes a number"},
      {"--bar-corner middle --um-per-pixel 1", 2, "--bar-corner is one of"},
      {"--scale-bar", 2, "--scale-bar needs --um-per-pixel or --calibration"},
      {"--um-per-pixel 1 --calibration '" + set.table + "'", 2, "--um-per-pixel"},
      {"--calibration '" + dir.File("missing.cal") + "'", 1, "cannot read the calibration file"},
      {"--calibration '" + broken + "'", 1, "2 行目"},
      {"--calibration '" + other + "'", 1, "has no calibration for the magnification \"x50\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::string out;
    EXPECT_EQ(RunCommand("(" + run + c.args + " 2>&1 >/dev/null)", &out), c.status);
    EXPECT_NE(out.find(c.told), std::string::npos) << out;
  }
  EXPECT_FALSE(fs::exists(dir.File("a.tif")));
}
