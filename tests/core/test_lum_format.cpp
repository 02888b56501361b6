/*
 * Checks the LUM data file, a stream of chunks that each have a 16-byte header and a payload: a
 * 639-byte info chunk, a section chunk, then image chunks. A file is written with LumWriter and
 * its bytes and fields are checked, and it is read back with LumReader and ListImageChunks from a
 * start offset. Hand-built streams then show how damaged input is handled. Last come the 64-bit
 * size helpers and the tilt slot table.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/datafile/lum_format.h"
#include "test_util.h"

namespace {

// Copies an object's raw bytes, so headers and DataInfo go into streams in their in-memory layout.
std::vector<uint8_t> Bytes(const void* p, size_t n) {
  auto* b = static_cast<const uint8_t*>(p);
  return std::vector<uint8_t>(b, b + n);
}

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) {
  out.insert(out.end(), more.begin(), more.end());
}

// Nonzero fields, a spare byte included, are set so a round trip shows fields the writer does not
// use are kept.
DataInfo SampleInfo() {
  DataInfo info = NewDataInfo();
  info.format = 1;
  info.width = 64;
  info.height = 48;
  info.imageCount = 3;
  info.tiltMask = 0x03;
  info.upright = 1;
  info.captureTime = 1700000000;
  SetFieldText(info.magnification, sizeof info.magnification, "x50");
  info.spare[5] = 0xAB;
  return info;
}

// A stream with an info chunk, a section chunk and n image chunks of 10 bytes.
std::vector<uint8_t> SampleStream(const DataInfo& info, int n) {
  std::vector<uint8_t> out;
  auto ih = MakeChunkHeader(kChunkInfo, 0, 0, 0, sizeof info);
  Append(out, Bytes(&ih, 16));
  Append(out, Bytes(&info, sizeof info));
  auto sh = MakeChunkHeader(kChunkSection, 0, 0, 0, 0);
  Append(out, Bytes(&sh, 16));
  for (int i = 0; i < n; ++i) {
    auto h = MakeChunkHeader(kChunkImage, static_cast<uint32_t>(i + 1), 25,
                             static_cast<uint16_t>(i * 10), 10);
    Append(out, Bytes(&h, 16));
    Append(out, std::vector<uint8_t>(10, static_cast<uint8_t>(i)));
  }
  return out;
}

}  // namespace

TEST(LumFormat, WriterProducesTheDocumentedLayoutAndReaderReadsItBack) {
  TempDir dir;
  std::string path = dir.File("a.lum");
  DataInfo info = SampleInfo();
  LumWriter w;
  ASSERT_TRUE(w.Create(path, info));
  const uint8_t img1[] = {1, 2, 3};
  const uint8_t img2[] = {4, 5};
  ASSERT_TRUE(w.AddImage(0, 0, img1, sizeof img1));
  ASSERT_TRUE(w.AddImage(25, 350, img2, sizeof img2));
  ASSERT_TRUE(w.Close());

  auto bytes = ReadAll(path);
  // 16 + 639 for the info chunk, 16 for the empty section chunk and 16 + 3 plus 16 + 2 for the
  // images: 708 bytes.
  ASSERT_EQ(bytes.size(), 16u + 639 + 16 + 16 + 3 + 16 + 2);
  const uint8_t tagInfo[] = {0x54, 0x53, 0x51, 1};
  EXPECT_EQ(0, std::memcmp(bytes.data(), tagInfo, 4));
  // The chunk type is byte 3, the serial starts at byte 4, the value passed first to AddImage at
  // byte 8, the 16-bit angle at byte 10 and the 32-bit length at byte 12, all little-endian.
  EXPECT_EQ(bytes[12], 0x7F);  // length 639 = 0x27F, little-endian
  EXPECT_EQ(bytes[13], 0x02);
  EXPECT_EQ(bytes[16 + 637], 1);         // upright
  EXPECT_EQ(bytes[16 + 522 + 5], 0xAB);  // spare kept
  size_t sec = 16 + 639;
  EXPECT_EQ(bytes[sec + 3], 2);
  // The second image chunk starts after the section header (16) and the first image chunk (16 +
  // 3).
  size_t second = sec + 16 + 16 + 3;
  EXPECT_EQ(bytes[second + 3], 3);
  EXPECT_EQ(bytes[second + 4], 2);  // serial 2
  EXPECT_EQ(bytes[second + 8], 25);
  EXPECT_EQ(bytes[second + 10] | (bytes[second + 11] << 8), 350);

  LumReader r;
  // Offset 0 reads from the start of the file. In this test each NextImage is followed by
  // ReadPayload or SkipPayload with the header's length, and the third NextImage fails at the end
  // of the file.
  ASSERT_EQ(r.OpenForImages(path, 0), LumReader::Status::Ok);
  EXPECT_EQ(0, std::memcmp(&r.Info(), &info, sizeof info));
  ChunkHeader h;
  std::vector<uint8_t> payload;
  ASSERT_TRUE(r.NextImage(h));
  EXPECT_EQ(h.serial, 1u);
  ASSERT_TRUE(r.ReadPayload(h.length, payload));
  EXPECT_EQ(payload, std::vector<uint8_t>(img1, img1 + 3));
  ASSERT_TRUE(r.NextImage(h));
  EXPECT_EQ(h.angle, 350);
  ASSERT_TRUE(r.SkipPayload(h.length));
  EXPECT_FALSE(r.NextImage(h));
}

TEST(LumFormat, ReadsFromAStartOffsetBehindOtherBytes) {
  TempDir dir;
  auto stream = SampleStream(SampleInfo(), 2);
  // 1000 filler bytes come before the stream, so only a start offset of 1000 lands on the info
  // chunk.
  std::vector<uint8_t> file(1000, 0x5A);
  Append(file, stream);
  WriteAll(dir.File("b.bin"), file);
  DataInfo info;
  std::vector<ImageChunkInfo> images;
  EXPECT_EQ(ListImageChunks(dir.File("b.bin"), 1000, info, images), LumReader::Status::Ok);
  EXPECT_EQ(images.size(), 2u);
  // Read from offset 0 the same file has no info chunk first.
  EXPECT_EQ(ListImageChunks(dir.File("b.bin"), 0, info, images), LumReader::Status::BadHeader);
}

// One damaged stream, with the expected status, the number of images listed and an optional check
// of the info read; an empty check is skipped.
struct BadCase {
  const char* name;
  std::function<std::vector<uint8_t>()> make;
  LumReader::Status status;
  size_t images;
  std::function<void(const DataInfo&)> check;
};

TEST(LumFormat, BadInputGivesTheDocumentedResultNeverACrash) {
  const DataInfo good = SampleInfo();
  // headerEnd is 671, where the first image chunk starts; the second starts at headerEnd + 26.
  const size_t headerEnd = 16 + 639 + 16;
  std::vector<BadCase> cases = {
      {"empty file", [] { return std::vector<uint8_t>{}; }, LumReader::Status::BadHeader, 0, {}},
      {"truncated info chunk",
       [&] {
         auto s = SampleStream(good, 0);
         // Cutting the 639-byte info payload at 300 bytes is refused, unlike a length field that
         // itself says 10, shown further down.
         s.resize(16 + 300);
         return s;
       },
       LumReader::Status::BadHeader,
       0,
       {}},
      {"wrong type",
       [&] {
         auto s = SampleStream(good, 1);
         // Byte 3 of the first chunk, its type, is changed to 3, the type image chunks carry.
         s[3] = 3;
         return s;
       },
       LumReader::Status::BadHeader,
       0,
       {}},
      {"missing section chunk",
       [&] {
         auto s = SampleStream(good, 1);
         // Only the section header is removed, so an image chunk follows the info chunk directly.
         s.erase(s.begin() + 16 + 639, s.begin() + static_cast<long>(headerEnd));
         return s;
       },
       LumReader::Status::NoSection,
       0,
       {}},
      {"image count 0",
       [&] {
         DataInfo i = good;
         // The image count is not checked against the chunks: both chunks are listed and the count
         // stays 0.
         i.imageCount = 0;
         return SampleStream(i, 2);
       },
       LumReader::Status::Ok, 2, [](const DataInfo& i) { EXPECT_EQ(i.imageCount, 0); }},
      {"width and height 0",
       [&] {
         DataInfo i = good;
         i.width = 0;
         i.height = 0;
         i.upright = 1;
         return SampleStream(i, 1);
       },
       LumReader::Status::Ok, 1,
       [](const DataInfo& i) {
         EXPECT_EQ(i.width, 1600);
         EXPECT_EQ(i.height, 1200);
         EXPECT_EQ(uint16_t{i.upright}, 0);
       }},
      {"image chunk past the end of the file",
       [&] {
         auto s = SampleStream(good, 3);
         // Cutting 4 bytes from the last payload drops only that chunk; the two complete ones are
         // still listed.
         s.resize(s.size() - 4);
         return s;
       },
       LumReader::Status::Ok,
       2,
       {}},
      {"length 0xFFFFFFF0",
       [&] {
         auto s = SampleStream(good, 2);
         // The length field of the second image chunk, at its offset 12, is set to a value far
         // past the end of the file, so only the first chunk is listed.
         size_t second = headerEnd + 26;
         s[second + 12] = 0xF0;
         s[second + 13] = s[second + 14] = s[second + 15] = 0xFF;
         return s;
       },
       LumReader::Status::Ok,
       1,
       {}},
      {"info chunk longer than 639 bytes",
       [&] {
         std::vector<uint8_t> s;
         // A length of 700 makes the reader skip the 61 extra bytes to find the section chunk,
         // while the first 639 bytes still give width 64.
         auto ih = MakeChunkHeader(kChunkInfo, 0, 0, 0, 700);
         Append(s, Bytes(&ih, 16));
         Append(s, Bytes(&good, sizeof good));
         Append(s, std::vector<uint8_t>(61, 0xEE));
         auto sh = MakeChunkHeader(kChunkSection, 0, 0, 0, 0);
         Append(s, Bytes(&sh, 16));
         auto h = MakeChunkHeader(kChunkImage, 1, 0, 0, 1);
         Append(s, Bytes(&h, 16));
         s.push_back(7);
         return s;
       },
       LumReader::Status::Ok, 1, [](const DataInfo& i) { EXPECT_EQ(i.width, 64); }},
      {"info chunk shorter than 639 bytes",
       [&] {
         std::vector<uint8_t> s;
         // A length of 10 is accepted; format keeps the value 1 from the chunk while width comes
         // back 1600 and imageCount 0.
         auto ih = MakeChunkHeader(kChunkInfo, 0, 0, 0, 10);
         Append(s, Bytes(&ih, 16));
         Append(s, Bytes(&good, 10));
         auto sh = MakeChunkHeader(kChunkSection, 0, 0, 0, 0);
         Append(s, Bytes(&sh, 16));
         return s;
       },
       LumReader::Status::Ok, 0,
       [](const DataInfo& i) {
         EXPECT_EQ(i.format, 1);
         EXPECT_EQ(i.width, 1600);
         EXPECT_EQ(i.imageCount, 0);
       }},
      {"comment with no terminating zero",
       [&] {
         DataInfo i = good;
         // With no terminating zero the text ends at the field's size, 513 bytes.
         std::memset(i.comment, 'A', sizeof i.comment);
         return SampleStream(i, 1);
       },
       LumReader::Status::Ok, 1,
       [](const DataInfo& i) {
         EXPECT_EQ(FieldText(i.comment, sizeof i.comment), std::string(513, 'A'));
       }},
      {"section chunk with a payload",
       [&] {
         std::vector<uint8_t> s;
         auto ih = MakeChunkHeader(kChunkInfo, 0, 0, 0, 639);
         Append(s, Bytes(&ih, 16));
         Append(s, Bytes(&good, sizeof good));
         // The section's 5-byte payload is skipped and the image after it is still found.
         auto sh = MakeChunkHeader(kChunkSection, 0, 0, 0, 5);
         Append(s, Bytes(&sh, 16));
         Append(s, std::vector<uint8_t>(5, 0x54));
         auto h = MakeChunkHeader(kChunkImage, 1, 0, 0, 1);
         Append(s, Bytes(&h, 16));
         s.push_back(7);
         return s;
       },
       LumReader::Status::Ok,
       1,
       {}},
      {"foreign chunk ends the images",
       [&] {
         auto s = SampleStream(good, 3);
         // Giving the second image chunk type 2 ends the listing after the first image.
         s[headerEnd + 26 + 3] = 2;
         return s;
       },
       LumReader::Status::Ok,
       1,
       {}},
  };
  // A wrong byte anywhere in a chunk's tag: in the info chunk the file is
  // refused, in the second image chunk the images end after the first.
  const char* const kTagCases[] = {"wrong info tag byte 0", "wrong info tag byte 1",
                                   "wrong info tag byte 2"};
  const char* const kImageTagCases[] = {"wrong image tag byte 0", "wrong image tag byte 1",
                                        "wrong image tag byte 2"};
  // Flipping bit 0x20 in each of the three tag bytes: in the info chunk the file is refused, and
  // in the second image chunk the listing stops after the first.
  for (size_t b = 0; b < 3; ++b) {
    cases.push_back({kTagCases[b],
                     [&good, b] {
                       auto s = SampleStream(good, 1);
                       s[b] ^= 0x20;
                       return s;
                     },
                     LumReader::Status::BadHeader,
                     0,
                     {}});
    cases.push_back({kImageTagCases[b],
                     [&good, b] {
                       auto s = SampleStream(good, 3);
                       s[headerEnd + 26 + b] ^= 0x20;
                       return s;
                     },
                     LumReader::Status::Ok,
                     1,
                     {}});
  }
  TempDir dir;
  // Every case overwrites the same file, and SCOPED_TRACE names the case in any failure.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(dir.File("bad.lum"), c.make());
    DataInfo info;
    std::vector<ImageChunkInfo> images;
    EXPECT_EQ(ListImageChunks(dir.File("bad.lum"), 0, info, images), c.status);
    EXPECT_EQ(images.size(), c.images);
    if (c.check) c.check(info);
  }
}

TEST(LumFormat, SizesAreComputedIn64Bits) {
  DataInfo info = NewDataInfo();
  info.imageCount = 65535;
  info.width = 65535;
  info.height = 65535;
  // 65535 cubed times 4 does not fit in 32 bits, so only a 64-bit result can match.
  EXPECT_EQ(StoreCapacity(info), 65535ull * 65535 * 65535 * 4);
  // FrameBytes is 40 + height x Stride24(width): 641 gives a 1924-byte stride and 1600 gives 4800.
  EXPECT_EQ(FrameBytes(641, 480), 40u + 480 * 1924);
  EXPECT_EQ(FrameBytes(1600, 1200), 40u + 1200 * 4800);
}

TEST(LumFormat, TiltSlots) {
  // Tilts 0, 25, 35, 45 and 55 take slots 0 to 4; any other value, such as 30 or 90, gives -1.
  const int tilts[] = {0, 25, 35, 45, 55, 30, 90};
  const int slots[] = {0, 1, 2, 3, 4, -1, -1};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(TiltSlotOf(tilts[i]), slots[i]) << tilts[i];
}
