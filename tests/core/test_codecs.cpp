// JPEG, PNG and BMP codecs: round trips over awkward sizes, the PNG and JPEG
// variants other programs produce (written here with the libraries
// directly), the PNG writer's chunks, and malformed files.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "core/datafile/demo_data.h"
#include "core/imaging/codecs.h"
#include "core/imaging/codecs_internal.h"
#include "core/imaging/dib.h"
#include "core/imaging/packed_dib.h"
#include "core/imaging/png_deflate.h"
#include "sanitizer_build.h"
#include "test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A picture with structure in both directions (so a skewed or shifted row
// shows) that stays smooth enough for JPEG to keep it close.
DibBuffer TestPicture(int w, int h, int seed = 0) {
  DibBuffer dib = MakeDib24(w, h);
  const uint64_t stride = Stride24(static_cast<uint64_t>(w));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p =
          dib.data() + 40 + static_cast<uint64_t>(y) * stride + 3 * static_cast<uint64_t>(x);
      p[0] = static_cast<uint8_t>(40 + (x * 150) / std::max(w, 64) + seed);
      p[1] = static_cast<uint8_t>(30 + (y * 180) / std::max(h, 64));
      p[2] = static_cast<uint8_t>(128 + 100 * std::sin((x + 2 * y) * 0.05 + seed));
    }
  }
  return dib;
}

// Noise: every pixel independent, for the lossless formats.
DibBuffer NoisePicture(int w, int h, uint32_t seed) {
  DibBuffer dib = MakeDib24(w, h);
  const uint64_t stride = Stride24(static_cast<uint64_t>(w));
  for (int y = 0; y < h; ++y) {
    for (uint64_t i = 0; i < 3 * static_cast<uint64_t>(w); ++i) {
      seed = seed * 1664525u + 1013904223u;
      dib[40 + static_cast<uint64_t>(y) * stride + i] = static_cast<uint8_t>(seed >> 24);
    }
  }
  return dib;
}

// Pixel (x, y from the top) of a packed 24-bit DIB as B, G, R.
const uint8_t* Px(const DibBuffer& dib, int x, int y) {
  const auto& h = DibHeader(dib.data());
  const uint64_t row = static_cast<uint64_t>(h.height - 1 - y);
  return dib.data() + DibBitsOffset(dib.data()) +
         row * DibStride(static_cast<uint64_t>(h.width), h.bitCount) + 3 * static_cast<uint64_t>(x);
}

bool SaveWith(const std::string& path, const std::function<bool(std::FILE*)>& write) {
  std::FILE* fp = std::fopen(path.c_str(), "wb");
  if (!fp) return false;
  const bool ok = write(fp);
  return std::fclose(fp) == 0 && ok;
}

template <class Reader>
auto LoadWith(const std::string& path, Reader read) {
  std::FILE* fp = std::fopen(path.c_str(), "rb");
  EXPECT_NE(fp, nullptr) << path;
  auto result = read(fp);
  std::fclose(fp);
  return result;
}

DibBuffer LoadBmp(const std::string& path) {
  return LoadWith(path, [](std::FILE* fp) {
    CDib dib;
    return dib.Read(fp) ? dib.ToPacked24() : DibBuffer{};
  });
}
DibBuffer LoadJpeg(const std::string& path) {
  return LoadWith(path, ReadJpeg);
}
// Every picture is also read into a buffer left by a larger earlier picture
// full of other bytes: what comes out must not depend on it.
DibBuffer LoadPng(const std::string& path) {
  const DibBuffer dib = LoadWith(path, ReadPng);
  DibBuffer reused(dib.size() + 4099, 0xC3);
  const bool ok = LoadWith(path, [&](std::FILE* fp) { return ReadPngInto(fp, reused); });
  EXPECT_EQ(ok, !dib.empty()) << path;
  if (ok) {
    EXPECT_TRUE(reused == dib) << path << ": read into a used buffer";
  }
  return dib;
}

// libjpeg's own decode of a file: top-down rows of RGB (or grey) samples.
struct Decoded {
  int width = 0, height = 0, components = 0;
  Bytes samples;
};
Decoded LibjpegDecode(const std::string& path) {
  Decoded out;
  std::FILE* fp = std::fopen(path.c_str(), "rb");
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_stdio_src(&d, fp);
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  out.width = static_cast<int>(d.output_width);
  out.height = static_cast<int>(d.output_height);
  out.components = d.output_components;
  const size_t rowBytes = size_t{d.output_width} * static_cast<size_t>(d.output_components);
  out.samples.resize(rowBytes * d.output_height);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = out.samples.data() + d.output_scanline * rowBytes;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  std::fclose(fp);
  return out;
}

// Writes a JPEG with libjpeg directly: samples are top-down rows of the given
// colour space; scans, when given, is the progressive file's scan script.
void LibjpegEncode(const std::string& path, int w, int h, J_COLOR_SPACE space, int components,
                   const Bytes& samples, int quality, bool progressive,
                   const std::vector<jpeg_scan_info>* scans = nullptr) {
  std::FILE* fp = std::fopen(path.c_str(), "wb");
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, fp);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = components;
  c.in_color_space = space;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  if (scans) {
    c.scan_info = scans->data();
    c.num_scans = static_cast<int>(scans->size());
  }
  jpeg_start_compress(&c, TRUE);
  const size_t rowBytes = static_cast<size_t>(w) * static_cast<size_t>(components);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(samples.data()) + c.next_scanline * rowBytes;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(fp);
}

// Top-down RGB rows of a packed 24-bit DIB.
Bytes RgbRows(const DibBuffer& dib) {
  const auto& h = DibHeader(dib.data());
  Bytes rgb;
  for (int y = 0; y < h.height; ++y)
    for (int x = 0; x < h.width; ++x) {
      const uint8_t* p = Px(dib, x, y);
      rgb.insert(rgb.end(), {p[2], p[1], p[0]});
    }
  return rgb;
}

// Checks that two packed 24-bit DIBs have the same size and pixels (padding
// not compared), reporting the first difference.
void ExpectSamePixels(const DibBuffer& got, const DibBuffer& want, int tolerance = 0) {
  ASSERT_GE(got.size(), 40u);
  const auto& g = DibHeader(got.data());
  const auto& w = DibHeader(want.data());
  ASSERT_EQ(g.bitCount, 24);
  ASSERT_EQ(g.width, w.width);
  ASSERT_EQ(g.height, w.height);
  ASSERT_EQ(got.size(),
            40 + Stride24(static_cast<uint64_t>(g.width)) * static_cast<uint64_t>(g.height));
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x)
      for (int c = 0; c < 3; ++c) {
        const int d = std::abs(Px(got, x, y)[c] - Px(want, x, y)[c]);
        if (d > tolerance) {
          FAIL() << "pixel (" << x << ", " << y << ") channel " << c << ": "
                 << int{Px(got, x, y)[c]} << " vs " << int{Px(want, x, y)[c]};
        }
      }
}

// --- Round trips ---------------------------------------------------------

struct Size {
  int w, h;
};
const Size kSizes[] = {{1, 1},     {3, 2},   {2, 3}, {4, 4},  {5, 7},
                       {641, 480}, {640, 1}, {1, 9}, {17, 33}};

class CodecRoundTrip : public ::testing::TestWithParam<Size> {
 protected:
  TempDir m_dir;
};

TEST_P(CodecRoundTrip, BmpKeepsEveryByteAndTheLayout) {
  const auto [w, h] = GetParam();
  const DibBuffer pic = NoisePicture(w, h, 7);
  const std::string path = m_dir.File("a.bmp");
  ASSERT_TRUE(SaveWith(path, [&](std::FILE* fp) { return WriteBmp(fp, pic.data()); }));
  const Bytes file = ReadAll(path);
  const uint64_t stride = Stride24(static_cast<uint64_t>(w));
  ASSERT_EQ(file.size(), 54 + stride * static_cast<uint64_t>(h));
  // "BM", the file's length, reserved 0, pixels at 54 (little-endian).
  const uint32_t n = static_cast<uint32_t>(file.size());
  const uint8_t fileHeader[14] = {
      'B', 'M', uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24), 0, 0, 0, 0, 54,
      0,   0,   0};
  EXPECT_EQ(0, std::memcmp(file.data(), fileHeader, 14));
  EXPECT_EQ(0, std::memcmp(file.data() + 14, pic.data(), pic.size())) << "header and rows as given";
  ExpectSamePixels(LoadBmp(path), pic);
}

TEST_P(CodecRoundTrip, PngKeepsEveryPixel) {
  const auto [w, h] = GetParam();
  const DibBuffer pic = NoisePicture(w, h, 11);
  const std::string path = m_dir.File("a.png");
  ASSERT_TRUE(SaveWith(path, [&](std::FILE* fp) { return WritePng(fp, pic.data()); }));
  const DibBuffer back = LoadPng(path);
  ExpectSamePixels(back, pic);
  EXPECT_EQ(DibHeader(back.data()).sizeImage,
            Stride24(static_cast<uint64_t>(w)) * static_cast<uint64_t>(h));
}

// At quality 100 every sample stays within 12 levels of the original and the
// mean error below 2.5 (chroma is subsampled); ReadJpeg gives exactly what
// libjpeg itself decodes from the same file.
TEST_P(CodecRoundTrip, JpegQuality100StaysClose) {
  const auto [w, h] = GetParam();
  const DibBuffer pic = TestPicture(w, h);
  const std::string path = m_dir.File("a.jpg");
  ASSERT_TRUE(
      SaveWith(path, [&](std::FILE* fp) { return WriteJpeg(fp, pic.data(), 100, false) == 1; }));
  const DibBuffer back = LoadJpeg(path);
  ExpectSamePixels(back, pic, 12);
  const Decoded ref = LibjpegDecode(path);
  ASSERT_EQ(ref.components, 3);
  EXPECT_EQ(RgbRows(back), ref.samples);
  double sum = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) sum += std::abs(Px(back, x, y)[c] - Px(pic, x, y)[c]);
  EXPECT_LT(sum / (3.0 * w * h), 2.5) << "mean error";
}

INSTANTIATE_TEST_SUITE_P(Sizes, CodecRoundTrip, ::testing::ValuesIn(kSizes), [](const auto& info) {
  return std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
});

// --- JPEG variants -------------------------------------------------------

TEST(Jpeg, ProgressiveAndBaselineDecodeAlike) {
  TempDir dir;
  const DibBuffer pic = TestPicture(123, 77, 3);
  const Bytes rgb = RgbRows(pic);
  LibjpegEncode(dir.File("p.jpg"), 123, 77, JCS_RGB, 3, rgb, 90, true);
  LibjpegEncode(dir.File("b.jpg"), 123, 77, JCS_RGB, 3, rgb, 90, false);
  ASSERT_TRUE(SaveWith(dir.File("w.jpg"),
                       [&](std::FILE* fp) { return WriteJpeg(fp, pic.data(), 90, true) == 1; }));
  const DibBuffer progressive = LoadJpeg(dir.File("p.jpg"));
  const DibBuffer baseline = LoadJpeg(dir.File("b.jpg"));
  ExpectSamePixels(progressive, baseline);
  ExpectSamePixels(LoadJpeg(dir.File("w.jpg")), baseline);
  ExpectSamePixels(baseline, pic, 16);
  // The system's own files are baseline: the frame marker is SOF0.
  ASSERT_TRUE(SaveWith(dir.File("q.jpg"),
                       [&](std::FILE* fp) { return WriteJpeg(fp, pic.data(), 100, false) == 1; }));
  const Bytes file = ReadAll(dir.File("q.jpg"));
  const uint8_t sof0[] = {0xFF, 0xC0}, sof2[] = {0xFF, 0xC2};
  EXPECT_NE(std::search(file.begin(), file.end(), sof0, sof0 + 2), file.end());
  EXPECT_EQ(std::search(file.begin(), file.end(), sof2, sof2 + 2), file.end());
}

// Decoding into a used buffer gives the bytes of a fresh decode, padding
// included, whether the buffer has the right size or not; a failed decode
// reports false.
TEST(Jpeg, DecodeIntoAUsedBufferMatchesAFreshOne) {
  TempDir dir;
  const DibBuffer pic = TestPicture(123, 77, 3);  // rows padded by 3 bytes
  ASSERT_TRUE(SaveWith(dir.File("a.jpg"),
                       [&](std::FILE* fp) { return WriteJpeg(fp, pic.data(), 90, false) == 1; }));
  const DibBuffer fresh = LoadJpeg(dir.File("a.jpg"));
  ASSERT_FALSE(fresh.empty());
  for (size_t size : {fresh.size(), size_t{100}, fresh.size() + 4000}) {
    DibBuffer used(size, 0xEE);
    EXPECT_TRUE(LoadWith(dir.File("a.jpg"), [&](std::FILE* fp) { return ReadJpegInto(fp, used); }));
    EXPECT_EQ(used, fresh) << size;
  }
  WriteAll(dir.File("bad.jpg"), Bytes{0xFF, 0xD8, 0xFF, 0xD9});
  DibBuffer used(fresh);
  EXPECT_FALSE(
      LoadWith(dir.File("bad.jpg"), [&](std::FILE* fp) { return ReadJpegInto(fp, used); }));
}

TEST(Jpeg, GrayscaleBecomesGrey24Bit) {
  TempDir dir;
  const int w = 37, h = 21;
  Bytes grey(static_cast<size_t>(w * h));
  for (int i = 0; i < w * h; ++i) grey[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7);
  LibjpegEncode(dir.File("g.jpg"), w, h, JCS_GRAYSCALE, 1, grey, 95, false);
  const DibBuffer dib = LoadJpeg(dir.File("g.jpg"));
  ASSERT_FALSE(dib.empty());
  ASSERT_EQ(DibHeader(dib.data()).bitCount, 24);
  const Decoded ref = LibjpegDecode(dir.File("g.jpg"));
  ASSERT_EQ(ref.components, 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t v = ref.samples[static_cast<size_t>(y * w + x)];
      const uint8_t* p = Px(dib, x, y);
      ASSERT_TRUE(p[0] == v && p[1] == v && p[2] == v) << x << ", " << y;
    }
}

TEST(Jpeg, CmykBecomesRgb) {
  // Adobe-style inverted CMYK: 255 means no ink.
  TempDir dir;
  const int w = 16, h = 16;
  Bytes cmyk;
  for (int i = 0; i < w * h; ++i) cmyk.insert(cmyk.end(), {255, 55, 255, 200});
  LibjpegEncode(dir.File("c.jpg"), w, h, JCS_CMYK, 4, cmyk, 100, false);
  const DibBuffer dib = LoadJpeg(dir.File("c.jpg"));
  ASSERT_FALSE(dib.empty());
  const uint8_t* p = Px(dib, 8, 8);
  EXPECT_NEAR(p[2], 200, 3);  // red = C x K / 255
  EXPECT_NEAR(p[1], 43, 3);
  EXPECT_NEAR(p[0], 200, 3);
}

TEST(Jpeg, WriteErrorIsReportedNotFatal) {
  // A stream open only for reading cannot take the data.
  TempDir dir;
  WriteAll(dir.File("r.jpg"), Bytes(10, 0));
  const DibBuffer pic = TestPicture(64, 64);
  std::FILE* fp = std::fopen(dir.File("r.jpg").c_str(), "rb");
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(WriteJpeg(fp, pic.data(), 100, false), 0);
  std::fclose(fp);
}

// --- PNG variants --------------------------------------------------------

struct PngSpec {
  int w, h, bitDepth, colorType;
  Bytes rows;  // top-down, packed as PNG stores them (16-bit big-endian)
  std::vector<png_color> palette;
  double gamma = 0;  // written as gAMA when not 0
  bool interlace = false;
};

void WriteTestPng(const std::string& path, const PngSpec& s) {
  std::FILE* fp = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, fp);
  png_set_IHDR(png, info, static_cast<png_uint_32>(s.w), static_cast<png_uint_32>(s.h), s.bitDepth,
               s.colorType, s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!s.palette.empty())
    png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
  if (s.gamma != 0) png_set_gAMA(png, info, s.gamma);
  png_write_info(png, info);
  const size_t rowBytes = s.rows.size() / static_cast<size_t>(s.h);
  std::vector<png_bytep> rows;
  for (int y = 0; y < s.h; ++y)
    rows.push_back(const_cast<uint8_t*>(s.rows.data()) + static_cast<size_t>(y) * rowBytes);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(fp);
}

// Expected B, G, R of a pixel.
using Bgr = std::array<uint8_t, 3>;
void ExpectPixels(const DibBuffer& dib, int w, int h, const std::function<Bgr(int, int)>& want) {
  ASSERT_FALSE(dib.empty());
  const DibBuffer rgb24 = ToRgb24(dib);
  ASSERT_FALSE(rgb24.empty());
  ASSERT_EQ(DibHeader(rgb24.data()).width, w);
  ASSERT_EQ(DibHeader(rgb24.data()).height, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = Px(rgb24, x, y);
      const Bgr e = want(x, y);
      ASSERT_TRUE(p[0] == e[0] && p[1] == e[1] && p[2] == e[2])
          << "(" << x << ", " << y << ") got " << int{p[0]} << " " << int{p[1]} << " " << int{p[2]}
          << " want " << int{e[0]} << " " << int{e[1]} << " " << int{e[2]};
    }
}

uint8_t OverBlack(int x, int a) {
  if (a == 255) return static_cast<uint8_t>(x);
  if (a == 0) return 0;
  const unsigned v = static_cast<unsigned>(x * a + 128) & 0xFFFF;
  return static_cast<uint8_t>((v + (v >> 8)) >> 8);
}

TEST(Png, SixteenBitKeepsTheHighByte) {
  TempDir dir;
  PngSpec s{5, 3, 16, PNG_COLOR_TYPE_RGB, {}, {}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      for (int c = 0; c < 3; ++c)
        s.rows.insert(s.rows.end(),
                      {static_cast<uint8_t>(x * 50 + c), static_cast<uint8_t>(y * 90 + 0x7F)});
  WriteTestPng(dir.File("a.png"), s);
  const DibBuffer dib = LoadPng(dir.File("a.png"));
  ExpectPixels(dib, 5, 3, [](int x, int) {
    return Bgr{static_cast<uint8_t>(x * 50 + 2), static_cast<uint8_t>(x * 50 + 1),
               static_cast<uint8_t>(x * 50)};
  });
}

TEST(Png, AlphaIsCompositedOverBlack) {
  TempDir dir;
  const int alphas[] = {255, 128, 0, 1, 254, 64};
  PngSpec s{6, 2, 8, PNG_COLOR_TYPE_RGB_ALPHA, {}, {}};
  for (int y = 0; y < 2; ++y)
    for (int a : alphas)
      s.rows.insert(s.rows.end(),
                    {200, static_cast<uint8_t>(100 + y * 55), 255, static_cast<uint8_t>(a)});
  WriteTestPng(dir.File("a.png"), s);
  const DibBuffer dib = LoadPng(dir.File("a.png"));
  ASSERT_EQ(DibHeader(dib.data()).bitCount, 24);
  ExpectPixels(dib, 6, 2, [&](int x, int y) {
    const int a = alphas[x];
    return Bgr{OverBlack(255, a), OverBlack(100 + y * 55, a), OverBlack(200, a)};
  });
  // Half transparent is darkened to about half, fully transparent is black.
  EXPECT_EQ(Px(ToRgb24(dib), 1, 0)[2], 100);
  EXPECT_EQ(Px(ToRgb24(dib), 2, 0)[2], 0);
}

TEST(Png, GreyAndGreyAlphaBecomeColour) {
  TempDir dir;
  PngSpec grey{4, 2, 8, PNG_COLOR_TYPE_GRAY, {0, 60, 120, 255, 1, 2, 3, 4}, {}};
  WriteTestPng(dir.File("g.png"), grey);
  ExpectPixels(LoadPng(dir.File("g.png")), 4, 2, [&](int x, int y) {
    const uint8_t v = grey.rows[static_cast<size_t>(y * 4 + x)];
    return Bgr{v, v, v};
  });
  PngSpec bits{9, 1, 1, PNG_COLOR_TYPE_GRAY, {0xA5, 0x80}, {}};
  WriteTestPng(dir.File("b.png"), bits);
  ExpectPixels(LoadPng(dir.File("b.png")), 9, 1, [](int x, int) {
    const uint8_t v = (x == 0 || x == 2 || x == 5 || x == 7 || x == 8) ? 255 : 0;
    return Bgr{v, v, v};
  });
  PngSpec ga{3, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, {200, 255, 200, 128, 200, 0}, {}};
  WriteTestPng(dir.File("ga.png"), ga);
  ExpectPixels(LoadPng(dir.File("ga.png")), 3, 1, [](int x, int) {
    const uint8_t v = OverBlack(200, x == 0 ? 255 : x == 1 ? 128 : 0);
    return Bgr{v, v, v};
  });
}

TEST(Png, PaletteStaysIndexedWithItsColourTable) {
  TempDir dir;
  const std::vector<png_color> pal = {
      {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}, {200, 100, 50}};
  for (int depth : {1, 2, 4, 8}) {
    SCOPED_TRACE(depth);
    const int w = 11, h = 3, n = std::min(5, 1 << depth);
    std::vector<int> index;
    for (int i = 0; i < w * h; ++i) index.push_back((i * 3 + i / w) % n);
    PngSpec s{w, h, depth, PNG_COLOR_TYPE_PALETTE, {}, {pal.begin(), pal.begin() + n}};
    const int perByte = 8 / depth, rowBytes = (w + perByte - 1) / perByte;
    s.rows.assign(static_cast<size_t>(rowBytes * h), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        s.rows[static_cast<size_t>(y * rowBytes + x / perByte)] |= static_cast<uint8_t>(
            index[static_cast<size_t>(y * w + x)] << (8 - depth * (x % perByte + 1)));
    WriteTestPng(dir.File("p.png"), s);
    const DibBuffer dib = LoadPng(dir.File("p.png"));
    ASSERT_FALSE(dib.empty());
    const auto& hd = DibHeader(dib.data());
    EXPECT_EQ(hd.bitCount, depth);
    EXPECT_EQ(hd.clrUsed, static_cast<uint32_t>(n));
    const uint64_t stride = DibStride(w, static_cast<uint32_t>(depth));
    EXPECT_EQ(hd.sizeImage, stride * h);
    ASSERT_EQ(dib.size(), 40 + 4u * static_cast<unsigned>(n) + stride * h);
    for (int i = 0; i < n; ++i) {
      const uint8_t* e = dib.data() + 40 + 4 * i;
      EXPECT_TRUE(e[0] == pal[static_cast<size_t>(i)].blue &&
                  e[1] == pal[static_cast<size_t>(i)].green &&
                  e[2] == pal[static_cast<size_t>(i)].red && e[3] == 0);
    }
    // The top PNG row is the last DIB row.
    EXPECT_EQ(0, std::memcmp(dib.data() + 40 + 4 * n + (h - 1) * stride, s.rows.data(),
                             static_cast<size_t>(rowBytes)));
    ExpectPixels(dib, w, h, [&](int x, int y) {
      const png_color c = pal[static_cast<size_t>(index[static_cast<size_t>(y * w + x)])];
      return Bgr{c.blue, c.green, c.red};
    });
  }
}

TEST(Png, GammaChunkIsCorrectedToScreenGamma) {
  TempDir dir;
  PngSpec s{4, 1, 8, PNG_COLOR_TYPE_RGB, {0, 0, 0, 64, 64, 64, 128, 128, 128, 255, 255, 255}, {}};
  WriteTestPng(dir.File("plain.png"), s);
  ExpectPixels(LoadPng(dir.File("plain.png")), 4, 1, [&](int x, int) {
    const uint8_t v = s.rows[static_cast<size_t>(3 * x)];
    return Bgr{v, v, v};
  });
  s.gamma = 1.0;  // linear data: shown with exponent 1 / 2.2
  WriteTestPng(dir.File("linear.png"), s);
  const DibBuffer dib = ToRgb24(LoadPng(dir.File("linear.png")));
  ASSERT_FALSE(dib.empty());
  for (int x = 0; x < 4; ++x) {
    const double in = s.rows[static_cast<size_t>(3 * x)] / 255.0;
    EXPECT_NEAR(Px(dib, x, 0)[1], 255 * std::pow(in, 1 / 2.2), 1.0) << x;
  }
  EXPECT_GT(Px(dib, 2, 0)[1], 180);
}

// A palette picture with a gamma value gets one colouring however it was
// saved: its palette is corrected as the other colour types' pixels are.
TEST(Png, PaletteGammaIsCorrectedInterlacedOrNot) {
  TempDir dir;
  const std::vector<png_color> pal = {{0, 0, 0}, {64, 128, 200}, {255, 255, 255}, {10, 20, 30}};
  PngSpec s{5, 3, 8, PNG_COLOR_TYPE_PALETTE, {}, pal};
  for (int i = 0; i < 15; ++i) s.rows.push_back(static_cast<uint8_t>(i % 4));
  s.gamma = 1.0;  // linear data: shown with exponent 1 / 2.2
  WriteTestPng(dir.File("plain.png"), s);
  s.interlace = true;
  WriteTestPng(dir.File("interlaced.png"), s);
  const DibBuffer plain = LoadPng(dir.File("plain.png"));
  const DibBuffer interlaced = LoadPng(dir.File("interlaced.png"));
  ASSERT_FALSE(plain.empty());
  ASSERT_FALSE(interlaced.empty());
  EXPECT_EQ(plain, interlaced);
  ASSERT_EQ(DibHeader(plain.data()).clrUsed, 4u);
  for (size_t i = 0; i < pal.size(); ++i) {
    const uint8_t* e = plain.data() + 40 + 4 * i;
    EXPECT_NEAR(e[0], 255 * std::pow(pal[i].blue / 255.0, 1 / 2.2), 1.0) << i;
    EXPECT_NEAR(e[1], 255 * std::pow(pal[i].green / 255.0, 1 / 2.2), 1.0) << i;
    EXPECT_NEAR(e[2], 255 * std::pow(pal[i].red / 255.0, 1 / 2.2), 1.0) << i;
  }
}

TEST(Png, InterlacedReadsLikePlain) {
  TempDir dir;
  const DibBuffer pic = NoisePicture(13, 11, 5);
  PngSpec s{13, 11, 8, PNG_COLOR_TYPE_RGB, RgbRows(pic), {}};
  s.interlace = true;
  WriteTestPng(dir.File("i.png"), s);
  ExpectSamePixels(LoadPng(dir.File("i.png")), pic);
}

// --- The PNG writer's chunks ---------------------------------------------

struct Chunk {
  std::string type;
  Bytes data;
};
std::vector<Chunk> Chunks(const Bytes& png) {
  std::vector<Chunk> out;
  size_t pos = 8;
  while (pos + 12 <= png.size()) {
    const uint32_t len = uint32_t{png[pos]} << 24 | uint32_t{png[pos + 1]} << 16 |
                         uint32_t{png[pos + 2]} << 8 | png[pos + 3];
    out.push_back({std::string(png.begin() + static_cast<long>(pos) + 4,
                               png.begin() + static_cast<long>(pos) + 8),
                   Bytes(png.begin() + static_cast<long>(pos) + 8,
                         png.begin() + static_cast<long>(pos + 8 + len))});
    pos += 12 + len;
  }
  return out;
}

TEST(Png, WriterChunks) {
  TempDir dir;
  const DibBuffer pic = TestPicture(33, 7);
  const std::time_t before = std::time(nullptr);
  ASSERT_TRUE(SaveWith(dir.File("w.png"), [&](std::FILE* fp) { return WritePng(fp, pic.data()); }));
  const Bytes file = ReadAll(dir.File("w.png"));
  const std::vector<Chunk> chunks = Chunks(file);
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(chunks.front().type, "IHDR");
  EXPECT_EQ(chunks.front().data[8], 8) << "bit depth";
  EXPECT_EQ(chunks.front().data[9], 2) << "RGB";
  EXPECT_EQ(chunks.front().data[12], 0) << "not interlaced";
  EXPECT_EQ(chunks.back().type, "IEND");

  std::vector<std::pair<std::string, std::string>> texts;
  const Chunk* sbit = nullptr;
  const Chunk* time = nullptr;
  for (const Chunk& c : chunks) {
    if (c.type == "sBIT") sbit = &c;
    if (c.type == "tIME") time = &c;
    if (c.type == "tEXt") {
      const auto nul = std::find(c.data.begin(), c.data.end(), 0);
      texts.emplace_back(std::string(c.data.begin(), nul), std::string(nul + 1, c.data.end()));
    }
    EXPECT_NE(c.type, "zTXt");
    EXPECT_NE(c.type, "iTXt");
  }
  ASSERT_NE(sbit, nullptr);
  EXPECT_EQ(sbit->data, (Bytes{8, 8, 8}));
  ASSERT_NE(time, nullptr);
  ASSERT_EQ(time->data.size(), 7u);
  std::tm utc{};
  gmtime_r(&before, &utc);
  EXPECT_NEAR((time->data[0] << 8 | time->data[1]), utc.tm_year + 1900, 1);

  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[0], (std::pair<std::string, std::string>{"Title", ""}));
  EXPECT_EQ(texts[1], (std::pair<std::string, std::string>{"Author", ""}));
  EXPECT_EQ(texts[2], (std::pair<std::string, std::string>{"Description", ""}));
  EXPECT_EQ(texts[3].first, "Creation Time");
  // RFC 1123 form of the tIME value, e.g. "5 Mar 2024 09:07:03 +0000".
  png_time t{};
  t.year = static_cast<png_uint_16>(time->data[0] << 8 | time->data[1]);
  t.month = time->data[2], t.day = time->data[3], t.hour = time->data[4], t.minute = time->data[5],
  t.second = time->data[6];
  char expect[29];
  ASSERT_TRUE(png_convert_to_rfc1123_buffer(expect, &t));
  EXPECT_EQ(texts[3].second, expect);
  EXPECT_EQ(texts[4], (std::pair<std::string, std::string>{"Software", "Framelet.exe"}));
}

// WritePng's own encoder against libpng with its default settings: files at
// most 10 per cent larger, for a photograph-like picture (noise on
// gradients) and for a smooth drawn one (where zlib takes over).
TEST(Png, FilesStayCloseToLibpngDefaultSize) {
  TempDir dir;
  DibBuffer photo = TestPicture(400, 300, 9);
  uint32_t seed = 5;
  for (size_t i = 40; i < photo.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    photo[i] =
        static_cast<uint8_t>(std::clamp(photo[i] + static_cast<int>(seed >> 29) - 4, 0, 255));
  }
  for (const DibBuffer& pic : {photo, TestPicture(400, 300, 9)}) {
    ASSERT_TRUE(SaveWith(dir.File("d.png"),
                         [&](std::FILE* fp) { return WritePngWith(fp, pic.data(), nullptr); }));
    ASSERT_TRUE(
        SaveWith(dir.File("c.png"), [&](std::FILE* fp) { return WritePng(fp, pic.data()); }));
    const double ratio = static_cast<double>(ReadAll(dir.File("c.png")).size()) /
                         static_cast<double>(ReadAll(dir.File("d.png")).size());
    EXPECT_LE(ratio, 1.10);
    ExpectSamePixels(LoadPng(dir.File("c.png")), pic);
  }
}

// The concatenated IDAT data of a PNG file.
Bytes IdatOf(const Bytes& png) {
  Bytes idat;
  for (const Chunk& c : Chunks(png))
    if (c.type == "IDAT") idat.insert(idat.end(), c.data.begin(), c.data.end());
  return idat;
}

// The pictures WritePng meets, each written and read back with libpng to the
// same pixels. Their pixel data is never larger than the earlier rule made it
// from the same filtered rows (the fast encoder, or zlib's level 6 when the
// fast encoder shrank them more than three times and zlib did better); drawn
// and turned frames are never larger than zlib's level 6 makes them.
TEST(Png, FilesAreNoLargerThanTheEarlierRuleMadeThem) {
  TempDir dir;
  DibBuffer photo = TestPicture(800, 600, 3);
  uint32_t seed = 7;
  for (size_t i = 40; i < photo.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    photo[i] =
        static_cast<uint8_t>(std::clamp(photo[i] + static_cast<int>(seed >> 28) - 8, 0, 255));
  }
  // Flat areas of a few colours, as a drawing or a picture of a palette has.
  DibBuffer fewColours = MakeDib24(640, 480);
  const uint8_t colours[6][3] = {{0, 0, 0},     {255, 255, 255}, {200, 30, 30},
                                 {30, 200, 30}, {20, 20, 180},   {128, 128, 128}};
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      std::memcpy(fewColours.data() + 40 + static_cast<size_t>(y) * Stride24(640) + 3 * size_t(x),
                  colours[(x / 37 * 7 + y / 23 * 3 + (x * x + y * y) / 5000) % 6], 3);
  DibBuffer flat = MakeDib24(700, 500);
  for (size_t i = 40; i < flat.size(); ++i) flat[i] = i % 3 ? 90 : 30;
  // A demo frame as a JPEG data set holds it: with the codec's noise.
  const DibBuffer viaJpeg = [&] {
    const DibBuffer view = RenderDemoView(800, 600, 45, 130, true);
    EXPECT_TRUE(SaveWith(dir.File("v.jpg"), [&](std::FILE* fp) {
      return WriteJpeg(fp, view.data(), 90, false) == 1;
    }));
    return LoadJpeg(dir.File("v.jpg"));
  }();
  struct Case {
    const char* name;
    DibBuffer picture;
    bool drawn;
  };
  const std::vector<Case> cases = {
      {"photograph", photo, false},
      {"noise", NoisePicture(300, 200, 4), false},
      {"turned demo view, black corners", RenderDemoView(400, 300, 25, 40, true), true},
      {"upright demo view", RenderDemoView(400, 300, 35, 120, false), true},
      {"turned demo view, large", RenderDemoView(900, 700, 55, 200, true), true},
      {"demo view through JPEG", viaJpeg, true},
      {"smooth gradient", TestPicture(400, 300, 9), false},
      {"smooth gradient, large", TestPicture(1000, 800, 2), false},
      {"few colours", fewColours, false},
      {"flat", flat, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(
        SaveWith(dir.File("c.png"), [&](std::FILE* fp) { return WritePng(fp, c.picture.data()); }));
    ExpectSamePixels(LoadPng(dir.File("c.png")), c.picture);
    const Bytes idat = IdatOf(ReadAll(dir.File("c.png")));
    // The filtered rows, and what the earlier rule made of them.
    const auto& h = DibHeader(c.picture.data());
    Bytes rows((1 + 3 * static_cast<size_t>(h.width)) * static_cast<size_t>(h.height));
    uLongf rowsSize = rows.size();
    ASSERT_EQ(uncompress(rows.data(), &rowsSize, idat.data(), idat.size()), Z_OK);
    ASSERT_EQ(rowsSize, rows.size());
    const size_t fast = DeflateLiteralsAndRuns(rows.data(), rows.size()).size();
    uLongf zlib6 = compressBound(static_cast<uLong>(rows.size()));
    Bytes z(zlib6);
    ASSERT_EQ(compress2(z.data(), &zlib6, rows.data(), static_cast<uLong>(rows.size()), 6), Z_OK);
    const size_t earlier = fast * 3 < rows.size() ? std::min<size_t>(fast, zlib6) : fast;
    EXPECT_LE(idat.size(), earlier) << "fast " << fast << ", zlib 6 " << zlib6;
    if (c.drawn) {
      EXPECT_LE(idat.size(), zlib6);
    }
  }
}

// The encoders' streams inflate back to their input, also when written into
// a buffer that held an earlier stream: empty and tiny input,
// runs (also across block boundaries), incompressible bytes over several
// blocks, and a frequency spread that needs codes longer than 15 bits before
// they are limited.
TEST(PngDeflate, StreamsInflateToTheirInput) {
  std::vector<std::pair<const char*, Bytes>> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"one byte", {42}});
  cases.push_back({"zeros", Bytes(1 << 20, 0)});
  Bytes random(300000);
  uint32_t seed = 1;
  for (uint8_t& b : random) b = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  cases.push_back({"random", random});
  Bytes runs;
  for (int i = 0; runs.size() < 400000; ++i)
    runs.insert(runs.end(), static_cast<size_t>(i % 300 + 1), static_cast<uint8_t>(i));
  cases.push_back({"runs", runs});
  Bytes skewed;
  uint64_t a = 1, b = 1;
  for (int sym = 0; sym < 24; ++sym, std::swap(a, b), b += a)
    skewed.insert(skewed.end(), a, static_cast<uint8_t>(sym * 7));
  for (size_t i = skewed.size(); i > 1; --i) {
    seed = seed * 1664525u + 1013904223u;
    std::swap(skewed[i - 1], skewed[seed % i]);
  }
  cases.push_back({"skewed", skewed});
  // The forms that fill a buffer get one that held the previous case.
  Bytes reusedFast, reusedMatched;
  for (const auto& [name, input] : cases) {
    SCOPED_TRACE(name);
    DeflateLiteralsAndRuns(input.data(), input.size(), reusedFast);
    ASSERT_TRUE(DeflateMatched(input.data(), input.size(), 7, reusedMatched));
    for (const Bytes& z :
         {DeflateLiteralsAndRuns(input.data(), input.size()),
          DeflateMatched(input.data(), input.size(), 2), reusedFast, reusedMatched}) {
      Bytes back(input.size() + 1);
      uLongf size = back.size();
      ASSERT_EQ(uncompress(back.data(), &size, z.data(), z.size()), Z_OK);
      back.resize(size);
      EXPECT_TRUE(back == input);
    }
  }
}

// --- Malformed files -----------------------------------------------------

void PutBe32(Bytes& b, uint32_t v) {
  b.insert(b.end(), {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                     static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
}
void PutChunk(Bytes& b, const std::string& type, const Bytes& data) {
  PutBe32(b, static_cast<uint32_t>(data.size()));
  Bytes body(type.begin(), type.end());
  body.insert(body.end(), data.begin(), data.end());
  b.insert(b.end(), body.begin(), body.end());
  PutBe32(b, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// A transparency chunk is not applied: palette pictures keep their colour
// table, colour pictures their colours.
TEST(Png, TransparencyChunkIsIgnored) {
  TempDir dir;
  for (int colorType : {PNG_COLOR_TYPE_PALETTE, PNG_COLOR_TYPE_RGB}) {
    SCOPED_TRACE(colorType);
    const bool palette = colorType == PNG_COLOR_TYPE_PALETTE;
    PngSpec s{4, 2, 8, colorType, {}, {{9, 8, 7}, {200, 100, 50}}};
    if (!palette) s.palette.clear();
    for (int i = 0; i < 8; ++i) {
      if (palette)
        s.rows.push_back(static_cast<uint8_t>(i % 2));
      else
        s.rows.insert(s.rows.end(), {static_cast<uint8_t>(i * 30), 100, 50});
    }
    WriteTestPng(dir.File("plain.png"), s);
    const DibBuffer plain = LoadPng(dir.File("plain.png"));
    ASSERT_FALSE(plain.empty());
    // The same file with a tRNS chunk before its pixel data.
    Bytes file = ReadAll(dir.File("plain.png"));
    const std::vector<Chunk> chunks = Chunks(file);
    Bytes withTrns(file.begin(), file.begin() + 8);
    for (const Chunk& c : chunks) {
      if (c.type == "IDAT" && withTrns.size() == 8 + 25 + (palette ? 18 : 0)) {
        const Bytes trns = palette ? Bytes{0, 128} : Bytes{0, 0, 0, 100, 0, 50};
        PutChunk(withTrns, "tRNS", trns);
      }
      PutChunk(withTrns, c.type, c.data);
    }
    WriteAll(dir.File("trns.png"), withTrns);
    ASSERT_NE(Chunks(ReadAll(dir.File("trns.png")))[palette ? 2 : 1].type, "IDAT");
    EXPECT_EQ(LoadPng(dir.File("trns.png")), plain);
  }
}

// Pictures whose pixel data spans many chunks and read pieces decode to the
// same pixels: 8-bit colour, 16-bit colour with alpha interlaced, grey.
TEST(Png, LargePicturesReadWhole) {
  TempDir dir;
  const int w = 700, h = 500;
  uint32_t seed = 3;
  auto next = [&] { return static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24); };
  struct Case {
    const char* name;
    int depth, colorType;
    bool interlace;
  };
  for (const Case& c : {Case{"rgb", 8, PNG_COLOR_TYPE_RGB, false},
                        Case{"rgba16 interlaced", 16, PNG_COLOR_TYPE_RGB_ALPHA, true},
                        Case{"grey interlaced", 8, PNG_COLOR_TYPE_GRAY, true}}) {
    SCOPED_TRACE(c.name);
    const int channels = c.colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                         : c.colorType == PNG_COLOR_TYPE_RGB     ? 3
                                                                 : 1;
    const int sampleBytes = c.depth / 8;
    PngSpec s{w, h, c.depth, c.colorType, {}, {}};
    s.interlace = c.interlace;
    for (int i = 0; i < w * h * channels * sampleBytes; ++i) s.rows.push_back(next());
    WriteTestPng(dir.File("l.png"), s);
    ASSERT_GT(ReadAll(dir.File("l.png")).size(), size_t{1} << 18);
    auto sample = [&](int x, int y, int ch) {
      return s.rows[static_cast<size_t>(((y * w + x) * channels + ch) * sampleBytes)];
    };
    ExpectPixels(LoadPng(dir.File("l.png")), w, h, [&](int x, int y) {
      if (channels == 1) return Bgr{sample(x, y, 0), sample(x, y, 0), sample(x, y, 0)};
      const int a = channels == 4 ? sample(x, y, 3) : 255;
      return Bgr{OverBlack(sample(x, y, 2), a), OverBlack(sample(x, y, 1), a),
                 OverBlack(sample(x, y, 0), a)};
    });
  }
}

// A PNG whose header declares the given size, with a little pixel data.
Bytes PngDeclaring(uint32_t w, uint32_t h, uint8_t colorType) {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  PutBe32(ihdr, w);
  PutBe32(ihdr, h);
  ihdr.insert(ihdr.end(), {8, colorType, 0, 0, 0});
  PutChunk(b, "IHDR", ihdr);
  Bytes raw(4096, 0);
  Bytes z(compressBound(raw.size()));
  uLongf zlen = z.size();
  compress(z.data(), &zlen, raw.data(), raw.size());
  z.resize(zlen);
  PutChunk(b, "IDAT", z);
  PutChunk(b, "IEND", {});
  return b;
}

// A complete 1-bit palette PNG of w x h black pixels.
Bytes OneBitPalettePng(uint32_t w, uint32_t h) {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  PutBe32(ihdr, w);
  PutBe32(ihdr, h);
  ihdr.insert(ihdr.end(), {1, 3, 0, 0, 0});
  PutChunk(b, "IHDR", ihdr);
  PutChunk(b, "PLTE", {0, 0, 0, 255, 255, 255});
  Bytes raw((1 + (w + 7) / 8) * size_t{h}, 0);
  Bytes z(compressBound(raw.size()));
  uLongf zlen = z.size();
  compress2(z.data(), &zlen, raw.data(), raw.size(), 9);
  z.resize(zlen);
  PutChunk(b, "IDAT", z);
  PutChunk(b, "IEND", {});
  return b;
}

// A JPEG whose frame header declares w x h, with the header of its first
// scan but no scan data (the markers of a real small file, resized).
Bytes JpegDeclaring(uint16_t w, uint16_t h, bool progressive) {
  TempDir dir;
  const DibBuffer pic = TestPicture(16, 16);
  LibjpegEncode(dir.File("s.jpg"), 16, 16, JCS_RGB, 3, RgbRows(pic), 90, progressive);
  Bytes b = ReadAll(dir.File("s.jpg"));
  for (size_t i = 2; i + 9 < b.size(); ++i) {
    if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2)) {
      b[i + 5] = static_cast<uint8_t>(h >> 8), b[i + 6] = static_cast<uint8_t>(h);
      b[i + 7] = static_cast<uint8_t>(w >> 8), b[i + 8] = static_cast<uint8_t>(w);
    }
    if (b[i] == 0xFF && b[i + 1] == 0xDA) {
      // Keep the scan header, drop its data and all later scans.
      b.resize(i + 2 + (size_t{b[i + 2]} << 8 | b[i + 3]));
      b.insert(b.end(), {0xFF, 0xD9});
      break;
    }
  }
  return b;
}

// A 24-bit BMP with the given header fields and pixelBytes bytes of pixels.
Bytes BmpDeclaring(int32_t w, int32_t h, size_t pixelBytes) {
  Bytes b(54 + pixelBytes, 0x55);
  BitmapFileHeader fh{0x4D42, 0, 0, 0, 54};
  BitmapInfoHeader ih{40, w, h, 1, 24, 0, 0, 0, 0, 0, 0};
  std::memcpy(b.data(), &fh, 14);
  std::memcpy(b.data() + 14, &ih, 40);
  return b;
}

Bytes Truncated(Bytes b, double share) {
  b.resize(static_cast<size_t>(static_cast<double>(b.size()) * share));
  return b;
}

enum class Reader { Bmp, Jpeg, Png };
struct BadFile {
  const char* name;
  Reader reader;
  std::function<Bytes()> make;
};

Bytes ValidFile(Reader r, bool progressive = false) {
  TempDir dir;
  const std::string path = dir.File("v");
  const DibBuffer pic = NoisePicture(64, 64, 3);
  if (r == Reader::Bmp) SaveWith(path, [&](std::FILE* fp) { return WriteBmp(fp, pic.data()); });
  if (r == Reader::Png) SaveWith(path, [&](std::FILE* fp) { return WritePng(fp, pic.data()); });
  if (r == Reader::Jpeg)
    SaveWith(path, [&](std::FILE* fp) { return WriteJpeg(fp, pic.data(), 90, progressive) == 1; });
  return ReadAll(path);
}

const Bytes kText = [] {
  const std::string s = "This is not a picture, just some text in a file.\n";
  Bytes b;
  for (int i = 0; i < 20; ++i) b.insert(b.end(), s.begin(), s.end());
  return b;
}();

const BadFile kBadFiles[] = {
    {"TextAsBmp", Reader::Bmp, [] { return kText; }},
    {"TextAsJpeg", Reader::Jpeg, [] { return kText; }},
    {"TextAsPng", Reader::Png, [] { return kText; }},
    {"EmptyBmp", Reader::Bmp, [] { return Bytes{}; }},
    {"EmptyJpeg", Reader::Jpeg, [] { return Bytes{}; }},
    {"EmptyPng", Reader::Png, [] { return Bytes{}; }},
    {"PngAsJpeg", Reader::Jpeg, [] { return ValidFile(Reader::Png); }},
    {"JpegAsPng", Reader::Png, [] { return ValidFile(Reader::Jpeg); }},
    {"TruncatedBmp", Reader::Bmp, [] { return Truncated(ValidFile(Reader::Bmp), 0.6); }},
    {"TruncatedJpeg", Reader::Jpeg, [] { return Truncated(ValidFile(Reader::Jpeg), 0.6); }},
    {"TruncatedProgressiveJpeg", Reader::Jpeg,
     [] { return Truncated(ValidFile(Reader::Jpeg, true), 0.6); }},
    {"TruncatedPng", Reader::Png, [] { return Truncated(ValidFile(Reader::Png), 0.6); }},
    {"HugePng", Reader::Png, [] { return PngDeclaring(0x7FFFFFFF, 0x7FFFFFFF, 2); }},
    {"WidePng", Reader::Png, [] { return PngDeclaring(60000, 60000, 6); }},
    {"ShortPngWithinLimits", Reader::Png, [] { return PngDeclaring(9000, 9000, 2); }},
    {"HugeProgressiveJpegNoScans", Reader::Jpeg, [] { return JpegDeclaring(65500, 65500, true); }},
    {"HugeBaselineJpegNoScans", Reader::Jpeg, [] { return JpegDeclaring(65500, 65500, false); }},
    {"HugeBmpWidth", Reader::Bmp, [] { return BmpDeclaring(0x7FFFFFFF, 1, 16); }},
    {"HugeBmpBoth", Reader::Bmp, [] { return BmpDeclaring(0x7FFFFFFF, 0x7FFFFFFF, 16); }},
    // An 11 KB file whose 24-bit frame would take 270 MB.
    {"PalettePngPastTheFrameLimit", Reader::Png, [] { return OneBitPalettePng(10000, 9000); }},
};

class BadFiles : public ::testing::TestWithParam<BadFile> {};

// Each file gives no picture. First in a child process under an
// address-space limit far below what the declared sizes would take, so a
// reader that believes a header and allocates for it fails the test instead
// of taking the machine's memory; then here, so leak checkers see the reader.
TEST_P(BadFiles, GiveNoPicture) {
  TempDir dir;
  const std::string path = dir.File("bad");
  WriteAll(path, GetParam().make());
  const Reader reader = GetParam().reader;
  auto read = [&] {
    if (reader == Reader::Bmp) return LoadBmp(path);
    if (reader == Reader::Jpeg) return LoadJpeg(path);
    return LoadPng(path);
  };
#if !TS_ADDRESS_SANITIZER
  EXPECT_EXIT(
      {
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = rlim_t{1} << 30;
        setrlimit(RLIMIT_AS, &limit);
        _exit(read().empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  if (HasFailure()) return;
#endif
  EXPECT_TRUE(read().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, BadFiles, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// A small PNG whose text chunk declares almost 2 GiB: the reader gives up
// without taking that memory (the library would allocate and fill it before
// its read of the missing bytes fails). Measured in a child without an
// address-space limit, where such an allocation would succeed.
TEST(PngLimits, HugeAncillaryChunkIsRefusedWithBoundedMemory) {
  for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT"}) {
    TempDir dir;
    const std::string path = dir.File("chunk.png");
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    PutBe32(ihdr, 1);
    PutBe32(ihdr, 1);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    PutChunk(b, "IHDR", ihdr);
    PutBe32(b, 0x7FFFFFF0u);
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), {'k', 'e', 'y', 0, 'v', 'a', 'l'});
    WriteAll(path, b);
    EXPECT_EXIT(
        {
          const bool empty = LoadPng(path).empty();
          rusage usage{};
          getrusage(RUSAGE_SELF, &usage);
          _exit(empty && usage.ru_maxrss < 256 * 1024 ? 0 : 1);  // kilobytes
        },
        ::testing::ExitedWithCode(0), "")
        << type;
  }
}

// --- JPEG decoder limits --------------------------------------------------

// A grey progressive scan script of n scans (64 to 127): the DC scan, one
// scan for each AC coefficient, the first n - 64 of them sent in two halves
// (successive approximation).
std::vector<jpeg_scan_info> GreyScans(int n) {
  const int split = n - 64;
  std::vector<jpeg_scan_info> scans;
  scans.push_back({1, {0}, 0, 0, 0, 0});
  for (int k = 1; k < 64; ++k) scans.push_back({1, {0}, k, k, 0, k <= split ? 1 : 0});
  for (int k = 1; k <= split; ++k) scans.push_back({1, {0}, k, k, 1, 0});
  return scans;
}

// Each scan makes the decoder walk the whole picture again, so a file of
// thousands of tiny scans keeps it busy for minutes: past kMaxJpegScans the
// file is refused, up to it the picture is the baseline file's.
TEST(JpegLimits, ProgressiveScansPastTheLimitAreRefused) {
  TempDir dir;
  const int w = 40, h = 24;
  Bytes grey(static_cast<size_t>(w * h));
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i * 13 % 251);
  LibjpegEncode(dir.File("b.jpg"), w, h, JCS_GRAYSCALE, 1, grey, 90, false);
  const DibBuffer baseline = LoadJpeg(dir.File("b.jpg"));
  ASSERT_FALSE(baseline.empty());
  for (const int n : {kMaxJpegScans, kMaxJpegScans + 1}) {
    SCOPED_TRACE(n);
    const auto scans = GreyScans(n);
    ASSERT_EQ(scans.size(), size_t(n));
    LibjpegEncode(dir.File("p.jpg"), w, h, JCS_GRAYSCALE, 1, grey, 90, true, &scans);
    ASSERT_EQ(LibjpegDecode(dir.File("p.jpg")).samples.size(), grey.size());  // a valid file
    const DibBuffer got = LoadJpeg(dir.File("p.jpg"));
    if (n <= kMaxJpegScans)
      ExpectSamePixels(got, baseline);
    else
      EXPECT_TRUE(got.empty());
  }
}

// A progressive file keeps all its coefficients in libjpeg's memory; past the
// memory limit it is refused rather than allocated. A baseline file decodes
// row by row and needs no such buffer.
TEST(JpegLimits, ProgressiveCoefficientsPastTheMemoryLimitAreRefused) {
  TempDir dir;
  const DibBuffer pic = TestPicture(256, 256);
  const Bytes rgb = RgbRows(pic);
  LibjpegEncode(dir.File("p.jpg"), 256, 256, JCS_RGB, 3, rgb, 90, true);
  LibjpegEncode(dir.File("b.jpg"), 256, 256, JCS_RGB, 3, rgb, 90, false);
  // The coefficients alone take 1.5 x 2 bytes a pixel, about 200 KB.
  const JpegLimits small{64 << 10, kMaxJpegScans};
  const JpegLimits product{kMaxJpegMemory, kMaxJpegScans};
  auto read = [&](const char* name, const JpegLimits& limits) {
    DibBuffer dib;
    return LoadWith(dir.File(name),
                    [&](std::FILE* fp) { return ReadJpegIntoWithin(fp, dib, limits); });
  };
  EXPECT_FALSE(read("p.jpg", small));
  EXPECT_TRUE(read("p.jpg", product));
  EXPECT_TRUE(read("b.jpg", small));
}

}  // namespace
