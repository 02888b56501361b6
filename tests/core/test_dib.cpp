// CDib: loading BMP files (24-bit and paletted), writing them back, and
// refusing malformed headers without reading outside the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/imaging/dib.h"
#include "core/imaging/packed_dib.h"
#include "test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

// With no fields set, the spec describes a 4 x 3, 24-bit picture with a 40-byte header and no
// colour table.
struct BmpSpec {
  int32_t width = 4, height = 3;
  uint16_t bitCount = 24;
  uint32_t clrUsed = 0;
  uint32_t compression = 0;
  uint32_t headerSize = 40;
  uint32_t tableEntries = 0;  // colour table entries actually stored
  int64_t offBits = -1;       // -1: right after the table
  int64_t pixelBytes = -1;    // -1: exactly the declared rows
};

// A BMP file built by hand; pixel bytes count up from 1 and table entry i is
// (blue i, green 2i, red 3i, 0).
Bytes MakeBmp(const BmpSpec& s) {
  // The height is negated in 64 bits, so INT32_MIN gives 2147483648 rows instead of overflowing.
  const uint64_t rows = static_cast<uint64_t>(s.height < 0 ? -int64_t{s.height} : s.height);
  // A width of zero or less gives stride 0, so such files carry only the pixelBytes given.
  const uint64_t stride = s.width > 0 ? DibStride(static_cast<uint64_t>(s.width), s.bitCount) : 0;
  const uint64_t pixels = s.pixelBytes >= 0 ? static_cast<uint64_t>(s.pixelBytes) : stride * rows;
  // By default, pixels follow the 54 header bytes and 4 bytes per table entry.
  const uint64_t off = s.offBits >= 0 ? static_cast<uint64_t>(s.offBits) : 54 + 4 * s.tableEntries;
  // The file always has room for both headers and the table, even when the offset points inside
  // them, as in OffsetBelowHeaders with offset 40. Pixels fill the last bytes of the file.
  Bytes b(std::max<uint64_t>(off, 54 + 4 * s.tableEntries) + pixels, 0);
  // 0x4D42 is the two-byte signature stored little-endian. The file-size field stays 0.
  BitmapFileHeader fh{0x4D42, 0, 0, 0, static_cast<uint32_t>(off)};
  BitmapInfoHeader ih{s.headerSize, s.width, s.height, 1, s.bitCount, s.compression, 0, 0, 0,
                      s.clrUsed,    0};
  std::memcpy(b.data(), &fh, 14);
  std::memcpy(b.data() + 14, &ih, 40);
  for (uint32_t i = 0; i < s.tableEntries; ++i) {
    uint8_t* e = b.data() + 54 + 4 * i;
    // Entries are stored blue, green, red, 0. Values wrap at 256, so entry 100 has red 300 mod 256
    // = 44.
    e[0] = static_cast<uint8_t>(i), e[1] = static_cast<uint8_t>(2 * i),
    e[2] = static_cast<uint8_t>(3 * i);
  }
  // Pixel bytes are 1, 2, 3, … wrapping after 255, and end exactly at the end of the file.
  for (uint64_t i = 0; i < pixels; ++i) b[b.size() - pixels + i] = static_cast<uint8_t>(i + 1);
  return b;
}

// Loads bytes through a file; when prefix is given the BMP starts after it.
uint64_t Load(CDib& dib, const Bytes& bmp, const Bytes& prefix = {}) {
  TempDir dir;
  Bytes all = prefix;
  all.insert(all.end(), bmp.begin(), bmp.end());
  WriteAll(dir.File("a.bmp"), all);
  std::FILE* fp = std::fopen(dir.File("a.bmp").c_str(), "rb");
  // Read starts from the stream's current position, so a prefix tests that nothing assumes offset
  // 0.
  std::fseek(fp, static_cast<long>(prefix.size()), SEEK_SET);
  // Read returns the number of bytes it consumed, and 0 when it refuses the file.
  const uint64_t n = dib.Read(fp);
  std::fclose(fp);
  return n;
}

struct BadBmp {
  const char* name;
  std::function<Bytes()> make;
};

Bytes WithByte(Bytes b, size_t at, uint8_t v) {
  b[at] = v;
  return b;
}

// Every entry must make Read return 0, and the same list is reused for ReadPacked24 at the end.
// OffsetBeyondFile sets byte 12, the third byte of the offset field at bytes 10 to 13, adding
// 65536. TruncatedPixels has a 13-pixel row of 39 bytes, padded to 40, but stores only 8 of its 9
// rows.
const BadBmp kBadBmps[] = {
    {"NotBM", [] { return WithByte(MakeBmp({}), 0, 'X'); }},
    {"ShorterThanFileHeader",
     [] {
       // Four bytes: the signature and a fragment of the 14-byte file header.
       return Bytes{'B', 'M', 0, 0};
     }},
    {"OnlyFileHeader",
     [] {
       Bytes b = MakeBmp({});
       // Cutting at 14 bytes keeps the file header but drops the info header entirely.
       b.resize(14);
       return b;
     }},
    {"OffsetBelowHeaders", [] { return MakeBmp({.offBits = 40}); }},
    {"OffsetBeyondFile", [] { return WithByte(MakeBmp({}), 12, 1); }},
    {"CoreHeader", [] { return MakeBmp({.headerSize = 12}); }},
    {"HeaderOfUnknownSize", [] { return MakeBmp({.headerSize = 64, .offBits = 14 + 64}); }},
    {"HeaderBeyondOffset", [] { return MakeBmp({.headerSize = 124}); }},
    {"MasksBeyondOffset", [] { return MakeBmp({.bitCount = 32, .compression = 3}); }},
    {"MasksOnEightBits",
     [] { return MakeBmp({.bitCount = 8, .compression = 3, .tableEntries = 256}); }},
    {"ZeroWidth", [] { return MakeBmp({.width = 0, .pixelBytes = 64}); }},
    {"ZeroHeight", [] { return MakeBmp({.height = 0, .pixelBytes = 64}); }},
    {"NegativeWidth", [] { return MakeBmp({.width = -4, .pixelBytes = 64}); }},
    {"NegativeHeightBeyondRows", [] { return MakeBmp({.height = -300, .pixelBytes = 48}); }},
    {"MostNegativeHeight", [] { return MakeBmp({.height = INT32_MIN, .pixelBytes = 48}); }},
    {"HugeWidth", [] { return MakeBmp({.width = 0x7FFFFFFF, .height = 1, .pixelBytes = 64}); }},
    {"RowsBeyondFile", [] { return MakeBmp({.width = 100, .height = 100, .pixelBytes = 5000}); }},
    {"TruncatedPixels", [] { return MakeBmp({.width = 13, .height = 9, .pixelBytes = 40 * 8}); }},
    {"TableBeyondOffset", [] { return MakeBmp({.bitCount = 8, .tableEntries = 16}); }},
    {"HugeColourCount", [] { return MakeBmp({.bitCount = 8, .clrUsed = 0xFFFFFFFF}); }},
    {"OddBitCount", [] { return MakeBmp({.bitCount = 3}); }},
    {"UnknownCompression", [] { return MakeBmp({.compression = 4}); }},
    // 11 MB of 1-bit rows whose 24-bit frame would take 270 MB.
    {"OneBitPastTheFrameLimit",
     [] { return MakeBmp({.width = 10000, .height = 9000, .bitCount = 1, .tableEntries = 2}); }},
};

class DibBad : public ::testing::TestWithParam<BadBmp> {};

// After a refusal, every accessor must report the empty state rather than a partly loaded picture.
TEST_P(DibBad, ReadLeavesTheObjectEmpty) {
  CDib dib;
  EXPECT_EQ(Load(dib, GetParam().make()), 0u);
  EXPECT_TRUE(dib.IsEmpty());
  EXPECT_EQ(dib.Info(), nullptr);
  EXPECT_EQ(dib.Bits(), nullptr);
  EXPECT_EQ(dib.Width(), 0);
  EXPECT_EQ(dib.Height(), 0);
  EXPECT_EQ(dib.NumColors(), 0);
  EXPECT_TRUE(dib.Palette().empty());
  EXPECT_TRUE(dib.ToPacked24().empty());
}

// Each instantiated test is named after its case.
INSTANTIATE_TEST_SUITE_P(Cases, DibBad, ::testing::ValuesIn(kBadBmps),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Dib, TwentyFourBitFile) {
  const BmpSpec spec{.width = 5, .height = 3};
  const Bytes bmp = MakeBmp(spec);
  CDib dib;
  // A full load consumes every byte, so the return value equals the file size.
  ASSERT_EQ(Load(dib, bmp), bmp.size());
  EXPECT_EQ(dib.Width(), 5);
  EXPECT_EQ(dib.Height(), 3);
  EXPECT_EQ(dib.NumColors(), 0);
  EXPECT_EQ(dib.PaletteSize(), 0);
  EXPECT_TRUE(dib.Palette().empty());
  // Five pixels take 15 bytes, padded to 16, and three rows give 48 = file size - 54.
  ASSERT_EQ(dib.BitsSize(), bmp.size() - 54);
  EXPECT_EQ(0, std::memcmp(dib.Bits(), bmp.data() + 54, dib.BitsSize()));
  EXPECT_EQ(0, std::memcmp(dib.Info(), bmp.data() + 14, 40));
  // ToPacked24 is the header and the rows as they were.
  const DibBuffer packed = dib.ToPacked24();
  // The packed form is the 40-byte header followed by three 16-byte rows.
  ASSERT_EQ(packed.size(), 40 + 16 * 3u);
  for (int row = 0; row < 3; ++row)
    EXPECT_EQ(0, std::memcmp(packed.data() + 40 + 16 * row, bmp.data() + 54 + 16 * row, 15));

  // A second Read replaces the first picture; a failed one empties the object.
  ASSERT_EQ(Load(dib, MakeBmp({.width = 2, .height = 2})), 54u + 16);
  EXPECT_EQ(dib.Width(), 2);
  // Ten zero bytes lack the signature.
  EXPECT_EQ(Load(dib, Bytes(10, 0)), 0u);
  EXPECT_TRUE(dib.IsEmpty());
}

TEST(Dib, ReadsFromTheStreamPositionToTheEnd) {
  const Bytes bmp = MakeBmp({.width = 3, .height = 2});
  CDib dib;
  // The 777-byte prefix is not counted. Only the BMP's own bytes are returned.
  EXPECT_EQ(Load(dib, bmp, Bytes(777, 0xEE)), bmp.size());
  EXPECT_EQ(dib.Width(), 3);
  EXPECT_EQ(0, std::memcmp(dib.Bits(), bmp.data() + 54, dib.BitsSize()));
}

TEST(Dib, EightBitWithoutColourCountHas256Entries) {
  const Bytes bmp = MakeBmp({.width = 6, .height = 2, .bitCount = 8, .tableEntries = 256});
  CDib dib;
  ASSERT_EQ(Load(dib, bmp), bmp.size());
  // An 8-bit picture with clrUsed 0 gets 256 entries, and at 4 bytes each the table is 1024 bytes.
  EXPECT_EQ(dib.NumColors(), 256);
  EXPECT_EQ(dib.PaletteSize(), 1024);
  ASSERT_EQ(dib.Palette().size(), 256u);
  for (uint32_t i : {0u, 1u, 77u, 255u}) {
    const PaletteEntry& e = dib.Palette()[i];
    // The file stores entry i as blue i, green 2i, red 3i, so the palette must read them back into
    // the matching fields.
    EXPECT_EQ(e.red, static_cast<uint8_t>(3 * i));
    EXPECT_EQ(e.green, static_cast<uint8_t>(2 * i));
    EXPECT_EQ(e.blue, static_cast<uint8_t>(i));
    EXPECT_EQ(e.flags, 0);
  }
  // Indices count up from 1 in file order (bottom row first).
  const DibBuffer packed = dib.ToPacked24();
  // Six 24-bit pixels take 18 bytes, padded to 20, for each of the two rows.
  ASSERT_EQ(packed.size(), 40 + 20 * 2u);
  for (int row = 0; row < 2; ++row)
    for (int x = 0; x < 6; ++x) {
      // The 8-bit file rows are 8 bytes wide (6 padded), so row r's bytes start at value r * 8 +
      // 1. Each packed pixel is the table entry of that index.
      const uint8_t index = static_cast<uint8_t>(row * 8 + x + 1);
      const uint8_t* p = packed.data() + 40 + row * 20 + 3 * x;
      EXPECT_EQ(p[0], index);
      EXPECT_EQ(p[1], static_cast<uint8_t>(2 * index));
      EXPECT_EQ(p[2], static_cast<uint8_t>(3 * index));
    }
}

TEST(Dib, FourAndOneBitPicturesExpand) {
  // 4 bits, 16 colours, odd width: byte 0x12 holds indices 1 and 2.
  CDib dib;
  // Three 4-bit pixels need 12 bits, so rows are padded to 4 bytes. The high nibble of each byte
  // is the leftmost pixel.
  ASSERT_GT(
      Load(dib,
           MakeBmp({.width = 3, .height = 1, .bitCount = 4, .clrUsed = 16, .tableEntries = 16})),
      0u);
  EXPECT_EQ(dib.NumColors(), 16);
  DibBuffer packed = dib.ToPacked24();
  ASSERT_FALSE(packed.empty());
  // Pixel bytes are 1, 2: indices 0, 1, 0.
  const uint8_t want4[3] = {0, 1, 0};
  // The packed blue byte equals the index, because entry i has blue i.
  for (int x = 0; x < 3; ++x) EXPECT_EQ(packed[40 + 3 * static_cast<size_t>(x)], want4[x]) << x;

  // 1 bit, two colours, top-down.
  ASSERT_GT(Load(dib, MakeBmp({.width = 9, .height = -2, .bitCount = 1, .tableEntries = 2})), 0u);
  EXPECT_EQ(dib.NumColors(), 2);
  packed = dib.ToPacked24();
  ASSERT_FALSE(packed.empty());
  // The packed picture has a positive height, so its rows are bottom-up whatever the file used.
  EXPECT_EQ(DibHeader(packed.data()).height, 2);
  // Row padding comes out zero.
  EXPECT_EQ(packed[40 + 27], 0);
  // The file's first row (bytes 1, 2, ...) is the top, so the last packed row.
  // Byte 1 = 00000001: only pixel 7 has index 1 (blue 1).
  for (int x = 0; x < 8; ++x)
    EXPECT_EQ(packed[40 + 28 + 3 * static_cast<size_t>(x)], x == 7 ? 1 : 0) << x;
}

TEST(Dib, WriteGivesACompleteFileThatReadsBack) {
  TempDir dir;
  // Seven 8-bit pixels give an 8-byte stride, and the five colours give a 20-byte table, with a
  // 12-byte gap before the pixels.
  BmpSpec spec{.width = 7, .height = 3, .bitCount = 8, .clrUsed = 5, .tableEntries = 5};
  spec.offBits = 54 + 20 + 12;  // a gap after the table is dropped on writing
  const Bytes bmp = MakeBmp(spec);
  CDib dib;
  ASSERT_EQ(Load(dib, bmp), bmp.size());
  std::FILE* fp = std::fopen(dir.File("w.bmp").c_str(), "wb");
  const uint64_t written = dib.Write(fp);
  std::fclose(fp);
  const Bytes file = ReadAll(dir.File("w.bmp"));
  ASSERT_EQ(written, file.size());
  // 14 + 40 + 20 + 3 rows of 8 bytes = 98. The 12-byte gap is not written.
  ASSERT_EQ(file.size(), 14 + 40 + 20 + 8 * 3u);
  BitmapFileHeader fh;
  BitmapInfoHeader ih;
  std::memcpy(&fh, file.data(), 14);
  std::memcpy(&ih, file.data() + 14, 40);
  EXPECT_EQ(fh.type, 0x4D42);
  // Write fills in the file-size field, which the source file left at 0.
  EXPECT_EQ(uint32_t{fh.size}, file.size());
  EXPECT_EQ(uint32_t{fh.offBits}, 14 + 40 + 20u);
  EXPECT_EQ(ih.sizeImage, 8 * 3u);
  EXPECT_EQ(0, std::memcmp(file.data() + 54, bmp.data() + 54, 20)) << "colour table";
  // The rows follow the table directly at byte 74.
  EXPECT_EQ(0, std::memcmp(file.data() + 74, dib.Bits(), 24)) << "rows";

  CDib again;
  ASSERT_EQ(Load(again, file), file.size());
  // Reading the written file gives the same packed picture as the original.
  EXPECT_EQ(again.ToPacked24(), dib.ToPacked24());

  CDib empty;
  fp = std::fopen(dir.File("e.bmp").c_str(), "wb");
  // An empty object writes nothing and returns 0.
  EXPECT_EQ(empty.Write(fp), 0u);
  std::fclose(fp);
}

// Colours of a 3 x 2 test picture, top row first, as R, G, B.
constexpr uint8_t kColours[6][3] = {{255, 0, 0},     {0, 255, 0}, {0, 0, 255},
                                    {255, 255, 255}, {0, 0, 0},   {255, 0, 255}};

// A case for a header of 40, 52, 56, 108 or 124 bytes. The masks are used only when compression is
// 3.
struct LongHeader {
  const char* name;
  uint32_t headerSize;
  uint16_t bitCount;
  uint32_t compression;
  uint32_t masks[3];  // R, G, B for BI_BITFIELDS
};

// A 3 x 2 BMP with the given header written byte by byte: the masks at byte
// 40 of the header block (inside a longer header, after a 40-byte one), an
// 8-bit picture's colour table after the header, rows bottom-up.
Bytes MakeLongHeaderBmp(const LongHeader& c) {
  const bool masked = c.compression == 3;
  // Only a 40-byte header with masks stores the 12 mask bytes after it. Longer headers hold the
  // masks inside, so the table starts at the header's end.
  const size_t tableAt = c.headerSize + (c.headerSize == 40 && masked ? 12 : 0);
  // An 8-bit picture gets a six-entry table, one entry per colour in kColours.
  const size_t tableBytes = c.bitCount == 8 ? 6 * 4 : 0;
  const uint32_t off = uint32_t(14 + tableAt + tableBytes);
  const uint64_t stride = DibStride(3, c.bitCount);
  Bytes b(off + 2 * stride, 0);
  BitmapFileHeader fh{0x4D42, uint32_t(b.size()), 0, 0, off};
  const uint32_t clrUsed = c.bitCount == 8 ? 6 : 0;
  BitmapInfoHeader ih{c.headerSize, 3, 2, 1, c.bitCount, c.compression, 0, 0, 0, clrUsed, 0};
  std::memcpy(b.data(), &fh, 14);
  std::memcpy(b.data() + 14, &ih, 40);
  // File byte 54 is header byte 40, which is inside a longer header or right after a 40-byte one.
  if (masked) std::memcpy(b.data() + 54, c.masks, 12);
  // Fills the colour-space field at header byte 56, which only 108- and 124-byte headers contain.
  if (c.headerSize >= 108) b[14 + 56] = 'B', b[14 + 57] = 'G', b[14 + 58] = 'R', b[14 + 59] = 's';
  for (int i = 0; i < 6 && tableBytes; ++i) {
    uint8_t* e = b.data() + 14 + tableAt + 4 * i;
    e[0] = kColours[i][2], e[1] = kColours[i][1], e[2] = kColours[i][0];
  }
  for (int y = 0; y < 2; ++y) {
    // Picture row 0, the top, is the second row in the file.
    uint8_t* row = b.data() + off + uint64_t(1 - y) * stride;  // bottom-up
    for (int x = 0; x < 3; ++x) {
      const uint8_t* rgb = kColours[3 * y + x];
      if (c.bitCount == 8) {
        // The index is the colour's position in kColours, matching the table order.
        row[x] = uint8_t(3 * y + x);
      } else if (c.bitCount == 24) {
        row[3 * x] = rgb[2], row[3 * x + 1] = rgb[1], row[3 * x + 2] = rgb[0];
      } else {
        // Each channel is either full or zero, so a full channel sets every bit of its mask.
        // Magenta in 565 gives 0xF800 | 0x001F = 0xF81F.
        uint32_t pixel = 0;
        for (int k = 0; k < 3; ++k)
          if (rgb[k]) pixel |= c.masks[k];  // a full channel is all of its mask
        // Copies the pixel's low 2 or 4 bytes, in the host's byte order.
        std::memcpy(row + x * (c.bitCount / 8), &pixel, c.bitCount / 8);
      }
    }
  }
  return b;
}

// The reversed masks put red in the low byte, so the reader must follow the masks rather than
// assume a fixed order.
const LongHeader kLongHeaders[] = {
    {"V5_24", 124, 24, 0, {}},
    {"V4_24", 108, 24, 0, {}},
    {"V5_8WithTableAfterTheHeader", 124, 8, 0, {}},
    {"V3_32Masks", 56, 32, 3, {0x00FF0000, 0x0000FF00, 0x000000FF}},
    {"V2_16Masks565", 52, 16, 3, {0xF800, 0x07E0, 0x001F}},
    {"V5_32MasksReversed", 124, 32, 3, {0x000000FF, 0x0000FF00, 0x00FF0000}},
    {"Info40_16MasksAfterHeader", 40, 16, 3, {0x7C00, 0x03E0, 0x001F}},
};

class DibLongHeader : public ::testing::TestWithParam<LongHeader> {};

TEST_P(DibLongHeader, IsReadAndGivesA40BytePicture) {
  const Bytes bmp = MakeLongHeaderBmp(GetParam());
  CDib dib;
  ASSERT_EQ(Load(dib, bmp), bmp.size());
  EXPECT_EQ(dib.Width(), 3);
  EXPECT_EQ(dib.Height(), 2);
  const DibBuffer packed = dib.ToPacked24();
  // Three 24-bit pixels take 9 bytes, padded to 12, so the packed form is 40 + 24 = 64 bytes.
  ASSERT_EQ(packed.size(), 40 + 2 * Stride24(3));
  EXPECT_EQ(DibHeader(packed.data()).size, 40u);
  EXPECT_EQ(DibHeader(packed.data()).bitCount, 24);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      // Packed pixels are blue, green, red, and bottom-up, so picture row y is packed row 1 - y.
      const uint8_t* px = packed.data() + 40 + uint64_t(1 - y) * Stride24(3) + 3 * uint64_t(x);
      const uint8_t* rgb = kColours[3 * y + x];
      EXPECT_EQ((std::vector<int>{px[2], px[1], px[0]}), (std::vector<int>{rgb[0], rgb[1], rgb[2]}))
          << x << "," << y;
    }
  // Written back and read again, the picture is the same.
  TempDir dir;
  std::FILE* fp = std::fopen(dir.File("w.bmp").c_str(), "wb");
  ASSERT_NE(fp, nullptr);
  EXPECT_GT(dib.Write(fp), 0u);
  std::fclose(fp);
  CDib again;
  ASSERT_GT(Load(again, ReadAll(dir.File("w.bmp"))), 0u);
  const DibBuffer reread = again.ToPacked24();
  ASSERT_EQ(reread.size(), packed.size());
  // Only the rows are compared after the round trip. The header bytes are not compared.
  EXPECT_EQ(std::memcmp(reread.data() + 40, packed.data() + 40, packed.size() - 40), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DibLongHeader, ::testing::ValuesIn(kLongHeaders),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Dib, PackedPictureKeepsTheResolutionAndImportantColours) {
  struct Case {
    const char* name;
    uint16_t bitCount;
    uint32_t tableEntries;
    uint32_t sizeImage;  // as stored in the file
    uint32_t expectedSizeImage;
  };
  // A 24-bit picture keeps all 40 bytes (sizeImage 0 included); an 8-bit
  // one gets the 24-bit fields and the size of its new rows.
  const Case cases[] = {{"24 bits", 24, 0, 0, 0}, {"8 bits", 8, 256, 0, 3 * 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bmp =
        MakeBmp({.width = 4, .height = 3, .bitCount = c.bitCount, .tableEntries = c.tableEntries});
    BitmapInfoHeader ih;
    std::memcpy(&ih, bmp.data() + 14, 40);
    // Values that no builder sets, so seeing them again shows the fields were carried over.
    ih.xPelsPerMeter = 3780;
    ih.yPelsPerMeter = 2835;
    ih.clrImportant = 7;
    ih.sizeImage = c.sizeImage;
    std::memcpy(bmp.data() + 14, &ih, 40);
    CDib dib;
    ASSERT_EQ(Load(dib, bmp), bmp.size());
    const DibBuffer packed = dib.ToPacked24();
    ASSERT_FALSE(packed.empty());
    const BitmapInfoHeader& h = DibHeader(packed.data());
    EXPECT_EQ(h.xPelsPerMeter, 3780);
    EXPECT_EQ(h.yPelsPerMeter, 2835);
    EXPECT_EQ(h.clrImportant, 7u);
    EXPECT_EQ(h.size, 40u);
    EXPECT_EQ(h.bitCount, 24);
    EXPECT_EQ(h.clrUsed, 0u);
    // For the 8-bit case, four 24-bit pixels fill 12 bytes exactly, and three rows give 36.
    EXPECT_EQ(h.sizeImage, c.expectedSizeImage);
    if (c.bitCount == 24) {
      // A 24-bit picture's packed header is its file header, byte for byte.
      EXPECT_EQ(std::memcmp(packed.data(), bmp.data() + 14, 40), 0);
    }
  }
}

}  // namespace

// ReadPacked24, which reads bottom-up 24-bit rows straight into a reused
// buffer, gives what Read and ToPacked24 give, and refuses what Read refuses.
TEST(Dib, ReadingStraightIntoAFrameGivesTheLoadedFormsPicture) {
  auto planes = [](Bytes b, uint16_t n) {
    // Overwrites the planes field at header byte 12. The picture must still be accepted.
    std::memcpy(b.data() + 14 + 12, &n, 2);
    return b;
  };
  auto fields = [](Bytes b) {  // resolution, important colours, an odd image size
    // From header byte 20: image size 77, x and y resolution, colour count 0 and important colours
    // 9.
    const uint32_t v[] = {77, 3780, 2835, 0, 9};
    std::memcpy(b.data() + 14 + 20, v, sizeof v);
    return b;
  };
  std::vector<std::pair<std::string, Bytes>> good = {
      {"24 bits", MakeBmp({})},
      {"24 bits with row padding", MakeBmp({.width = 5, .height = 7})},
      {"24 bits, odd width", MakeBmp({.width = 13, .height = 2})},
      {"24 bits, header fields kept", fields(MakeBmp({.width = 6, .height = 4}))},
      {"24 bits, planes not 1", planes(MakeBmp({.width = 3, .height = 3}), 3)},
      {"24 bits with a table", MakeBmp({.clrUsed = 4, .tableEntries = 4})},
      {"24 bits, pixels further on", MakeBmp({.width = 5, .height = 2, .offBits = 80})},
      {"24 bits, bytes after the rows", MakeBmp({.width = 5, .height = 2, .pixelBytes = 100})},
      {"24 bits, top-down", MakeBmp({.width = 5, .height = -3})},
      {"8 bits", MakeBmp({.bitCount = 8, .tableEntries = 256})},
      {"1 bit", MakeBmp({.width = 9, .bitCount = 1, .tableEntries = 2})},
  };
  // Every long-header case must also read straight into a frame.
  for (const LongHeader& c : kLongHeaders) good.push_back({c.name, MakeLongHeaderBmp(c)});
  TempDir dir;
  // A prefix makes ReadPacked24 start from the stream position as Read does.
  const Bytes prefix = {'x', 'y', 'z'};
  auto readStraight = [&](const Bytes& bmp, DibBuffer& dib) {
    Bytes all = prefix;
    all.insert(all.end(), bmp.begin(), bmp.end());
    WriteAll(dir.File("s.bmp"), all);
    std::FILE* fp = std::fopen(dir.File("s.bmp").c_str(), "rb");
    std::fseek(fp, long(prefix.size()), SEEK_SET);
    const bool ok = CDib::ReadPacked24(fp, dib);
    std::fclose(fp);
    return ok;
  };
  for (const auto& [name, bmp] : good) {
    SCOPED_TRACE(name);
    CDib loaded;
    ASSERT_EQ(Load(loaded, bmp), bmp.size());
    const DibBuffer expected = loaded.ToPacked24();
    ASSERT_FALSE(expected.empty());
    // The buffer comes from an earlier picture: larger, then smaller.
    for (size_t before : {expected.size() + 999, size_t{7}}) {
      DibBuffer dib(before, 0xEE);
      ASSERT_TRUE(readStraight(bmp, dib));
      EXPECT_EQ(dib, expected);
    }
  }
  // Each refused file must also fail when read straight into a frame.
  for (const BadBmp& bad : kBadBmps) {
    SCOPED_TRACE(bad.name);
    DibBuffer dib;
    EXPECT_FALSE(readStraight(bad.make(), dib));
  }
}
