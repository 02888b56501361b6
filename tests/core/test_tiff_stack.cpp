// lumtool stack: the TIFF read back with libtiff holds one page per picture
// of the turn, each identical to the picture the view shows.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/viewer/shown_pictures.h"
#include "core/viewer/view_rules.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {
std::string MakeDemo(const TempDir& dir) {
  return MakeLumtoolDemo(dir, "--size 96x64 --step 60 --tilts 0,25,45");
}
}  // namespace

TEST(LumtoolStack, PagesAreTheShownPicturesLosslessly) {
  TempDir dir;
  const std::string data = MakeDemo(dir);
  const DataOutline outline = ReadDataOutline(data, 0);
  UprightFrameReader reader(data, 0);
  for (int tilt : {0, 45}) {
    const std::string tif = dir.File("t" + std::to_string(tilt) + ".tif");
    std::string out;
    ASSERT_EQ(RunCommand(LumtoolPath() + " stack '" + data + "' '" + tif + "' --tilt " +
                             std::to_string(tilt),
                         &out),
              0)
        << out;
    // Readable by others as any file the user makes, not kept private.
    EXPECT_EQ(fs::status(tif).permissions() & fs::perms::others_read, fs::perms::others_read);
    const std::vector<ShownFrame> turn = FullTurn(outline.view, TiltSlotOf(tilt));
    ASSERT_EQ(turn.size(), 6u);
    TIFF* tiff = TIFFOpen(tif.c_str(), "r");
    ASSERT_TRUE(tiff);
    char* description = nullptr;
    ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_IMAGEDESCRIPTION, &description));
    EXPECT_NE(std::string(description).find("images=6\n"), std::string::npos);
    EXPECT_NE(std::string(description).find("magnification=x50\n"), std::string::npos);
    char* when = nullptr;
    EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_DATETIME, &when));
    EXPECT_EQ(TIFFNumberOfDirectories(tiff), 6);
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
      ASSERT_TRUE(reader.Read(turn[page].frame, upright));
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
      EXPECT_EQ(mismatches, 0) << "tilt " << tilt << " page " << page;
    }
    TIFFClose(tiff);
  }
  // The data and the two stacks: no temporary file was left.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 3);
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
