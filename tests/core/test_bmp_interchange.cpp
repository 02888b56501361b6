// Every BMP the product writes is read by other programs: ffprobe decodes it
// without a complaint and ImageMagick's identify exits 0 with its size. Both
// check the file-size field against the file's length.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "core/datafile/lum_format.h"
#include "core/imaging/image_writer.h"
#include "lum_test_data.h"
#include "test_util.h"

namespace {

// 161 x 121: rows padded to a multiple of four bytes.
constexpr int kWidth = 161;
constexpr int kHeight = 121;

// The bytes of a data file's first image chunk, written to out.
bool ExtractFirstImage(const std::string& lum, const std::string& out) {
  const std::vector<uint8_t> bytes = ReadAll(lum);
  uint64_t pos = 0;
  while (pos + sizeof(ChunkHeader) <= bytes.size()) {
    ChunkHeader h;
    std::memcpy(&h, bytes.data() + pos, sizeof h);
    pos += sizeof h;
    if (h.type == kChunkImage && pos + h.length <= bytes.size()) {
      WriteAll(out, std::vector<uint8_t>(bytes.begin() + int64_t(pos),
                                         bytes.begin() + int64_t(pos + h.length)));
      return true;
    }
    pos += h.length;
  }
  return false;
}

void ExpectOthersRead(const std::string& bmp, int width, int height) {
  SCOPED_TRACE(bmp);
  const std::vector<uint8_t> file = ReadAll(bmp);
  ASSERT_GE(file.size(), 54u);
  ASSERT_EQ(file[0], 'B');
  uint32_t sizeField = 0;
  std::memcpy(&sizeField, file.data() + 2, 4);
  EXPECT_EQ(sizeField, file.size());

  // ffprobe exits 0 even on a refused picture; what it says on stderr and
  // the size it found tell.
  std::string out;
  EXPECT_EQ(RunCommand("ffprobe -v error -count_frames -show_entries "
                       "stream=width,height,nb_read_frames -of csv=p=0 '" +
                           bmp + "'",
                       &out),
            0);
  EXPECT_EQ(out, std::to_string(width) + "," + std::to_string(height) + ",1\n");
  out.clear();
  EXPECT_EQ(RunCommand("identify -format '%w %h' 'bmp:" + bmp + "'", &out), 0) << out;
  EXPECT_EQ(out, std::to_string(width) + " " + std::to_string(height));
}

struct LumtoolCase {
  const char* name;
  // Run in the test's folder, which holds src.lum (a JPEG demo set), with
  // lumtool as $L.
  const char* commands;
  const char* bmp;  // a BMP the commands wrote
  int width;
  int height;
};

void PrintTo(const LumtoolCase& c, std::ostream* os) {
  *os << c.name;
}

class BmpInterchange : public ::testing::TestWithParam<LumtoolCase> {};

TEST_P(BmpInterchange, LumtoolOutputsAreReadByOtherPrograms) {
  const LumtoolCase& c = GetParam();
  TempDir dir;
  std::string out;
  ASSERT_EQ(RunCommand("cd '" + dir.Path().string() + "' && L='" + LumtoolPath() +
                           "' && \"$L\" demo src.lum --size 161x121 --step 120 --tilts 0,35 && " +
                           c.commands,
                       &out),
            0)
      << out;
  std::string bmp = dir.File(c.bmp);
  if (bmp.ends_with(".lum")) {
    const std::string lum = bmp;
    bmp = dir.File("first_image.bmp");
    ASSERT_TRUE(ExtractFirstImage(lum, bmp));
  }
  ExpectOthersRead(bmp, c.width, c.height);
}

INSTANTIATE_TEST_SUITE_P(
    Writers, BmpInterchange,
    ::testing::Values(
        LumtoolCase{"ExportScaled", "mkdir e && \"$L\" export src.lum e --format bmp --size 98x75",
                    "e/0002_35_000.bmp", 98, 75},
        LumtoolCase{"ExportTurned", "mkdir e && \"$L\" export src.lum e --format bmp --rotate",
                    "e/0003_35_120.bmp", kWidth, kHeight},
        LumtoolCase{"Expand", "\"$L\" expand src.lum x", "x/0004_35_240.bmp", kWidth, kHeight},
        LumtoolCase{"InsideConvertedData", "\"$L\" convert src.lum dst.lum --format bmp", "dst.lum",
                    kWidth, kHeight},
        LumtoolCase{"InsideDemoData", "\"$L\" demo d.lum --size 33x17 --step 120 --format bmp",
                    "d.lum", 33, 17}),
    [](const auto& info) { return std::string(info.param.name); });

// The viewer's saved picture goes through the one image writer.
TEST(SavedBmp, IsReadByOtherPrograms) {
  TempDir dir;
  const std::string bmp = dir.File("saved.bmp");
  ASSERT_EQ(WriteImageFile(bmp, TestPicture(kWidth, kHeight, 3).data(), kFormatBmp), kWriteOk);
  ExpectOthersRead(bmp, kWidth, kHeight);
}

}  // namespace
