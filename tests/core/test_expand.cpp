// Opening data and expanding its images into the frame store.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

#include "core/datafile/expand_job.h"
#include "core/datafile/turnsight_doc.h"
#include "core/imaging/codecs.h"
#include "core/imaging/dib.h"
#include "core/imaging/frame_store.h"
#include "core/imaging/frame_surface.h"
#include "core/platform/message_hook.h"
#include "core/platform/process.h"
#include "core/platform/startup.h"
#include "core/platform/work_area.h"
#include "lum_test_data.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {
// Forces the work-file placement for one scope by setting TURNSIGHT_MEMORY_BUDGET to "0". The
// tests that use it expect IsInMemory() to be false, so a zero budget sends the frames to the work
// file. With on false it touches nothing.
struct ForceWorkFile {
  explicit ForceWorkFile(bool on) : m_bOn(on) {
    if (on) setenv("TURNSIGHT_MEMORY_BUDGET", "0", 1);
  }
  // Removes the variable only when this object set it. A value that was there before is not put
  // back.
  ~ForceWorkFile() {
    if (m_bOn) unsetenv("TURNSIGHT_MEMORY_BUDGET");
  }
  // Whether the constructor set the variable, so the destructor knows whether to undo it.
  bool m_bOn;
};

// Decodes an image file in memory as the expansion does, and turns it the way
// frames of non-upright data are turned.
DibBuffer ExpectedFrame(const std::vector<uint8_t>& file, unsigned format, bool upright,
                        int angle) {
  // The readers want a real file (they check its length).
  TempDir dir;
  // The bytes are written to a file in the temp folder and read back through a FILE*, because the
  // readers check the file's length. The folder goes when dir leaves scope, after the fclose
  // below.
  WriteAll(dir.File("image"), file);
  std::FILE* fp = std::fopen(dir.File("image").c_str(), "rb");
  // A file that cannot be opened gives an empty buffer. ExpectFrameEquals turns that into a failed
  // assertion rather than a read from an empty buffer.
  if (!fp) return {};
  DibBuffer dib;
  // Format codes follow kFormatNames: 0 is BMP, 1 JPEG and 2 PNG. Any other code decodes nothing
  // and returns empty.
  if (format == 1) dib = ReadJpeg(fp);
  if (format == 2) dib = ReadPng(fp);
  if (format == 0) {
    CDib bmp;
    if (bmp.Read(fp)) dib = bmp.ToPacked24();
  }
  std::fclose(fp);
  if (dib.empty()) return dib;
  // Pictures decoded at another depth, such as the 8-bit indexed ones of
  // IndexedPicturesArePlacedAsTrue24BitRows, are widened to 24 bits. That way every expected frame
  // has the layout the store holds.
  if (DibHeader(dib.data()).bitCount != 24) dib = ToRgb24(dib);
  // A turned picture is drawn rotated by 360 minus its stage angle, so angle 90 is drawn at 270
  // and angle 0 at 360. It goes into a surface of the same width and height, and the rows are
  // copied back over the pixel bytes after the 40-byte header.
  if (!upright) {
    const auto& h = DibHeader(dib.data());
    CFrameSurface surface(h.width, h.height);
    surface.DrawRotated(dib.data() + 40, h.width, h.height, 360.0 - angle, true, false);
    surface.ToDibRows(dib.data() + 40, h.width, h.height);
  }
  return dib;
}

// Pixel rows of a stored frame compared with an expected packed DIB.
void ExpectFrameEquals(const uint8_t* frame, const DibBuffer& expected, const std::string& what) {
  // An empty expectation stops here, before a header is read from an empty buffer.
  ASSERT_FALSE(expected.empty()) << what;
  const auto& fh = DibHeader(frame);
  const auto& eh = DibHeader(expected.data());
  EXPECT_EQ(fh.size, 40u) << what;
  EXPECT_EQ(fh.width, eh.width) << what;
  EXPECT_EQ(fh.height, eh.height) << what;
  EXPECT_EQ(fh.bitCount, 24) << what;
  // Only the pixel rows are compared: height times the padded 24-bit stride, starting after the
  // 40-byte header. With width 37 a row holds 111 bytes of colour padded to a four-byte boundary,
  // so the padding bytes must match too.
  const size_t bytes = size_t(eh.height) * Stride24(uint64_t(eh.width));
  EXPECT_EQ(std::memcmp(frame + 40, expected.data() + 40, bytes), 0) << what;
}

// A document on a private work folder, collecting its messages.
class DocTest : public ::testing::Test {
 protected:
  // Every test gets a fresh document on the area work/$ts_temp inside its own temp folder.
  // WorkDir() is the document's own folder below that area, and it is read once here so
  // LeftoverFiles can use it.
  void SetUp() override {
    m_doc = std::make_unique<CTurnsightDoc>(m_viewerInfo, m_dir.File("work/$ts_temp"));
    m_workDir = m_doc->WorkDir();
  }
  // The document is destroyed before the other members. Its work folder is removed then, and any
  // message its end gives still lands in m_log.
  void TearDown() override { m_doc.reset(); }
  // Names in the work folder besides the work file.
  std::set<std::string> LeftoverFiles() const {
    std::set<std::string> names;
    // Lists the work folder directly and throws if it no longer exists. The work file's name is
    // skipped, so an empty set means every temporary image file was removed.
    for (const auto& e : fs::directory_iterator(m_workDir)) {
      std::string n = e.path().filename().string();
      if (n != "$view.dat") names.insert(n);
    }
    return names;
  }

  TempDir m_dir;
  std::string m_workDir;
  ViewerInfo m_viewerInfo;
  MessageLog m_log;  // outlives the document, whose end may tell something
  // An alias for the texts the log collects, so tests can clear and read the messages directly. It
  // binds to m_log, which is declared above and is therefore already built.
  std::vector<std::string>& m_messages = m_log.texts;
  std::unique_ptr<CTurnsightDoc> m_doc;
};

// Indexed by the format code a test set carries: 0, 1 and 2.
const char* kFormatNames[] = {"BMP", "JPEG", "PNG"};
}  // namespace

TEST_F(DocTest, ExpandsEveryFormatUprightOrNotInMemoryAndInTheWorkFile) {
  // An odd width, so rows carry padding.
  const int w = 37, h = 23;
  // Twelve opens on one document: each of three formats, turned and upright, in memory and in the
  // work file. Each open replaces the frames of the one before.
  for (unsigned format = 0; format < 3; ++format) {
    for (bool upright : {false, true}) {
      for (bool workFile : {false, true}) {
        std::string what = std::string(kFormatNames[format]) + (upright ? " upright" : " turned") +
                           (workFile ? " work file" : " memory");
        SCOPED_TRACE(what);
        ForceWorkFile force(workFile);
        // Four images of 37 x 23 in the given format and orientation.
        TestSet set = MakeTestSet(4, w, h, format, upright);
        std::string path = m_dir.File("set.lum");
        ASSERT_TRUE(WriteTestSet(path, set));

        ASSERT_TRUE(m_doc->OnOpenDocument(path));
        EXPECT_TRUE(m_messages.empty());
        // The budget set by force alone decides whether the frames live in memory or in the work
        // file.
        EXPECT_EQ(m_doc->IsInMemory(), !workFile);
        EXPECT_EQ(m_doc->FrameCount(), 4u);
        // Each frame is a 40-byte header plus padded 24-bit rows: 40 + 23 x 112 = 2616 bytes here.
        const uint32_t frameSize = uint32_t(40 + h * Stride24(w));
        EXPECT_EQ(m_doc->FrameSize(), frameSize);
        EXPECT_EQ(m_doc->Info().imageCount, 4);
        if (workFile) {
          // The work file's length is four bytes per pixel per declared image, not the frame size:
          // 4 x 37 x 23 x 4 = 13616.
          EXPECT_EQ(m_doc->Store().WorkFile().Length(), uint64_t(4) * w * h * 4);
        }
        ASSERT_EQ(m_viewerInfo.frames.size(), 4u);
        EXPECT_EQ(m_viewerInfo.width, w);
        EXPECT_EQ(m_viewerInfo.height, h);
        EXPECT_EQ(m_viewerInfo.format, format);
        std::vector<uint8_t> frame(frameSize);
        for (uint32_t i = 0; i < 4; ++i) {
          const FrameEntry& e = m_viewerInfo.frames[i];
          // Serials count from 1 in file order, and every image in these sets has tilt 25.
          EXPECT_EQ(e.serial, int(i + 1));
          EXPECT_EQ(e.angle, set.images[i].angle);
          EXPECT_EQ(e.tilt, 25);
          EXPECT_EQ(e.width, w);
          EXPECT_EQ(e.height, h);
          // Each temporary name lies directly in the work folder and ends in .bmp whatever the
          // source format.
          EXPECT_EQ(e.fileName, m_workDir + "/" + TempImageName(int(i + 1), 25, e.angle, ".bmp"));
          // Each frame is read back through ReadFrame, which serves both placements. It is
          // compared with an independent decode of the same encoded bytes, turned by the entry's
          // own angle.
          ASSERT_TRUE(m_doc->ReadFrame(i, frame.data()));
          ExpectFrameEquals(frame.data(),
                            ExpectedFrame(EncodedImage(set, i), format, upright, e.angle),
                            what + " frame " + std::to_string(i));
          // JPEG is lossy and turned frames are redrawn. Only upright BMP and PNG frames can equal
          // the written picture byte for byte.
          if (upright && format != 1) {
            // Lossless formats placed unturned are the very pictures written.
            ExpectFrameEquals(frame.data(), set.images[i].picture, "as written");
          }
        }
        // Every temporary image file of the run was removed afterwards.
        EXPECT_TRUE(LeftoverFiles().empty());
      }
    }
  }
}

TEST_F(DocTest, TurningMakesTheStoredPictureUprightAgain) {
  // A bright block right of centre, stored turned by the stage angle 90: the
  // block then sits above the centre; expansion turns it back to the right.
  const int w = 41, h = 41;
  // One 41 x 41 BMP that is not upright; its angle is set to 90 after MakeTestSet.
  TestSet set = MakeTestSet(1, w, h, 0, false);
  set.images[0].angle = 90;
  DibBuffer& pic = set.images[0].picture;
  // Black everywhere past the 40-byte header.
  std::fill(pic.begin() + 40, pic.end(), uint8_t(0));
  const uint64_t stride = Stride24(w);
  // The block spans columns 16 to 24 and, moved 12 up, rows 4 to 12 from the top; the centre is
  // 20.
  for (int y = 16; y < 25; ++y)      // rows from the top: above the centre
    for (int x = 16; x < 25; ++x) {  // a block over the centre column ...
      int top = y - 12;              // ... moved 12 rows up
      // DIB rows are stored bottom-up, so top row t sits at buffer row h-1-t, with three bytes per
      // pixel.
      std::memset(pic.data() + 40 + uint64_t(h - 1 - top) * stride + 3 * x, 255, 3);
    }
  ASSERT_TRUE(WriteTestSet(m_dir.File("t.lum"), set));
  ASSERT_TRUE(m_doc->OnOpenDocument(m_dir.File("t.lum")));
  std::vector<uint8_t> frame(m_doc->FrameSize());
  ASSERT_TRUE(m_doc->ReadFrame(0, frame.data()));
  // Reads only the first byte of a pixel, with rows counted from the top the same way.
  auto at = [&](int x, int yTop) {
    return frame[40 + uint64_t(h - 1 - yTop) * stride + 3 * uint64_t(x)];
  };
  // Turned back, the block covers the middle row around column 32. The spot above the centre (row
  // 8) and the spot left of it (column 8) are dark.
  EXPECT_GT(at(32, 20), 200);  // right of centre
  EXPECT_EQ(at(20, 8), 0);     // no longer above it
  EXPECT_EQ(at(8, 20), 0);
}

TEST_F(DocTest, CancelAfterThreeImagesKeepsThreeFramesAndTheDeclaredCount) {
  // Six turned JPEG images of 20 x 10.
  TestSet set = MakeTestSet(6, 20, 10, 1, false);
  ASSERT_TRUE(WriteTestSet(m_dir.File("s.lum"), set));
  ExpandJob* seen = nullptr;
  // The runner replaces the normal run of the job. It steps three images, then cancels and checks
  // that the progress text pads both counts to three places.
  m_doc->SetExpansionRunner([&](ExpandJob& job) {
    seen = &job;
    EXPECT_EQ(RunStepJobFor(job, 3), StepRunResult::Cancelled);
    EXPECT_EQ(job.ProgressText(), "  3 /   6");
  });
  ASSERT_TRUE(m_doc->OnOpenDocument(m_dir.File("s.lum")));
  ASSERT_NE(seen, nullptr);
  // Only the three images expanded became frames, and the store holds exactly three frames.
  // FrameCount keeps the six the header declares. A frame is 40 + 10 x 60 = 640 bytes, since 20
  // pixels of 3 bytes fill 60 bytes with no padding.
  EXPECT_EQ(m_viewerInfo.frames.size(), 3u);
  EXPECT_EQ(m_doc->Store().Used(), 3u * m_doc->FrameSize());
  EXPECT_EQ(m_doc->FrameCount(), 6u);
  EXPECT_EQ(m_doc->FrameSize(), 40u + 10 * 60);
  // The cancel is recorded, and the temporary files of the images handled are still removed.
  EXPECT_TRUE(m_doc->LastExpansion().cancelled);
  EXPECT_TRUE(LeftoverFiles().empty());
}

TEST_F(DocTest, CorruptImageIsCountedAndSkippedAndTheOrderKept) {
  for (unsigned format = 0; format < 3; ++format) {
    SCOPED_TRACE(kFormatNames[format]);
    m_messages.clear();
    // Five upright 16 x 12 images per format; the third (index 2) gets bytes no reader can decode.
    TestSet set = MakeTestSet(5, 16, 12, format, true);
    set.images[2].raw = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    ASSERT_TRUE(WriteTestSet(m_dir.File("c.lum"), set));
    ASSERT_TRUE(m_doc->OnOpenDocument(m_dir.File("c.lum")));
    ASSERT_EQ(m_viewerInfo.frames.size(), 4u);
    // Serial 3 is skipped, so the frames after it move down one index but keep their own serials.
    const int serials[] = {1, 2, 4, 5};
    std::vector<uint8_t> frame(m_doc->FrameSize());
    for (uint32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(m_viewerInfo.frames[i].serial, serials[i]);
      ASSERT_TRUE(m_doc->ReadFrame(i, frame.data()));
      ExpectFrameEquals(frame.data(),
                        ExpectedFrame(EncodedImage(set, size_t(serials[i] - 1)), format, true, 0),
                        "frame " + std::to_string(i));
    }
    // The bad image still counts as done and is the only one counted as undecodable.
    EXPECT_EQ(m_doc->LastExpansion().done, 5u);
    EXPECT_EQ(m_doc->LastExpansion().undecodable, 1u);
    EXPECT_TRUE(LeftoverFiles().empty());
  }
}

TEST_F(DocTest, FramesFromBmpImagesKeepTheHeadersResolutionAndImportantColours) {
  for (bool upright : {true, false}) {
    SCOPED_TRACE(upright ? "upright" : "turned");
    // Two 9 x 7 BMPs per pass, upright and then turned.
    TestSet set = MakeTestSet(2, 9, 7, 0, upright);
    for (size_t i = 0; i < set.images.size(); ++i) {
      std::vector<uint8_t> bmp = EncodedImage(set, i);
      const int32_t xPels = 3780, yPels = 2835;
      const uint32_t important = 5;
      // The BITMAPINFOHEADER begins after the 14-byte file header. At its offsets 24, 28 and 36
      // lie the horizontal resolution, the vertical resolution and the count of important colours.
      std::memcpy(bmp.data() + 14 + 24, &xPels, 4);
      std::memcpy(bmp.data() + 14 + 28, &yPels, 4);
      std::memcpy(bmp.data() + 14 + 36, &important, 4);
      set.images[i].raw = bmp;
    }
    ASSERT_TRUE(WriteTestSet(m_dir.File("r.lum"), set));
    ASSERT_TRUE(m_doc->OnOpenDocument(m_dir.File("r.lum")));
    ASSERT_EQ(m_viewerInfo.frames.size(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
      // Each frame's header must carry those three values through both the upright copy and the
      // turning path. Its size stays 40 and its depth 24.
      const BitmapInfoHeader& h = DibHeader(m_doc->FramePointer(i));
      EXPECT_EQ(h.xPelsPerMeter, 3780);
      EXPECT_EQ(h.yPelsPerMeter, 2835);
      EXPECT_EQ(h.clrImportant, 5u);
      EXPECT_EQ(h.size, 40u);
      EXPECT_EQ(h.bitCount, 24);
    }
  }
}

TEST_F(DocTest, IndexedPicturesArePlacedAsTrue24BitRows) {
  // 8-bit indexed pictures with a colour table: as a BMP and as a palette PNG
  // (the PNG reader hands those over with their table).
  const int w = 6, h = 3;
  // Entry i is (i/2, 255-i, i) as red, green, blue. Every channel differs, so a swap of red and
  // blue would show.
  uint8_t palette[256][3];  // R, G, B
  for (int i = 0; i < 256; ++i) {
    palette[i][0] = uint8_t(i / 2);
    palette[i][1] = uint8_t(255 - i);
    palette[i][2] = uint8_t(i);
  }
  // The index of pixel x on row yTop counted from the top is 10x + 60yTop. For this 6 x 3 picture
  // that runs from 0 to 170, all inside the table.
  auto indexAt = [](int x, int yTop) { return 10 * x + 60 * yTop; };

  // File header 14 bytes, info header 40, 256 palette entries of 4 bytes, then 3 rows of 6 index
  // bytes, each padded to 8.
  std::vector<uint8_t> bmp(14 + 40 + 256 * 4 + h * 8, 0);
  // The file header gives the total size and the pixel offset, which lies past the palette.
  BitmapFileHeader fh{0x4D42, uint32_t(bmp.size()), 0, 0, 14 + 40 + 256 * 4};
  // A positive height means bottom-up rows. Depth is 8, with no compression and an image size of h
  // x 8 bytes.
  BitmapInfoHeader ih{40, w, h, 1, 8, 0, uint32_t(h * 8), 0, 0, 0, 0};
  std::memcpy(bmp.data(), &fh, 14);
  std::memcpy(bmp.data() + 14, &ih, 40);
  for (size_t i = 0; i < 256; ++i) {
    // BMP palette entries are stored blue, green, red, then a spare byte left at zero.
    bmp[54 + 4 * i + 0] = palette[i][2];
    bmp[54 + 4 * i + 1] = palette[i][1];
    bmp[54 + 4 * i + 2] = palette[i][0];
  }
  for (int y = 0; y < h; ++y)  // bottom-up rows
    for (int x = 0; x < w; ++x) bmp[size_t(54 + 1024 + y * 8 + x)] = uint8_t(indexAt(x, h - 1 - y));

  // The PNG is made with libpng's simplified write API as an RGB colour-mapped image of 256
  // entries, so it is written as a palette PNG with the same table.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = 256;
  uint8_t indices[h][w];
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) indices[y][x] = uint8_t(indexAt(x, y));
  // The first call, with no buffer, only reports the size needed. The second writes into a buffer
  // of that size and reports the real length, to which png is cut.
  png_alloc_size_t pngSize = 0;
  ASSERT_TRUE(png_image_write_to_memory(&image, nullptr, &pngSize, 0, indices, w, palette));
  std::vector<uint8_t> png(pngSize);
  ASSERT_TRUE(png_image_write_to_memory(&image, png.data(), &pngSize, 0, indices, w, palette));
  png.resize(pngSize);

  // Only BMP and PNG; the JPEG reader is not used here.
  for (unsigned format : {0u, 2u}) {
    SCOPED_TRACE(kFormatNames[format]);
    TestSet set = MakeTestSet(1, w, h, format, true);
    set.images[0].raw = format == 0 ? bmp : png;
    ASSERT_TRUE(WriteTestSet(m_dir.File("i.lum"), set));
    ASSERT_TRUE(m_doc->OnOpenDocument(m_dir.File("i.lum")));
    ASSERT_EQ(m_viewerInfo.frames.size(), 1u);
    // The frame is a packed 24-bit DIB: 40 + 3 rows of 20 bytes (18 of colour, 2 of padding) = 100
    // bytes.
    ASSERT_EQ(m_doc->FrameSize(), 40u + h * Stride24(w));
    const uint8_t* frame = m_doc->FramePointer(0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(DibHeader(frame).bitCount, 24);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Pixel (x, y) from the top in the bottom-up layout. Frame bytes are blue, green, red, so
        // they are compared against the palette entry reversed.
        const uint8_t* px = frame + 40 + uint64_t(h - 1 - y) * Stride24(w) + 3 * uint64_t(x);
        const uint8_t* rgb = palette[indexAt(x, y)];
        EXPECT_EQ(px[0], rgb[2]) << x << "," << y;
        EXPECT_EQ(px[1], rgb[1]) << x << "," << y;
        EXPECT_EQ(px[2], rgb[0]) << x << "," << y;
      }
  }
}

TEST_F(DocTest, ZeroWidthAndHeightMeanTheDefaultSizeAndForceTurning) {
  // Two JPEGs of 1600 x 1200 declared upright, with the header's width and height set to 0.
  TestSet set = MakeTestSet(2, 1600, 1200, 1, true);
  set.info.width = 0;
  set.info.height = 0;
  ASSERT_TRUE(WriteTestSet(m_dir.File("z.lum"), set));
  ASSERT_TRUE(m_doc->OnOpenDocument(m_dir.File("z.lum")));
  EXPECT_EQ(m_viewerInfo.width, 1600);
  EXPECT_EQ(m_viewerInfo.height, 1200);
  // The header's upright flag is cleared, so these pictures are turned.
  EXPECT_EQ(uint16_t{m_doc->Info().upright}, 0);
  // Capacity is four bytes per pixel per image: 2 x 1600 x 1200 x 4 = 15,360,000.
  EXPECT_EQ(m_doc->Store().Capacity(), 2ull * 1600 * 1200 * 4);
  ASSERT_EQ(m_viewerInfo.frames.size(), 2u);
  // Turned although the file said upright: frame 0 (angle 0) has the black
  // last column that turning by 360 degrees leaves.
  const uint8_t* frame = m_doc->FramePointer(0);
  ASSERT_NE(frame, nullptr);
  const uint64_t stride = Stride24(1600);
  // Row 600 of 1200, counted from the bottom, is about the middle. Column 1599 is the last column
  // and column 800 the centre.
  const uint8_t* middleRow = frame + 40 + 600 * stride;
  EXPECT_EQ(middleRow[3 * 1599] | middleRow[3 * 1599 + 1] | middleRow[3 * 1599 + 2], 0);
  EXPECT_NE(middleRow[3 * 800] | middleRow[3 * 800 + 1] | middleRow[3 * 800 + 2], 0);
}

TEST_F(DocTest, FramesThatDoNotFitAreNotPlacedAndToldOnce) {
  // declared is the header's image count and chunks the number of images written. oddOne names one
  // image replaced by a picture of oddW x oddH.
  struct Case {
    const char* name;
    int declared;
    int chunks;
    int oddOne;  // index of an image of another size, or -1
    int oddW, oddH;
    std::vector<int> placedSerials;
    const char* message;
  };
  // In the first case the two chunks past the declared three are surplus. In the other two, one
  // image of the wrong size is left out and its serial skipped. Each case expects one message,
  // found by its fixed text.
  const Case cases[] = {
      {"more chunks than declared",
       3,
       5,
       -1,
       0,
       0,
       {1, 2, 3},
       "ヘッダーの画像枚数 (3) を超える 2 枚の画像は展開されませんでした。"},
      {"one image larger",
       4,
       4,
       1,
       30,
       12,
       {1, 3, 4},
       "4 枚の画像のうち、表示できるのは 3 枚です。\n\n"
       "画像サイズがヘッダー (20 x 12) と異なる画像: 1 枚"},
      {"one image smaller",
       4,
       4,
       2,
       10,
       8,
       {1, 2, 4},
       "画像サイズがヘッダー (20 x 12) と異なる画像: 1 枚"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_messages.clear();
    // Upright PNG images of 20 x 12, so placed frames equal the written pictures exactly.
    TestSet set = MakeTestSet(c.chunks, 20, 12, 2, true);
    set.info.imageCount = uint16_t(c.declared);
    if (c.oddOne >= 0) set.images[size_t(c.oddOne)].picture = TestPicture(c.oddW, c.oddH, 9);
    ASSERT_TRUE(WriteTestSet(m_dir.File("f.lum"), set));
    std::string text;
    // Runs the job to its end and keeps the final progress text.
    m_doc->SetExpansionRunner([&](ExpandJob& job) {
      RunStepJob(job);
      text = job.ProgressText();
    });
    ASSERT_TRUE(m_doc->OnOpenDocument(m_dir.File("f.lum")));
    ASSERT_EQ(m_viewerInfo.frames.size(), c.placedSerials.size());
    for (size_t i = 0; i < c.placedSerials.size(); ++i)
      EXPECT_EQ(m_viewerInfo.frames[i].serial, c.placedSerials[i]);
    // The frame size follows the header's 20 x 12 whatever the odd picture: 40 + 12 x 60 = 760.
    EXPECT_EQ(m_doc->FrameSize(), 40u + 12 * 60);
    EXPECT_EQ(m_doc->FrameCount(), uint32_t(c.declared));
    char expected[16];
    // The text gives chunks read over images declared, so the first case shows "  5 /   3".
    std::snprintf(expected, sizeof expected, "%3d / %3d", c.chunks, c.declared);
    EXPECT_EQ(text, expected);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_NE(m_messages[0].find(c.message), std::string::npos) << m_messages[0];
    // Every placed frame is where its index says.
    std::vector<uint8_t> frame(m_doc->FrameSize());
    for (size_t i = 0; i < c.placedSerials.size(); ++i) {
      ASSERT_TRUE(m_doc->ReadFrame(uint32_t(i), frame.data()));
      // Lossless and upright, so each frame is compared with the written picture of its serial.
      ExpectFrameEquals(frame.data(), set.images[size_t(c.placedSerials[i] - 1)].picture,
                        "frame " + std::to_string(i));
    }
  }
}

TEST_F(DocTest, HeaderRefusalsLeaveThePreviousFramesAlone) {
  TestSet good = MakeTestSet(2, 8, 8, 2, true);
  ASSERT_TRUE(WriteTestSet(m_dir.File("good.lum"), good));
  ASSERT_TRUE(m_doc->OnOpenDocument(m_dir.File("good.lum")));
  ASSERT_EQ(m_viewerInfo.frames.size(), 2u);
  // Frame 1 of the 8 x 8 set is 40 + 8 rows of 24 bytes. It is kept to show that later refusals
  // leave it untouched.
  const std::vector<uint8_t> before(m_doc->FramePointer(1), m_doc->FramePointer(1) + 40 + 8 * 24);

  // Every file below fails before expansion: no images, an unknown format code, bytes that are no
  // data file, a file cut after the info chunk, a folder, a missing file and an unreadable one.
  TestSet noImages = MakeTestSet(0, 8, 8, 2, true);
  TestSet badFormat = MakeTestSet(1, 8, 8, 2, true);
  badFormat.info.format = 7;
  ASSERT_TRUE(WriteTestSet(m_dir.File("empty.lum"), noImages));
  ASSERT_TRUE(WriteTestSet(m_dir.File("format.lum"), badFormat));
  WriteAll(m_dir.File("junk.lum"), std::vector<uint8_t>(100, 'x'));
  // Cut right after the header: no section chunk, so no images to reach.
  ASSERT_TRUE(WriteTestSet(m_dir.File("cut.lum"), good));
  // 16 bytes of chunk header plus the DataInfo keep only the info chunk.
  fs::resize_file(m_dir.File("cut.lum"), 16 + sizeof(DataInfo));
  fs::create_directory(m_dir.File("folder.lum"));
  WriteAll(m_dir.File("locked.lum"), ReadAll(m_dir.File("good.lum")));
  // The same bytes as good.lum, but with every permission removed.
  fs::permissions(m_dir.File("locked.lum"), fs::perms::none);
  struct Case {
    const char* file;
    const char* message;
    const char* reason;  // the system's reason, after the path
  };
  std::vector<Case> cases = {
      {"empty.lum", Text(MessageId::HeaderUnreadable), nullptr},
      {"junk.lum", Text(MessageId::HeaderUnreadable), nullptr},
      {"cut.lum", Text(MessageId::HeaderUnreadable), nullptr},
      {"format.lum", "画像形式 (7)", nullptr},
      {"missing.lum", Text(MessageId::CannotOpen), Text(MessageId::NotFound)},
      {"folder.lum", Text(MessageId::CannotOpen), Text(MessageId::IsFolder)},
  };
  // Root ignores permission bits, so the unreadable file is tried only when the test does not run
  // as root.
  if (::geteuid() != 0)
    cases.push_back({"locked.lum", Text(MessageId::CannotOpen), Text(MessageId::AccessDenied)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    m_messages.clear();
    bool ran = false;
    // A runner that only notes it was called: a refusal must come before any expansion starts.
    m_doc->SetExpansionRunner([&](ExpandJob&) { ran = true; });
    EXPECT_FALSE(m_doc->OnOpenDocument(m_dir.File(c.file)));
    EXPECT_FALSE(ran);
    ASSERT_EQ(m_messages.size(), 1u);
    // The fixed text stays whole on the first line; the file is named below it.
    const std::string firstLine = m_messages[0].substr(0, m_messages[0].find('\n'));
    EXPECT_NE(firstLine.find(c.message), std::string::npos) << m_messages[0];
    // Right after the first line come a newline and the full path of the file.
    EXPECT_EQ(m_messages[0].substr(firstLine.size(), m_dir.File(c.file).size() + 1),
              "\n" + m_dir.File(c.file));
    // For open failures the whole message is exactly three lines: the fixed text, the path and the
    // system's reason.
    if (c.reason) {
      EXPECT_EQ(m_messages[0], std::string(Text(MessageId::CannotOpen)) + "\n" +
                                   m_dir.File(c.file) + "\n" + c.reason);
    }
    // The previous document's two frames stay, and frame 1 keeps its bytes.
    EXPECT_EQ(m_viewerInfo.frames.size(), 2u);
    EXPECT_EQ(std::memcmp(m_doc->FramePointer(1), before.data(), before.size()), 0);
  }
  m_messages.clear();
  // An empty path fails without any message.
  EXPECT_FALSE(m_doc->OnOpenDocument(""));
  EXPECT_TRUE(m_messages.empty());
}

TEST_F(DocTest, ImagesThatCannotBeShownAreToldOnceWithTheirCause) {
  // Offset of image chunk i in a written set: info and section chunks first.
  auto chunkAt = [](const TestSet& set, size_t i) {
    // The info chunk is a 16-byte header and the DataInfo, and the section chunk is 16 bytes. Each
    // earlier image then adds its 16-byte header and its encoded bytes.
    uint64_t at = 16 + sizeof(DataInfo) + 16;
    for (size_t k = 0; k < i; ++k) at += 16 + EncodedImage(set, k).size();
    return at;
  };
  struct Case {
    const char* name;
    std::function<void(TestSet&, const std::string&)> spoil;  // after writing
    std::vector<int> placedSerials;
    const char* message;
  };
  // Every case starts from six turned images. Images 2, 4 and 6 (indexes 1, 3 and 5) hold five
  // bytes no reader decodes, so at most serials 1, 3 and 5 are placed.
  const std::vector<Case> cases = {
      {"half undecodable",
       [](TestSet&, const std::string&) {},
       {1, 3, 5},
       "6 枚の画像のうち、表示できるのは 3 枚です。\n\n読み取れない画像: 3 枚"},
      {"cut inside image 5",
       [&](TestSet& set, const std::string& path) {
         // Keeps image 5's header and ten of its bytes. Image 5 is cut and image 6 is gone, so two
         // are missing besides the unreadable 2 and 4, and only serials 1 and 3 are left.
         fs::resize_file(path, chunkAt(set, 4) + 16 + 10);
       },
       {1, 3},
       "6 枚の画像のうち、表示できるのは 2 枚です。\n\n読み取れない画像: 2 枚\n"
       "ファイルが途中で終わっているため欠けている画像: 2 枚"},
      {"last chunk running past the end",
       [&](TestSet& set, const std::string& path) {
         std::vector<uint8_t> bytes = ReadAll(path);
         const uint32_t huge = 0x7FFFFFF0;
         // The value written 12 bytes into the last chunk's header makes image 6 run past the end
         // of the file. That counts it as missing, while 2 and 4 stay unreadable.
         std::memcpy(bytes.data() + chunkAt(set, 5) + 12, &huge, 4);
         WriteAll(path, bytes);
       },
       {1, 3, 5},
       "6 枚の画像のうち、表示できるのは 3 枚です。\n\n読み取れない画像: 2 枚\n"
       "ファイルが途中で終わっているため欠けている画像: 1 枚"},
  };
  // Every case runs for each of the three formats, and the message must match exactly.
  for (unsigned format = 0; format < 3; ++format) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kFormatNames[format]) + " " + c.name);
      m_messages.clear();
      TestSet set = MakeTestSet(6, 16, 12, format, false);
      for (size_t i : {1u, 3u, 5u}) set.images[i].raw = {'B', 'M', 'x', 'y', 'z'};
      const std::string path = m_dir.File("p.lum");
      ASSERT_TRUE(WriteTestSet(path, set));
      // Applied to the written file, with set passed so the case can compute chunk offsets.
      c.spoil(set, path);
      ASSERT_TRUE(m_doc->OnOpenDocument(path));
      ASSERT_EQ(m_viewerInfo.frames.size(), c.placedSerials.size());
      for (size_t i = 0; i < c.placedSerials.size(); ++i)
        EXPECT_EQ(m_viewerInfo.frames[i].serial, c.placedSerials[i]);
      ASSERT_EQ(m_messages.size(), 1u);
      EXPECT_EQ(m_messages[0], c.message);
    }
  }
}

TEST_F(DocTest, ChangedFramesModifyTheDocumentUntilItsDataIsGivenUp) {
  ASSERT_TRUE(WriteTestSet(m_dir.File("good.lum"), MakeTestSet(2, 8, 8, 2, true)));
  WriteAll(m_dir.File("junk.lum"), std::vector<uint8_t>(100, 'x'));
  ASSERT_TRUE(m_doc->OnOpenDocument(m_dir.File("good.lum")));
  EXPECT_FALSE(m_doc->IsModified());
  // Marking the frames changed makes the document modified.
  m_doc->NoteFramesChanged();
  EXPECT_TRUE(m_doc->IsModified());
  // A refused file leaves the data, and its changes, as they were.
  EXPECT_FALSE(m_doc->OnOpenDocument(m_dir.File("junk.lum")));
  EXPECT_TRUE(m_doc->IsModified());
  // Opening data afresh clears the mark, and so does OnNewDocument below.
  ASSERT_TRUE(m_doc->OnOpenDocument(m_dir.File("good.lum")));
  EXPECT_FALSE(m_doc->IsModified());
  m_doc->NoteFramesChanged();
  m_doc->OnNewDocument();
  EXPECT_FALSE(m_doc->IsModified());
  // A bundle's data can be saved nowhere: nothing to keep or ask about.
  ASSERT_TRUE(m_doc->OnOpenDocument(m_dir.File("good.lum")));
  // With selfExtract set in the viewer info, a change leaves the document unmodified.
  m_viewerInfo.selfExtract = true;
  m_doc->NoteFramesChanged();
  EXPECT_FALSE(m_doc->IsModified());
}

TEST_F(DocTest, DataWithNoImageToShowLeavesTheDocumentEmpty) {
  TestSet good = MakeTestSet(2, 8, 8, 2, true);
  ASSERT_TRUE(WriteTestSet(m_dir.File("good.lum"), good));
  ASSERT_TRUE(m_doc->OnOpenDocument(m_dir.File("good.lum")));
  TestSet bad = MakeTestSet(3, 8, 8, 2, true);
  // All three images are undecodable.
  for (TestImage& im : bad.images) im.raw = {'n', 'o', 'p', 'e'};
  ASSERT_TRUE(WriteTestSet(m_dir.File("bad.lum"), bad));
  // Unlike a header refusal, this one gives up the earlier data: frames, count, size and data path
  // are all cleared. The message gives the count, then the path, then the cause.
  EXPECT_FALSE(m_doc->OnOpenDocument(m_dir.File("bad.lum")));
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_EQ(m_messages[0], "3 枚の画像を 1 枚も表示できませんでした。\n" + m_dir.File("bad.lum") +
                               "\n\n読み取れない画像: 3 枚");
  EXPECT_TRUE(m_viewerInfo.frames.empty());
  EXPECT_EQ(m_doc->FrameCount(), 0u);
  EXPECT_EQ(m_doc->FrameSize(), 0u);
  EXPECT_TRUE(m_doc->DataPath().empty());

  // A cancel before the first image is the user's choice: nothing is told.
  m_messages.clear();
  // Stepping zero images cancels before the first one. The open still succeeds and tells nothing.
  m_doc->SetExpansionRunner([](ExpandJob& job) { RunStepJobFor(job, 0); });
  EXPECT_TRUE(m_doc->OnOpenDocument(m_dir.File("good.lum")));
  EXPECT_TRUE(m_messages.empty());
}

TEST_F(DocTest, AFailedWriteToTheWorkFileIsToldAsSuchNotAsAWrongSize) {
  ForceWorkFile force(true);
  TestSet set = MakeTestSet(4, 64, 48, 1, true);
  ASSERT_TRUE(WriteTestSet(m_dir.File("w.lum"), set));
  // The full frame of a 64 x 48 picture, header included.
  const uint32_t frameSize = uint32_t(FrameBytes(64, 48));
  // Files may grow to two frames and a little: the work file's third frame
  // cannot be written (the temporary image files stay far below that).
  m_doc->SetExpansionRunner([&](ExpandJob& job) {
    // For this run only, the runner lowers the soft file-size limit to two frames plus 16 bytes.
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process. Both the limit and the handler are put back afterwards. A failed ASSERT leaves the
    // lambda before the job runs.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit low = old;
    low.rlim_cur = 2 * frameSize + 16;
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
    RunStepJob(job);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
  });
  ASSERT_TRUE(m_doc->OnOpenDocument(m_dir.File("w.lum")));
  // Two frames fit. The other two count as failed store writes and none as a wrong size, and the
  // message names only the failed writes.
  EXPECT_EQ(m_viewerInfo.frames.size(), 2u);
  EXPECT_EQ(m_doc->LastExpansion().storeWriteFailed, 2u);
  EXPECT_EQ(m_doc->LastExpansion().wrongSize, 0u);
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_EQ(m_messages[0],
            "4 枚の画像のうち、表示できるのは 2 "
            "枚です。\n\n作業ファイルへの書き込みに失敗した画像: 2 枚");
}

TEST_F(DocTest, AWorkFileThatCouldNotBeCreatedIsToldAsSuchNotAsTooLarge) {
  // The work file could not be made (a full or read-only disk).
  m_doc->Store().WorkFile().Close();
  ForceWorkFile force(true);
  TestSet set = MakeTestSet(2, 8, 8, 2, true);
  ASSERT_TRUE(WriteTestSet(m_dir.File("s.lum"), set));
  // The open fails with the NoWorkFile text and the path, not with a size message.
  EXPECT_FALSE(m_doc->OnOpenDocument(m_dir.File("s.lum")));
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_EQ(m_messages[0], std::string(Text(MessageId::NoWorkFile)) + "\n" + m_dir.File("s.lum"));
}

TEST_F(DocTest, DataTooLargeForMemoryAndDiskIsRefusedWholeBeforeExpanding) {
  ForceWorkFile force(true);
  TestSet set = MakeTestSet(1, 8, 8, 2, true);
  ASSERT_TRUE(WriteTestSet(m_dir.File("small.lum"), set));
  // A small set opens first, so the refusal below can be seen to clear its frames.
  ASSERT_TRUE(m_doc->OnOpenDocument(m_dir.File("small.lum")));
  // 8000 x 8000 x 65535 images: about 16.8 TB, beyond 32 bits and any disk here.
  set.info.width = 8000;
  set.info.height = 8000;
  set.info.imageCount = 65535;
  ASSERT_TRUE(WriteTestSet(m_dir.File("huge.lum"), set));
  // Checks that the refusal comes before the runner is ever called.
  bool ran = false;
  m_doc->SetExpansionRunner([&](ExpandJob&) { ran = true; });
  EXPECT_FALSE(m_doc->OnOpenDocument(m_dir.File("huge.lum")));
  EXPECT_FALSE(ran);
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_EQ(m_messages[0], std::string(Text(MessageId::TooLarge)) + "\n" + m_dir.File("huge.lum"));
  // The earlier frames are dropped, and the work file is cut to zero length.
  EXPECT_TRUE(m_viewerInfo.frames.empty());
  EXPECT_EQ(m_doc->FrameSize(), 0u);
  EXPECT_EQ(m_doc->Store().WorkFile().Length(), 0u);
}

TEST_F(DocTest, SelfExtractingFileIsReadAtItsOffsetAndOtherFilesFromZero) {
  TestSet set = MakeTestSet(3, 12, 9, 1, false);
  ASSERT_TRUE(WriteTestSet(m_dir.File("plain.lum"), set));
  std::string bundle(5000, '\x90');    // stands for the viewer stub
  const auto marker = NarrowMarker();  // no test program may hold its bytes
  bundle.append(marker.data(), marker.size());
  auto data = ReadAll(m_dir.File("plain.lum"));
  bundle.append(data.begin(), data.end());
  // Stub bytes, then the marker, then the whole of plain.lum.
  WriteAll(m_dir.File("bundle.bin"), std::vector<uint8_t>(bundle.begin(), bundle.end()));

  // Without the relaunch switch a bundle is not data.
  EXPECT_FALSE(m_doc->OnOpenDocument(m_dir.File("bundle.bin")));
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_EQ(m_messages[0],
            std::string(Text(MessageId::HeaderUnreadable)) + "\n" + m_dir.File("bundle.bin"));
  m_messages.clear();

  // The source is given with the offset where the copied data begins. A path spelled with an extra
  // /./ still matches it.
  m_doc->SetSelfExtractSource(m_dir.File("bundle.bin"), 5016);
  EXPECT_EQ(m_doc->StartOffsetFor(m_dir.Path().string() + "/./bundle.bin"), 5016u);
  ASSERT_TRUE(m_doc->OnOpenDocument(m_dir.File("bundle.bin")));
  EXPECT_EQ(m_viewerInfo.frames.size(), 3u);
  std::vector<uint8_t> fromBundle(m_doc->FramePointer(2),
                                  m_doc->FramePointer(2) + m_doc->FrameSize());

  // A later File Open of an ordinary data file reads it from its start.
  EXPECT_EQ(m_doc->StartOffsetFor(m_dir.File("plain.lum")), 0u);
  ASSERT_TRUE(m_doc->OnOpenDocument(m_dir.File("plain.lum")));
  EXPECT_TRUE(m_messages.empty());
  ASSERT_EQ(m_viewerInfo.frames.size(), 3u);
  // Frame 2 from the bundle equals frame 2 from the plain file, so reading started at the given
  // offset.
  EXPECT_EQ(std::memcmp(m_doc->FramePointer(2), fromBundle.data(), fromBundle.size()), 0);
}

TEST_F(DocTest, TemporaryFileThatCannotBeMadeCostsOnlyThatImage) {
  // Four upright JPEGs of 10 x 10.
  TestSet set = MakeTestSet(4, 10, 10, 1, true);
  ASSERT_TRUE(WriteTestSet(m_dir.File("s.lum"), set));
  // A folder in the way of image 2's temporary file, and a link in the way of
  // image 3's pointing outside: neither may be written through.
  fs::create_directory(m_workDir + "/" + TempImageName(2, 25, 30, ".jpg"));
  std::string outside = m_dir.File("outside.txt");
  WriteAll(outside, {'k', 'e', 'e', 'p'});
  // Temporary names are built from serial, tilt 25, the image's angle and the extension. Images 2
  // and 3 of these sets carry angles 30 and 60.
  fs::create_symlink(outside, m_workDir + "/" + TempImageName(3, 25, 60, ".jpg"));

  ASSERT_TRUE(m_doc->OnOpenDocument(m_dir.File("s.lum")));
  ASSERT_EQ(m_viewerInfo.frames.size(), 3u);
  EXPECT_EQ(m_viewerInfo.frames[0].serial, 1);
  EXPECT_EQ(m_viewerInfo.frames[1].serial, 3);
  EXPECT_EQ(m_viewerInfo.frames[2].serial, 4);
  // Only image 2 is left unwritten. Image 3 is still placed, and the file its link pointed at
  // keeps its bytes.
  EXPECT_EQ(m_doc->LastExpansion().notWritten, 1u);
  EXPECT_EQ(ReadAll(outside), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  // Only the folder planted in the way is left.
  EXPECT_EQ(LeftoverFiles(), (std::set<std::string>{TempImageName(2, 25, 30, ".jpg")}));
}

TEST_F(DocTest, NewDocumentCutsTheWorkFile) {
  ForceWorkFile force(true);
  TestSet set = MakeTestSet(2, 8, 8, 2, true);
  ASSERT_TRUE(WriteTestSet(m_dir.File("s.lum"), set));
  ASSERT_TRUE(m_doc->OnOpenDocument(m_dir.File("s.lum")));
  // Expansion filled the work file.
  EXPECT_GT(m_doc->Store().WorkFile().Length(), 0u);
  // A new document cuts the work file to zero length and clears the frame size and count.
  EXPECT_TRUE(m_doc->OnNewDocument());
  EXPECT_EQ(m_doc->Store().WorkFile().Length(), 0u);
  EXPECT_EQ(m_doc->FrameSize(), 0u);
  EXPECT_EQ(m_doc->FrameCount(), 0u);
}

TEST(WorkArea, DestructionRemovesTheWorkFolderButNothingALinkPointsAt) {
  TempDir dir;
  std::string outsideFile = dir.File("precious.txt");
  fs::create_directory(dir.File("outside"));
  std::string outsideInDir = dir.File("outside/also.txt");
  WriteAll(outsideFile, {'a'});
  WriteAll(outsideInDir, {'b'});
  // The area lies two levels deep; only $ts_temp itself may go when the document ends.
  const std::string area = dir.File("deep/er/$ts_temp");
  std::string work;
  {
    ViewerInfo info;
    CTurnsightDoc doc(info, area);
    work = info.workDir;
    // The document's folder is a direct child of the area.
    EXPECT_EQ(fs::path(work).parent_path(), area);
    // The work file is open but has no name left in the folder.
    EXPECT_TRUE(doc.Store().WorkFile().IsOpen());
    EXPECT_FALSE(fs::exists(doc.WorkFilePath()));
    // The folder is open to its owner only: mode 0700.
    struct stat st {};
    ASSERT_EQ(::stat(work.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Links to a file and to a folder outside, plus a nested tree holding a file, are put in the
    // work folder before the document ends.
    fs::create_symlink(outsideFile, work + "/link-to-file");
    fs::create_directory_symlink(dir.File("outside"), work + "/link-to-dir");
    fs::create_directories(work + "/sub/sub");
    WriteAll(work + "/sub/sub/left.bmp", {'c'});
  }
  // symlink_status makes a link left in place count as existing. The area is gone, deep/er stays,
  // and both files outside keep their bytes.
  EXPECT_FALSE(fs::exists(fs::symlink_status(area)));
  EXPECT_TRUE(fs::exists(dir.File("deep/er")));
  EXPECT_EQ(ReadAll(outsideFile), std::vector<uint8_t>{'a'});
  EXPECT_EQ(ReadAll(outsideInDir), std::vector<uint8_t>{'b'});
}

TEST(WorkArea, DeleteTreeOfALinkRemovesOnlyTheLink) {
  TempDir dir;
  fs::create_directory(dir.File("target"));
  WriteAll(dir.File("target/f"), {'x'});
  fs::create_directory_symlink(dir.File("target"), dir.File("link"));
  // Deleting a directory link removes only the link, and the folder it pointed at keeps its file.
  EXPECT_TRUE(CTurnsightDoc::DeleteTree(dir.File("link")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.File("link"))));
  EXPECT_EQ(ReadAll(dir.File("target/f")), std::vector<uint8_t>{'x'});
  // An empty path and the root are refused with false.
  EXPECT_FALSE(CTurnsightDoc::DeleteTree(""));
  EXPECT_FALSE(CTurnsightDoc::DeleteTree("/"));
}

TEST(WorkArea, MakeDirectoriesCreatesEveryMissingLevel) {
  TempDir dir;
  // Returns 0 for an empty path. It returns 1 when every level exists afterwards, whether made now
  // or already there, with or without a trailing slash.
  EXPECT_EQ(CTurnsightDoc::MakeDirectories(""), 0);
  EXPECT_EQ(CTurnsightDoc::MakeDirectories(dir.File("a/b/c/")), 1);
  EXPECT_TRUE(fs::is_directory(dir.File("a/b/c")));
  EXPECT_EQ(CTurnsightDoc::MakeDirectories(dir.File("a/b/d")), 1);
  EXPECT_TRUE(fs::is_directory(dir.File("a/b/d")));
  EXPECT_EQ(CTurnsightDoc::MakeDirectories(dir.File("a/b/d")), 1);  // existing: fine
}

TEST(WorkArea, DefaultIsBesideTheProgramWhenThatFolderIsWritable) {
  std::string exeDir = DirectoryOf(ExecutablePath());
  // The test needs the program's folder to be writable.
  ASSERT_EQ(::access(exeDir.c_str(), W_OK), 0);
  const bool existed = fs::exists(exeDir + "$ts_temp");
  // The default is $ts_temp joined straight onto DirectoryOf's result, so that result ends with a
  // separator.
  EXPECT_EQ(DefaultWorkArea(), exeDir + "$ts_temp");
  // Only a folder the call itself made is removed, and rmdir removes it only when empty.
  if (!existed) ::rmdir((exeDir + "$ts_temp").c_str());  // made just now, and empty
}

namespace {
// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  // Records whether the variable was set and what it held, then overrides it.
  ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    const char* old = std::getenv(name);
    m_had = old != nullptr;
    if (old) m_old = old;
    setenv(name, value.c_str(), 1);
  }
  // Puts back the old value, or removes the variable when there was none.
  ~ScopedEnv() {
    if (m_had)
      setenv(m_name, m_old.c_str(), 1);
    else
      unsetenv(m_name);
  }

 private:
  // Kept as a pointer, so the name must outlive the object; the tests pass string literals.
  const char* m_name;
  bool m_had = false;
  std::string m_old;
};

// The work folders (view-*) in an area.
std::vector<std::string> FoldersIn(const std::string& area) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code form makes a missing area yield an empty list instead of throwing. Full paths
  // are sorted so the list compares as a vector.
  for (const auto& e : fs::directory_iterator(area, ec)) names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  return names;
}
}  // namespace

TEST(WorkArea, AFolderThatCannotBeUsedGivesWayToOneInTheUsersCacheNotTheRuntimeFolder) {
  TempDir dir;
  fs::create_directory(dir.File("runtime"));
  // The runtime and cache folders point into the temp folder. The expected fallback is
  // turnsight/$ts_temp under the cache folder.
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir.File("runtime"));
  ScopedEnv cache("XDG_CACHE_HOME", dir.File("cache"));
  const std::string cacheArea = dir.File("cache/turnsight/$ts_temp");

  fs::create_directory(dir.File("elsewhere"));
  struct Case {
    const char* name;
    std::function<void(const std::string&)> plant;
  };
  // Each case makes the wanted area unusable in a different way.
  std::vector<Case> cases = {
      {"a link planted",
       [&](const std::string& p) { fs::create_directory_symlink(dir.File("elsewhere"), p); }},
      {"a file in the way", [](const std::string& p) { WriteAll(p, {'f'}); }},
  };
  // Changing a folder's owner to another user needs root, so the third case runs only as root.
  if (::geteuid() == 0) {
    cases.push_back({"another user's folder", [](const std::string& p) {
                       fs::create_directory(p);
                       ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
                     }});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string wanted = dir.File(std::string("beside-") + c.name + "/$ts_temp");
    fs::create_directories(fs::path(wanted).parent_path());
    c.plant(wanted);
    // UsableWorkArea gives the cache area instead of the wanted one.
    EXPECT_EQ(UsableWorkArea(wanted), cacheArea);
    {
      ViewerInfo info;
      // A document asked for the wanted area works under the cache area and keeps its work file
      // there. It expands into the work file with temporary files in its own folder.
      CTurnsightDoc doc(info, wanted);
      EXPECT_EQ(fs::path(info.workDir).parent_path(), cacheArea);
      EXPECT_EQ(doc.WorkFilePath(), info.workDir + "/$view.dat");
      EXPECT_TRUE(doc.Store().WorkFile().IsOpen());
      TestSet set = MakeTestSet(2, 8, 8, 1, false);
      ASSERT_TRUE(WriteTestSet(dir.File("s.lum"), set));
      ForceWorkFile force(true);
      ASSERT_TRUE(doc.OnOpenDocument(dir.File("s.lum")));
      EXPECT_EQ(info.frames.size(), 2u);
      // rfind at position 0 tests that the file name begins with the work folder.
      EXPECT_EQ(info.frames[0].fileName.rfind(info.workDir + "/", 0), 0u);
    }
    // What was planted stays as it was. The link's target and the runtime folder remain empty.
    EXPECT_TRUE(fs::exists(fs::symlink_status(wanted)));  // left as it was
    EXPECT_TRUE(fs::is_empty(dir.File("elsewhere")));
    EXPECT_TRUE(fs::is_empty(dir.File("runtime")));  // memory is no place for frames
  }
  // An empty wish is no exception.
  EXPECT_EQ(UsableWorkArea(""), cacheArea);
}

TEST(WorkArea, EveryDocumentWorksInAFolderOfItsOwnThatNoOtherRemoves) {
  // Two viewers on one work area: the second starts, opens its own data and
  // ends while the first holds its frames in the work file.
  TempDir dir;
  const std::string area = dir.File("work/$ts_temp");
  TestSet set = MakeTestSet(3, 16, 12, 1, false);
  ASSERT_TRUE(WriteTestSet(dir.File("s.lum"), set));
  // Both documents place their frames in the work file.
  ForceWorkFile force(true);
  ViewerInfo infoA;
  CTurnsightDoc a(infoA, area);
  ASSERT_TRUE(a.OnOpenDocument(dir.File("s.lum")));
  ASSERT_FALSE(a.IsInMemory());
  // a's frames, read before b exists, to compare after b ends.
  std::vector<std::vector<uint8_t>> before;
  for (uint32_t i = 0; i < 3; ++i) {
    before.emplace_back(a.FrameSize());
    ASSERT_TRUE(a.ReadFrame(i, before.back().data()));
  }
  const uint64_t length = a.Store().WorkFile().Length();
  {
    ViewerInfo infoB;
    // b gets a sibling folder under the same area.
    CTurnsightDoc b(infoB, area);
    EXPECT_NE(b.WorkDir(), a.WorkDir());
    EXPECT_EQ(fs::path(b.WorkDir()).parent_path(), area);
    ASSERT_TRUE(b.OnOpenDocument(dir.File("s.lum")));
  }
  // b's end leaves a's work file open, its length unchanged and its frames intact. Only a's folder
  // remains in the area.
  EXPECT_TRUE(a.Store().WorkFile().IsOpen());
  EXPECT_EQ(a.Store().WorkFile().Length(), length);
  for (uint32_t i = 0; i < 3; ++i) {
    std::vector<uint8_t> now(a.FrameSize());
    ASSERT_TRUE(a.ReadFrame(i, now.data()));
    EXPECT_EQ(now, before[i]) << "frame " << i;
  }
  EXPECT_EQ(FoldersIn(area), std::vector<std::string>{a.WorkDir()});
}

TEST(WorkArea, ACleanupRemovesOnlyTheFoldersOfProcessesThatAreGone) {
  TempDir dir;
  const std::string area = dir.File("$ts_temp");
  // A process that ended without removing its folder (killed).
  std::string left;
  // The pipe carries the child's folder path to the parent.
  int pipeFd[2];
  ASSERT_EQ(::pipe(pipeFd), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child creates a folder that is never destroyed. _exit then ends the process without
  // destructors or atexit handlers, leaving the folder as a killed process would. The exit status
  // is 0 only when the folder was made and its whole path written.
  if (child == 0) {
    WorkFolder* folder = new WorkFolder;  // never destroyed: as if killed
    const bool made = folder->Create(area);
    const std::string path = made ? folder->Path() : std::string();
    const ssize_t n = ::write(pipeFd[1], path.data(), path.size());
    ::_exit(made && n == ssize_t(path.size()) ? 0 : 1);
  }
  ::close(pipeFd[1]);
  char buffer[4096];
  // One read takes the whole path. A failed read gives an empty path through the max with 0 below.
  const ssize_t n = ::read(pipeFd[0], buffer, sizeof buffer);
  ::close(pipeFd[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  left.assign(buffer, size_t(std::max<ssize_t>(n, 0)));
  // A file inside the abandoned folder, so the cleanup must remove a folder that is not empty.
  WriteAll(left + "/$view.dat", {1, 2, 3});

  WorkFolder live;
  ASSERT_TRUE(live.Create(area));  // the cleanup on creation takes the dead one's folder
  EXPECT_FALSE(fs::exists(left));
  EXPECT_EQ(FoldersIn(area), std::vector<std::string>{live.Path()});

  // A live folder is never taken, however often the cleanup runs, and other
  // entries of the area are none of its business.
  WriteAll(area + "/notes.txt", {'n'});
  // Returns 0: the live folder's process still runs, and notes.txt is not a work folder.
  EXPECT_EQ(WorkFolder::RemoveAbandoned(area), 0);
  EXPECT_TRUE(fs::is_directory(live.Path()));
  const std::string path = live.Path();
  // Remove takes only its own folder. The area stays while notes.txt is there.
  live.Remove();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::exists(area + "/notes.txt"));  // the area stays while not empty
  fs::remove(area + "/notes.txt");
  {
    WorkFolder last;
    ASSERT_TRUE(last.Create(area));
  }
  EXPECT_FALSE(fs::exists(area));  // the last folder takes the area with it
}

TEST(WorkArea, AnExpansionWithoutAWorkDirectoryDoesNotStart) {
  TempDir dir;
  TestSet set = MakeTestSet(1, 8, 8, 2, true);
  ASSERT_TRUE(WriteTestSet(dir.File("s.lum"), set));
  FrameStore store;
  // The capacity from the header fits in memory, so the store needs no work file.
  ASSERT_EQ(store.Prepare(StoreCapacity(set.info)), FrameStore::Placement::Memory);
  ViewerInfo info;  // no work directory
  // The info has no workDir, so Start fails and StartFailed reports it.
  ExpandJob job(dir.File("s.lum"), 0, store, info);
  EXPECT_FALSE(job.Start());
  EXPECT_TRUE(job.StartFailed());
}

namespace {
// What one expansion run left behind: the store's bytes and the job's counts.
struct ExpandRun {
  std::vector<uint8_t> stored;  // the bytes placed, in order
  std::vector<int32_t> serials;
  // Counters copied from the job before it is destroyed.
  uint32_t done = 0, placed = 0, undecodable = 0, wrongSize = 0, surplus = 0, missing = 0;
  // The frame size the job last used; Expand reads the placed frames back with it.
  uint32_t lastFrameSize = 0;
  bool cancelled = false;
  std::set<std::string> leftovers;  // files in the work folder besides the store

  // Everything but the cancel flag, for comparing two runs.
  bool operator==(const ExpandRun& o) const {
    // Leftover file names are compared too, so a temporary file kept by one run makes runs differ.
    return stored == o.stored && serials == o.serials && done == o.done && placed == o.placed &&
           undecodable == o.undecodable && wrongSize == o.wrongSize && surplus == o.surplus &&
           missing == o.missing && lastFrameSize == o.lastFrameSize && leftovers == o.leftovers;
  }
};

// Expands path into a fresh store on threads threads; maxSteps cancels after
// that many steps (UINT32_MAX runs to the end).
ExpandRun Expand(const std::string& path, bool workFile, int threads, uint32_t maxSteps) {
  // Each run gets its own placement, temp folder and store, so runs share nothing.
  ForceWorkFile force(workFile);
  TempDir dir;
  ExpandRun run;
  DataInfo header;
  std::vector<ImageChunkInfo> chunks;
  // A file whose chunks cannot be listed gives an empty run.
  if (ListImageChunks(path, 0, header, chunks) != LumReader::Status::Ok) return run;
  FrameStore store;
  // The store's work file and the job's temporary images share one fresh temp folder, which also
  // serves as workDir below.
  store.OpenWorkFile(dir.File("$view.dat"));
  // The store is prepared for the header's capacity, and the placement must follow the forced
  // budget.
  const FrameStore::Placement placement = store.Prepare(StoreCapacity(header));
  EXPECT_EQ(placement, workFile ? FrameStore::Placement::WorkFile : FrameStore::Placement::Memory);
  ViewerInfo info;
  info.workDir = dir.Path().string();
  {
    ExpandJob job(path, 0, store, info);
    // One thread is the one-thread path; more give a pool beside the stepping thread.
    job.SetTurnThreads(threads);
    // Runs to the end when maxSteps is UINT32_MAX, or cancels after that many steps.
    const StepRunResult result =
        maxSteps == UINT32_MAX ? RunStepJob(job) : RunStepJobFor(job, maxSteps);
    run.cancelled = result == StepRunResult::Cancelled;
    run.done = job.Done();
    run.placed = job.Placed();
    run.undecodable = job.Undecodable();
    run.wrongSize = job.WrongSize();
    run.surplus = job.Surplus();
    run.missing = job.Missing();
    run.lastFrameSize = job.LastFrameSize();
  }  // no thread of the job is left to write
  // Serials of the placed frames, in placement order.
  for (const FrameEntry& e : info.frames) run.serials.push_back(e.serial);
  run.stored.resize(store.Used());
  if (store.Used() > 0) {
    // Each placed frame i is read into slot i, so stored holds the frames in index order.
    const uint32_t frameSize = run.lastFrameSize;
    for (uint32_t i = 0; i < run.placed; ++i)
      EXPECT_TRUE(store.ReadFrame(i, frameSize, run.stored.data() + size_t(i) * frameSize));
  }
  // The store's own file is left out, so leftovers lists only temporary files still present.
  for (const auto& e : fs::directory_iterator(dir.Path()))
    if (e.path().filename() != "$view.dat") run.leftovers.insert(e.path().filename().string());
  return run;
}

// Pools of 1, 2, 4 and 8 threads besides the stepping one.
const int kPoolThreads[] = {2, 3, 5, 9};

// Where each image chunk of a data file begins.
std::vector<uint64_t> ImageChunkOffsets(const std::string& path) {
  LumReader reader;
  std::vector<uint64_t> offsets;
  // Reads from offset 0; a file that cannot be opened gives no offsets.
  if (reader.OpenForImages(path, 0) != LumReader::Status::Ok) return offsets;
  ChunkHeader h;
  while (reader.NextImage(h)) {
    // The position just after a chunk header, minus the header's size, is where the chunk begins.
    offsets.push_back(reader.Position() - sizeof h);
    reader.SkipPayload(h.length);
  }
  return offsets;
}

// Gives the image chunks of a data file at the given indexes one serial, so
// their temporary files have one name.
void GiveOneSerial(const std::string& path, std::initializer_list<size_t> which) {
  const std::vector<uint64_t> offsets = ImageChunkOffsets(path);
  std::FILE* fp = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(fp, nullptr);
  // Every chosen chunk gets serial 7, so chunks with equal angles map to one temporary name.
  const uint32_t serial = 7;
  for (size_t i : which) {
    ASSERT_LT(i, offsets.size());
    // Opened with r+b, so only the serial field of each chunk header changes.
    std::fseek(fp, long(offsets[i] + offsetof(ChunkHeader, serial)), SEEK_SET);
    std::fwrite(&serial, sizeof serial, 1, fp);
  }
  std::fclose(fp);
}
}  // namespace

// The pool decodes, turns and writes ahead; the frames, the counts and the
// cancel points must be those of the one-thread path.
TEST(ExpandThreads, APoolPlacesTheSameBytesAndCancelsBetweenTheSameImages) {
  TempDir dir;
  for (unsigned format = 0; format < 3; ++format) {
    for (bool upright : {false, true}) {
      TestSet set = MakeTestSet(6, 37, 23, format, upright);
      // The fourth image (index 3) is undecodable.
      set.images[3].raw = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
      const std::string path = dir.File("set.lum");
      ASSERT_TRUE(WriteTestSet(path, set));
      for (bool workFile : {false, true}) {
        SCOPED_TRACE(std::string(kFormatNames[format]) + (upright ? " upright" : " turned") +
                     (workFile ? " work file" : " memory"));
        // The one-thread run to the end is the reference: 5 placed, 1 undecodable.
        const ExpandRun one = Expand(path, workFile, 1, UINT32_MAX);
        ASSERT_EQ(one.placed, 5u);
        EXPECT_EQ(one.undecodable, 1u);
        for (int threads : kPoolThreads) {
          // Cancels after 0, 1, 3, 4 and 6 steps, plus a run to the end.
          for (uint32_t steps : {UINT32_MAX, 0u, 1u, 3u, 4u, 6u}) {
            SCOPED_TRACE("threads " + std::to_string(threads) + " steps " + std::to_string(steps));
            const ExpandRun two = Expand(path, workFile, threads, steps);
            // Frames so far: one per step, the undecodable fourth image placing none.
            const uint32_t placed = steps == UINT32_MAX ? 5u : steps - (steps > 3 ? 1 : 0);
            EXPECT_EQ(two.placed, placed);
            // Done counts each image stepped, up to the six in the file.
            EXPECT_EQ(two.done, std::min(steps, 6u));
            EXPECT_EQ(two.undecodable, steps > 3 ? 1u : 0u);
            EXPECT_EQ(two.cancelled, steps != UINT32_MAX);
            EXPECT_EQ(two.serials,
                      std::vector<int32_t>(one.serials.begin(), one.serials.begin() + placed));
            ASSERT_LE(two.stored.size(), one.stored.size());
            EXPECT_TRUE(std::equal(two.stored.begin(), two.stored.end(), one.stored.begin()));
            // All frames share one size, so 5 frames of the reference scale to the number placed.
            EXPECT_EQ(two.stored.size(), one.stored.size() / 5 * placed);
            EXPECT_TRUE(two.leftovers.empty());
          }
        }
      }
    }
  }
}

// What goes wrong on the way must go wrong the same with the pool: images
// that share a temporary file name, a picture of another size, more images
// than declared, and a file cut inside an image.
TEST(ExpandThreads, APoolMeetsNamesSizesSurplusAndACutFileAsOneThreadDoes) {
  TempDir dir;
  struct Case {
    const char* name;
    std::function<void(TestSet&)> change;           // on the set before it is written
    std::function<void(const std::string&)> after;  // on the file written
  };
  const Case cases[] = {
      {"one name for every image",
       [](TestSet& set) {
         // Every image turned by 90, so their temporary names can differ only by serial.
         for (TestImage& image : set.images) image.angle = 90;
       },
       [](const std::string& path) {
         // All eight chunks get serial 7, so every image wants the same temporary file name.
         GiveOneSerial(path, {0, 1, 2, 3, 4, 5, 6, 7});
       }},
      {"another size and more than declared",
       [](TestSet& set) {
         // Image 2 becomes 20 x 23 against the set's 160 x 120, and only 4 of the 8 images are
         // declared.
         set.images[1].picture = TestPicture(20, 23, 5);
         set.info.imageCount = 4;
       },
       nullptr},
      {"cut inside the fifth image", nullptr,
       [](const std::string& path) {
         // Cuts 10 bytes into the fifth chunk's payload; at throws if the file has fewer than five
         // chunks.
         fs::resize_file(path, ImageChunkOffsets(path).at(4) + sizeof(ChunkHeader) + 10);
       }},
  };
  for (const Case& c : cases) {
    // Eight turned JPEGs of 160 x 120 per case.
    TestSet set = MakeTestSet(8, 160, 120, 1, false);
    if (c.change) c.change(set);
    const std::string path = dir.File("set.lum");
    ASSERT_TRUE(WriteTestSet(path, set));
    if (c.after) c.after(path);
    for (bool workFile : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (workFile ? " work file" : " memory"));
      const ExpandRun one = Expand(path, workFile, 1, UINT32_MAX);
      // The reference run must place at least one frame for the comparison to mean anything.
      EXPECT_GT(one.placed, 0u);
      for (int threads : kPoolThreads) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        // A few runs, as a clash between threads may show only now and then.
        for (int run = 0; run < 3; ++run)
          EXPECT_TRUE(Expand(path, workFile, threads, UINT32_MAX) == one);
      }
    }
  }
}

// The pool's pictures ahead stay within a quarter of the memory beside the
// store; with too little for one each, fewer threads decode.
TEST(ExpandThreads, ThePoolHoldsNoMorePicturesThanTheMemoryLeftAllows) {
  // The size of one frame, in bytes, used for every case.
  constexpr uint64_t kFrame = 5'760'054;
  const struct {
    int threads;
    uint64_t memoryLeft;
    int poolThreads;
    uint32_t ahead;
  } cases[] = {
      {2, 64 * kFrame, 2, 4},  // plenty: twice the threads
      {32, 1024 * kFrame, 32, 64},
      {32, 4 * 40 * kFrame, 32, 40},  // between one and two per thread
      {32, 4 * 8 * kFrame, 8, 8},     // room for 8: 8 threads, one each
      {8, 4 * kFrame, 1, 1},          // room for one: the one-thread path
      {8, 0, 1, 1},
      {0, 64 * kFrame, 1, 2},  // no thread asked for counts as one
  };
  // Worked cases: 64 frames of memory give a quarter of 16, and 2 threads hold twice their number,
  // 4. A quarter of 40 frames gives 32 threads 40 pictures. A quarter of 8 cuts the pool to 8
  // threads, one picture each. Zero threads count as one thread with 2 ahead.
  for (const auto& c : cases) {
    const PoolSize size = ExpansionPoolSize(c.threads, kFrame, c.memoryLeft);
    EXPECT_EQ(size.threads, c.poolThreads) << c.threads << " threads, " << c.memoryLeft;
    EXPECT_EQ(size.imagesAhead, c.ahead) << c.threads << " threads, " << c.memoryLeft;
    // A quarter of the memory left bounds the pictures held ahead, but one frame is always
    // allowed, as the case with no memory shows.
    EXPECT_LE(uint64_t(size.imagesAhead) * kFrame, std::max(c.memoryLeft / 4, kFrame));
  }
}
