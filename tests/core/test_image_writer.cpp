// The output sizes, the nearest-neighbour scale and the image file writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/imaging/codecs.h"
#include "core/imaging/dib.h"
#include "core/imaging/image_writer.h"
#include "core/imaging/image_writer_internal.h"
#include "frame_test_util.h"
#include "test_util.h"

namespace {

// Builds a bottom-up 24-bit packed DIB of w x h whose pixel bytes after the 40-byte header are the
// rows MakeFrameRows gives for Scrambled, so every test starts from the same patterned picture.
DibBuffer ScrambledPicture(int w, int h) {
  DibBuffer dib = MakeDib24(w, h);
  const std::vector<uint8_t> rows = MakeFrameRows(w, h, Scrambled);
  std::memcpy(dib.data() + 40, rows.data(), rows.size());
  return dib;
}

// Rows are counted in memory order after the header, which is the bottom row first for a positive
// height; the offset is 40 + yFromBottom x stride + 3x, and the three bytes are stored blue,
// green, red before being packed back as 0xRRGGBB. For width 641 the stride is 1924 (1923 rounded
// up to a multiple of 4), so x = 2, yFromBottom = 1 reads from byte 40 + 1924 + 6 = 1970.
uint32_t PixelAt(const DibBuffer& dib, int x, int yFromBottom) {
  const auto& h = DibHeader(dib.data());
  const uint8_t* p = dib.data() + 40 + size_t(yFromBottom) * Stride24(uint64_t(h.width)) + 3 * x;
  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// Decodes a written file with the reader for its format so that all three formats can be compared
// in the packed 24-bit layout. It gives an empty buffer when the file cannot be opened or a BMP
// read fails, and any format other than BMP or JPEG goes to the PNG reader.
DibBuffer ReadBack(const std::string& path, int format) {
  std::FILE* fp = std::fopen(path.c_str(), "rb");
  if (!fp) return {};
  DibBuffer dib;
  if (format == kFormatBmp) {
    CDib bmp;
    if (bmp.Read(fp)) dib = bmp.ToPacked24();
  } else if (format == kFormatJpeg) {
    dib = ReadJpeg(fp);
  } else {
    dib = ReadPng(fp);
  }
  std::fclose(fp);
  return dib;
}

}  // namespace

// The four fixed sizes are expected at indices 2 to 5, and the no-resize and typed rows carry zero
// dimensions.
TEST(OutputSizes, FixedRowsAndPlaceholders) {
  EXPECT_EQ(kOutputSizes[kSizeNoResize].width, 0);
  EXPECT_EQ(kOutputSizes[kSizeTyped].height, 0);
  const OutputSize fixed[] = {{640, 480}, {1024, 768}, {1280, 960}, {1600, 1200}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(kOutputSizes[i + 2].width, fixed[i].width);
    EXPECT_EQ(kOutputSizes[i + 2].height, fixed[i].height);
  }
}

// The topDown flag adds a check that the same source stored top row first gives the same output.
struct StretchCase {
  int srcW, srcH, dstW, dstH;
  bool topDown;
};

class StretchToSizeTest : public ::testing::TestWithParam<StretchCase> {};

// For each case the optimized StretchToSize must equal StretchToSizePlain byte for byte, must be
// 40 + stride x dstH long, and must carry the header the writers expect.
TEST_P(StretchToSizeTest, MatchesThePlainFormAndHasTheWritersHeader) {
  const StretchCase c = GetParam();
  DibBuffer src = ScrambledPicture(c.srcW, c.srcH);
  if (c.topDown) {
    // The same picture stored top-down.
    const size_t stride = Stride24(uint64_t(c.srcW));
    // Row k of the flipped copy is row srcH - 1 - k of the source, and a negative height marks the
    // rows as stored top row first; equal output shows the orientation is read from the header and
    // the result is bottom-up.
    DibBuffer flipped = src;
    for (int k = 0; k < c.srcH; ++k)
      std::memcpy(flipped.data() + 40 + size_t(k) * stride,
                  src.data() + 40 + size_t(c.srcH - 1 - k) * stride, stride);
    BitmapInfoHeader h = DibHeader(flipped.data());
    h.height = -h.height;
    std::memcpy(flipped.data(), &h, sizeof h);
    const DibBuffer fromTopDown = StretchToSize(flipped.data(), c.dstW, c.dstH);
    EXPECT_EQ(fromTopDown, StretchToSize(src.data(), c.dstW, c.dstH)) << "orientation is kept";
  }
  const DibBuffer fast = StretchToSize(src.data(), c.dstW, c.dstH);
  const DibBuffer plain = StretchToSizePlain(src.data(), c.dstW, c.dstH);
  // For example, 641 x 480 gives 40 + 1924 x 480 bytes.
  ASSERT_EQ(fast.size(), 40 + Stride24(uint64_t(c.dstW)) * uint64_t(c.dstH));
  EXPECT_EQ(fast, plain);

  const BitmapInfoHeader& h = DibHeader(fast.data());
  EXPECT_EQ(h.size, 40u);
  EXPECT_EQ(h.width, c.dstW);
  EXPECT_EQ(h.height, c.dstH);
  EXPECT_EQ(h.planes, 1);
  EXPECT_EQ(h.bitCount, 24);
  EXPECT_EQ(h.compression, 0u);
  EXPECT_EQ(h.sizeImage, 0u);
  EXPECT_EQ(h.xPelsPerMeter, 0);
  EXPECT_EQ(h.yPelsPerMeter, 0);
  EXPECT_EQ(h.clrUsed, 0u);
  EXPECT_EQ(h.clrImportant, 0u);

  // Bottom-left goes to bottom-left; every pixel is one of the source's.
  EXPECT_EQ(PixelAt(fast, 0, 0), PixelAt(src, 0, 0));
  // Sorting the source colours lets binary_search show that each output pixel is a copy of some
  // source pixel, never a blend, as nearest-neighbour scaling requires.
  std::vector<uint32_t> colours;
  for (int y = 0; y < c.srcH; ++y)
    for (int x = 0; x < c.srcW; ++x) colours.push_back(PixelAt(src, x, y));
  std::sort(colours.begin(), colours.end());
  for (int y = 0; y < c.dstH; ++y)
    for (int x = 0; x < c.dstW; ++x)
      ASSERT_TRUE(std::binary_search(colours.begin(), colours.end(), PixelAt(fast, x, y)));
}

// Cases cover a downscale, a same-size odd width, a tiny upscale, a plain upscale and a 5 x 7 to
// 641 x 3 change of aspect; the second and third are also tried top-down.
INSTANTIATE_TEST_SUITE_P(Sizes, StretchToSizeTest,
                         ::testing::Values(StretchCase{1600, 1200, 640, 480, false},
                                           StretchCase{641, 480, 641, 480, true},
                                           StretchCase{3, 2, 7, 5, true},
                                           StretchCase{640, 480, 1024, 768, false},
                                           StretchCase{5, 7, 641, 3, false}));

// At width 641 each 1924-byte row has one padding byte at stride - 1; it is dirtied in the source
// and must come out zero while the 1923 pixel bytes are copied unchanged.
TEST(StretchToSize, SameSizeCopiesThePixelsAndZeroesThePadding) {
  DibBuffer src = ScrambledPicture(641, 4);
  const size_t stride = Stride24(641);
  for (int k = 0; k < 4; ++k) src[40 + size_t(k) * stride + stride - 1] = 0xAB;  // dirty padding
  const DibBuffer out = StretchToSize(src.data(), 641, 4);
  ASSERT_EQ(out.size(), src.size());
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(0, std::memcmp(out.data() + 40 + size_t(k) * stride,
                             src.data() + 40 + size_t(k) * stride, 641 * 3));
    EXPECT_EQ(out[40 + size_t(k) * stride + stride - 1], 0);
  }
}

// A picture no longer needed is brought to the copy's bytes in place when it
// already has the size and layout; any other one is left to the copy.
TEST(StretchToSize, InPlaceGivesTheCopysBytesOrLeavesThePicture) {
  DibBuffer src = ScrambledPicture(641, 4);
  const size_t stride = Stride24(641);
  for (int k = 0; k < 4; ++k) src[40 + size_t(k) * stride + stride - 1] = 0xAB;
  // A nonzero image size and resolution are set because the copy's header has both at 0, so
  // equality shows the in-place path rewrites those header fields as well as the padding.
  reinterpret_cast<BitmapInfoHeader*>(src.data())->sizeImage = uint32_t(stride * 4);
  reinterpret_cast<BitmapInfoHeader*>(src.data())->xPelsPerMeter = 2835;
  const DibBuffer copy = StretchToSize(src.data(), 641, 4);
  // The work is done on a copy so src stays intact for the refusal cases below.
  DibBuffer inPlace = src;
  ASSERT_TRUE(ToSizeInPlace(inPlace, 641, 4));
  EXPECT_TRUE(inPlace == copy);

  DibBuffer topDown = src;
  reinterpret_cast<BitmapInfoHeader*>(topDown.data())->height = -4;
  DibBuffer grey = src;
  reinterpret_cast<BitmapInfoHeader*>(grey.data())->bitCount = 8;
  for (DibBuffer* other : {&src, &topDown, &grey}) {
    const DibBuffer before = *other;
    // src is asked for a different width, while topDown and grey keep the size but differ in
    // layout; each must be refused and left byte-identical.
    EXPECT_FALSE(ToSizeInPlace(*other, other == &src ? 640 : 641, 4));
    EXPECT_TRUE(*other == before);
  }
}

// Each refusal is an empty buffer: a zero or negative dimension, 65535 x 65535, a null source, or
// a source that is not 24-bit.
TEST(StretchToSize, RefusesWhatItCannotScale) {
  const DibBuffer src = ScrambledPicture(8, 8);
  EXPECT_TRUE(StretchToSize(src.data(), 0, 480).empty());
  EXPECT_TRUE(StretchToSize(src.data(), 640, -1).empty());
  EXPECT_TRUE(StretchToSize(src.data(), 65535, 65535).empty()) << "beyond the picture limit";
  EXPECT_TRUE(StretchToSize(nullptr, 8, 8).empty());
  DibBuffer grey = src;
  reinterpret_cast<BitmapInfoHeader*>(grey.data())->bitCount = 8;
  EXPECT_TRUE(StretchToSize(grey.data(), 8, 8).empty());
}

// A width that is not a multiple of 4: padded rows and no skew in every
// format, and each file reads back through the system's own readers.
class WriteImageFileTest : public ::testing::TestWithParam<int> {
 protected:
  // Each parameter runs in a fresh fixture, so each gets its own temporary folder.
  TempDir m_dir;
};

TEST_P(WriteImageFileTest, OddWidthPictureReadsBackWithoutSkew) {
  const int format = GetParam();
  // Passing through StretchToSize at the same size gives the picture the writer's header and
  // zeroed padding, which the exact BMP and PNG comparison below relies on, padding bytes
  // included.
  const DibBuffer pic = StretchToSize(ScrambledPicture(641, 480).data(), 641, 480);
  const std::string path = m_dir.File("pic");
  ASSERT_EQ(WriteImageFile(path, pic.data(), format), kWriteOk);
  const DibBuffer back = ReadBack(path, format);
  ASSERT_EQ(back.size(), pic.size());
  const auto& h = DibHeader(back.data());
  EXPECT_EQ(h.width, 641);
  EXPECT_EQ(h.height, 480);
  if (format == kFormatJpeg) {
    // JPEG keeps a smooth picture with vertical bars nearly exact; a skewed
    // row would shift the bars by whole pixels.
    DibBuffer bars = MakeDib24(641, 480);
    // Red ramps across the width (x = 640 gives 255), green ramps down the height, and blue
    // switches between 40 and 200 every 16 columns to form the bars.
    const auto rows = MakeFrameRows(641, 480, [](int x, int y) {
      return Rgb(uint32_t(x * 255 / 640), uint32_t(y * 255 / 479), (x / 16) % 2 ? 200u : 40u);
    });
    std::memcpy(bars.data() + 40, rows.data(), rows.size());
    const DibBuffer smooth = StretchToSize(bars.data(), 641, 480);
    ASSERT_EQ(WriteImageFile(path, smooth.data(), format), kWriteOk);
    const DibBuffer again = ReadBack(path, format);
    ASSERT_EQ(again.size(), smooth.size());
    // The mean absolute difference per byte after the header, padding included, must stay under 4.
    uint64_t sum = 0;
    for (size_t i = 40; i < again.size(); ++i)
      sum += uint64_t(std::abs(int(again[i]) - int(smooth[i])));
    EXPECT_LT(double(sum) / double(again.size() - 40), 4.0);  // a skew gives tens
  } else {
    EXPECT_EQ(0, std::memcmp(back.data() + 40, pic.data() + 40, pic.size() - 40));
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, WriteImageFileTest,
                         ::testing::Values(kFormatBmp, kFormatJpeg, kFormatPng));

// The 54-byte offset is the 14-byte file header followed by the 40-byte info header; the four
// bytes after the size field are zero.
TEST(WriteImageFile, BmpHasItsFileSizeAndPaddedRows) {
  TempDir dir;
  const DibBuffer pic = StretchToSize(ScrambledPicture(641, 480).data(), 641, 480);
  const std::string path = dir.File("a.bmp");
  ASSERT_EQ(WriteImageFile(path, pic.data(), kFormatBmp), kWriteOk);
  const std::vector<uint8_t> file = ReadAll(path);
  ASSERT_EQ(file.size(), 54u + 480u * 1924u);
  // 54 + 480 x 1924 = 923574 = 0x000E17B6 in the file-size field; the image
  // size field stays 0, as for every uncompressed picture.
  const uint8_t fileHeader[14] = {'B', 'M', 0xB6, 0x17, 0x0E, 0, 0, 0, 0, 0, 54, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(file.data(), fileHeader, 14));
  BitmapInfoHeader h;
  std::memcpy(&h, file.data() + 14, sizeof h);
  EXPECT_EQ(h.sizeImage, 0u);
  // The rows follow unchanged from the picture, one padding byte per 1924-byte row included.
  EXPECT_EQ(0, std::memcmp(file.data() + 54, pic.data() + 40, 480u * 1924u));
}

// The file must equal the output of WriteJpeg called directly with 100 and false, and contain the
// 0xFF 0xC0 marker but not 0xFF 0xC2. A plain byte-pair scan suffices because JPEG stuffs every
// 0xFF in coded data with 0x00.
TEST(WriteImageFile, JpegIsBaselineAtQuality100) {
  TempDir dir;
  const DibBuffer pic = ScrambledPicture(64, 48);
  const std::string path = dir.File("a.jpg");
  ASSERT_EQ(WriteImageFile(path, pic.data(), kFormatJpeg), kWriteOk);
  const std::vector<uint8_t> file = ReadAll(path);
  // The same encoder call gives the same bytes; SOF0 marks baseline.
  std::vector<uint8_t> want;
  {
    const std::string p2 = dir.File("b.jpg");
    std::FILE* f2 = std::fopen(p2.c_str(), "wb");
    ASSERT_EQ(WriteJpeg(f2, pic.data(), 100, false), 1);
    std::fclose(f2);
    want = ReadAll(p2);
  }
  EXPECT_EQ(file, want);
  bool sof0 = false, sof2 = false;
  for (size_t i = 0; i + 1 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0xC0) sof0 = true;
    if (file[i] == 0xFF && file[i + 1] == 0xC2) sof2 = true;
  }
  EXPECT_TRUE(sof0);
  EXPECT_FALSE(sof2);
}

// A missing folder gives kWriteCannotCreate, while a file that opens but whose picture the encoder
// refuses gives kWriteFailed and is removed.
TEST(WriteImageFile, FailuresAreToldApart) {
  TempDir dir;
  const DibBuffer pic = ScrambledPicture(4, 4);
  EXPECT_EQ(WriteImageFile(dir.File("no/such/folder/a.png"), pic.data(), kFormatPng),
            kWriteCannotCreate);
  // Created, but the encoder refuses the picture: reported, nothing left behind.
  for (int format : {kFormatBmp, kFormatJpeg, kFormatPng}) {
    const std::string path = dir.File("bad" + std::to_string(format));
    EXPECT_EQ(WriteImageFile(path, nullptr, format), kWriteFailed) << format;
    EXPECT_FALSE(std::filesystem::exists(path)) << format;
  }
  // An existing file is truncated and rewritten.
  const std::string path = dir.File("again.bmp");
  WriteAll(path, std::vector<uint8_t>(100000, 7));
  ASSERT_EQ(WriteImageFile(path, pic.data(), kFormatBmp), kWriteOk);
  // Width 4 gives 12-byte rows with no padding, so the 100000-byte file shrinks to 54 + 48 bytes.
  EXPECT_EQ(std::filesystem::file_size(path), 54u + 4 * 12u);
  // No such format: an empty file, as asked.
  ASSERT_EQ(WriteImageFile(path, pic.data(), 3), kWriteOk);
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

// Only the final path component is searched, and its last dot starts the extension, matched in any
// letter case. A trailing dot or a leading dot (hidden name) counts as no extension, in which case
// the filter decides; an unknown extension gives -1 whatever the filter.
TEST(ImageFormatForSave, ExtensionInAnyCaseNoneForTheFilterOthersRefused) {
  const struct {
    const char* path;
    int filter;
    int format;
  } cases[] = {
      {"/a/b.jpg", kFormatBmp, kFormatJpeg},
      {"/a/b.JPG", kFormatBmp, kFormatJpeg},
      {"/a/b.jpeg", kFormatPng, kFormatJpeg},
      {"/a/b.JpEg", kFormatBmp, kFormatJpeg},
      {"/a/b.PNG", kFormatBmp, kFormatPng},
      {"/a/b.BMP", kFormatJpeg, kFormatBmp},
      // No extension: the chosen filter's format.
      {"/a/bjpg", kFormatBmp, kFormatBmp},
      {"/a/b.", kFormatJpeg, kFormatJpeg},
      {"", kFormatPng, kFormatPng},
      // A dot in a folder or a hidden name is no extension.
      {"/a.png/b", kFormatJpeg, kFormatJpeg},
      {"/a/.png", kFormatBmp, kFormatBmp},
      {".png", kFormatJpeg, kFormatJpeg},
      {"b.png", kFormatBmp, kFormatPng},
      // An extension that names something else is never written, whatever
      // the filter.
      {"/a/b.tif", kFormatPng, -1},
      {"/a/b.tif", kFormatBmp, -1},
      {"/a/b.jpg.txt", kFormatJpeg, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ImageFormatForSave(c.path, c.filter), c.format) << c.path << " filter " << c.filter;

  // Known extensions get a fixed name in any case; any other gives the extension as written, dot
  // included, and a dot in a folder name is ignored.
  const std::pair<const char*, const char*> told[] = {
      {"/a/pic.tif", "TIFF"},  {"/a/pic.TIFF", "TIFF"},    {"/a/pic.gif", "GIF"},
      {"/a/pic.WebP", "WebP"}, {"/a/pic.jpg.Txt", ".Txt"}, {"/a.b/pic.xyz", ".xyz"}};
  for (auto [path, name] : told) EXPECT_EQ(UnwrittenFormatName(path), name) << path;
}

// Format names match in any case, with jpg and jpeg alike. A size is "no" in any case, giving
// choice 0 and 0 x 0, or W x H with either x or X and each side from 1 to 65535. A fixed size
// gives its row index 2 to 5, and any other size gives choice 1 with the typed sides; a sign,
// trailing text, a missing side or empty text is refused.
TEST(CommandLineOptions, FormatsAndSizes) {
  EXPECT_EQ(ParseImageFormat("bmp"), kFormatBmp);
  EXPECT_EQ(ParseImageFormat("jpeg"), kFormatJpeg);
  EXPECT_EQ(ParseImageFormat("png"), kFormatPng);
  EXPECT_EQ(ParseImageFormat("PNG"), kFormatPng);  // any letter case
  EXPECT_EQ(ParseImageFormat("Jpg"), kFormatJpeg);
  EXPECT_EQ(ParseImageFormat("tif"), -1);
  const struct {
    const char* text;
    bool ok;
    int choice, w, h;
  } cases[] = {{"no", true, 0, 0, 0},
               {"640x480", true, 2, 640, 480},
               {"1600x1200", true, 5, 1600, 1200},
               {"1024X768", true, 3, 1024, 768},
               {"No", true, 0, 0, 0},
               {"800x600", true, 1, 800, 600},
               {"65535x1", true, 1, 65535, 1},
               {"0x480", false, 0, 0, 0},
               {"65536x10", false, 0, 0, 0},
               {"640x480x", false, 0, 0, 0},
               {"-640x480", false, 0, 0, 0},
               {"640", false, 0, 0, 0},
               {"", false, 0, 0, 0}};
  for (const auto& c : cases) {
    // The -1 presets make sure a successful parse really writes all three outputs, since no
    // expected value is negative.
    int choice = -1, w = -1, h = -1;
    ASSERT_EQ(ParseOutputSize(c.text, choice, w, h), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(choice, c.choice) << c.text;
    EXPECT_EQ(w, c.w) << c.text;
    EXPECT_EQ(h, c.h) << c.text;
  }
}
