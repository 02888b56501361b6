// lumtool's thumbnail and animation, the turn they follow, and the GIF's
// palette. The GIF is read back with giflib's own decoder; the pictures are
// compared with the frames the viewer's expansion writes (lumtool expand).
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/datafile/demo_data.h"
#include "core/export/palette.h"
#include "core/export/video_job.h"
#include "core/imaging/codecs.h"
#include "core/imaging/frame_surface.h"
#include "core/imaging/image_writer.h"
#include "core/imaging/scale_bar.h"
#include "core/imaging/stored_image.h"
#include "core/viewer/shown_pictures.h"
#include "core/viewer/view_rules.h"
#include "lum_test_data.h"
#include "test_util.h"

namespace {

// A demo set: png, 160 x 120, 12 stage positions a tilt.
std::string MakeDemo(const TempDir& dir, const std::string& name, const std::string& tilts) {
  const std::string path = dir.File(name);
  std::string out;
  EXPECT_EQ(RunCommand(LumtoolPath() + " demo '" + path +
                           "' --size 160x120 --step 30 --format png --tilts " + tilts,
                       &out),
            0)
      << out;
  return path;
}

DibBuffer ReadPicture(const std::string& path, unsigned format) {
  DibBuffer dib;
  std::FILE* fp = std::fopen(path.c_str(), "rb");
  if (!fp) return dib;
  if (!DecodeStoredImage(fp, format, dib)) dib.clear();
  std::fclose(fp);
  return dib;
}

// The frame the viewer's expansion writes for (serial, tilt, angle).
DibBuffer ExpandedFrame(const std::string& dir, int serial, int tilt, int angle) {
  char name[32];
  std::snprintf(name, sizeof name, "/%04d_%02d_%03d.bmp", serial, tilt, angle);
  return ReadPicture(dir + name, 0);
}

// Pixel (x, y from the top) of a packed 24-bit bottom-up DIB as R, G, B.
void PixelAt(const DibBuffer& dib, int x, int y, int rgb[3]) {
  const BitmapInfoHeader& h = DibHeader(dib.data());
  const uint8_t* p =
      dib.data() + 40 + size_t(h.height - 1 - y) * Stride24(uint64_t(h.width)) + size_t(3 * x);
  rgb[0] = p[2];
  rgb[1] = p[1];
  rgb[2] = p[0];
}

// Mean absolute difference per channel between a GIF picture and a DIB.
double MeanDifference(const GifFileType* gif, int index, const DibBuffer& dib) {
  const SavedImage& image = gif->SavedImages[index];
  const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
  const int w = image.ImageDesc.Width, h = image.ImageDesc.Height;
  double sum = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const GifColorType& c = map->Colors[image.RasterBits[size_t(y) * size_t(w) + size_t(x)]];
      int rgb[3];
      PixelAt(dib, x, y, rgb);
      sum += std::abs(c.Red - rgb[0]) + std::abs(c.Green - rgb[1]) + std::abs(c.Blue - rgb[2]);
    }
  return sum / (3.0 * w * h);
}

struct GifFile {
  GifFileType* gif = nullptr;
  explicit GifFile(const std::string& path) {
    int error = 0;
    gif = DGifOpenFileName(path.c_str(), &error);
    if (gif && DGifSlurp(gif) != GIF_OK) {
      DGifCloseFile(gif, &error);
      gif = nullptr;
    }
  }
  ~GifFile() {
    int error = 0;
    if (gif) DGifCloseFile(gif, &error);
  }
  // Delay of picture i in hundredths of a second, -1 without a control block.
  int Delay(int i) const {
    GraphicsControlBlock gcb;
    return DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK ? gcb.DelayTime : -1;
  }
  // The application extension "NETSCAPE2.0" with loop count 0 (for ever).
  bool LoopsForever() const {
    const SavedImage& first = gif->SavedImages[0];
    for (int i = 0; i + 1 < first.ExtensionBlockCount; ++i) {
      const ExtensionBlock& b = first.ExtensionBlocks[i];
      const ExtensionBlock& next = first.ExtensionBlocks[i + 1];
      if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
          !std::memcmp(b.Bytes, "NETSCAPE2.0", 11) && next.ByteCount == 3 && next.Bytes[0] == 1 &&
          next.Bytes[1] == 0 && next.Bytes[2] == 0)
        return true;
    }
    return false;
  }
};

}  // namespace

TEST(FullTurn, FollowsTheViewsStepping) {
  // One top-down frame, then a turn of four at 25 and at 45 degrees.
  const ViewerInfo info =
      FrameTable({{0, 0}, {25, 0}, {25, 90}, {25, 180}, {25, 270}, {45, 0}, {45, 90}, {45, 180}});
  const std::vector<ShownFrame> tilt0 = FullTurn(info, 0);
  ASSERT_EQ(tilt0.size(), 4u);  // the reference slot's frames
  const double angles[] = {360, 270, 180, 90};
  for (size_t i = 0; i < tilt0.size(); ++i) {
    EXPECT_EQ(tilt0[i].frame, 0);
    EXPECT_TRUE(tilt0[i].turnInPlane);
    EXPECT_EQ(tilt0[i].angle, angles[i]);
  }
  const std::vector<ShownFrame> tilt45 = FullTurn(info, 3);
  ASSERT_EQ(tilt45.size(), 3u);
  for (size_t i = 0; i < tilt45.size(); ++i) {
    EXPECT_EQ(tilt45[i].frame, int(5 + i));
    EXPECT_FALSE(tilt45[i].turnInPlane);
  }
  EXPECT_TRUE(FullTurn(info, 2).empty());  // no 35-degree frames
  EXPECT_TRUE(FullTurn(info, 7).empty());

  // Tilt 0 alone: each frame by its own display angle.
  const std::vector<ShownFrame> alone = FullTurn(FrameTable({{0, 0}, {0, 120}}), 0);
  ASSERT_EQ(alone.size(), 2u);
  EXPECT_EQ(alone[1].frame, 1);
  EXPECT_EQ(alone[1].angle, 240.0);
}

TEST(FitWithin, KeepsTheAspectAndNeverEnlarges) {
  const struct {
    int w, h, limit, outW, outH;
  } cases[] = {{800, 600, 128, 128, 96},
               {600, 800, 128, 96, 128},
               {100, 50, 128, 100, 50},
               {1000, 1, 10, 10, 1},
               {333, 333, 100, 100, 100}};
  for (const auto& c : cases) {
    int w = 0, h = 0;
    FitWithin(c.w, c.h, c.limit, w, h);
    EXPECT_EQ(w, c.outW) << c.w << "x" << c.h << " in " << c.limit;
    EXPECT_EQ(h, c.outH) << c.w << "x" << c.h << " in " << c.limit;
  }
}

TEST(QuantizePicture, KeepsFewColoursExactAndApproachesMany) {
  // Three colours: exact.
  DibBuffer few = MakeDib24(30, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 30; ++x) {
      uint8_t* p = few.data() + 40 + size_t(y) * Stride24(30) + size_t(3 * x);
      p[0] = uint8_t(x < 10 ? 255 : 0);
      p[1] = uint8_t(x >= 10 && x < 20 ? 200 : 0);
      p[2] = uint8_t(x >= 20 ? 7 : 0);
    }
  IndexedPicture exact = QuantizePicture(few.data());
  ASSERT_EQ(exact.Colours(), 3);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 30; ++x) {
      int rgb[3];
      PixelAt(few, x, y, rgb);
      const uint8_t* e = exact.palette.data() + 3 * exact.indices[size_t(y * 30 + x)];
      ASSERT_TRUE(e[0] == rgb[0] && e[1] == rgb[1] && e[2] == rgb[2]) << x << "," << y;
    }

  // A rendered view has thousands of colours: at most 256 entries, close on
  // average.
  const DibBuffer view = RenderDemoView(160, 120, 35, 40, false);
  IndexedPicture reduced = QuantizePicture(view.data());
  EXPECT_LE(reduced.Colours(), 256);
  EXPECT_GT(reduced.Colours(), 64);
  double sum = 0;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) {
      int rgb[3];
      PixelAt(view, x, y, rgb);
      const uint8_t* e = reduced.palette.data() + 3 * reduced.indices[size_t(y * 160 + x)];
      for (int c = 0; c < 3; ++c) sum += std::abs(e[c] - rgb[c]);
    }
  EXPECT_LT(sum / (3.0 * 160 * 120), 2.5);
}

TEST(LumtoolAnimate, WritesOneTurnThatDecodesBack) {
  TempDir dir;
  const std::string data = MakeDemo(dir, "demo.lum", "0,25,35");
  const std::string frames = dir.File("frames");
  std::string out;
  ASSERT_EQ(RunCommand(LumtoolPath() + " expand '" + data + "' '" + frames + "'", &out), 0) << out;

  // Tilt 35: its own frames, serials 14 to 25, at 70 ms.
  const std::string gif35 = dir.File("t35.gif");
  ASSERT_EQ(
      RunCommand(LumtoolPath() + " animate '" + data + "' '" + gif35 + "' --tilt 35 --interval 70",
                 &out),
      0)
      << out;
  {
    GifFile gif(gif35);
    ASSERT_NE(gif.gif, nullptr);
    EXPECT_EQ(gif.gif->SWidth, 160);
    EXPECT_EQ(gif.gif->SHeight, 120);
    ASSERT_EQ(gif.gif->ImageCount, 12);
    EXPECT_TRUE(gif.LoopsForever());
    for (int i = 0; i < 12; ++i) {
      EXPECT_EQ(gif.Delay(i), 7) << i;
      const DibBuffer frame = ExpandedFrame(frames, 14 + i, 35, 30 * i);
      ASSERT_FALSE(frame.empty()) << i;
      EXPECT_LT(MeanDifference(gif.gif, i, frame), 2.5) << i;
    }
  }

  // The default tilt is 0: the top-down frame turned in the plane, as the
  // view shows it, through the 12 angles of tilt 25.
  const std::string gif0 = dir.File("t0.gif");
  ASSERT_EQ(RunCommand(LumtoolPath() + " animate '" + data + "' '" + gif0 + "'", &out), 0) << out;
  {
    GifFile gif(gif0);
    ASSERT_NE(gif.gif, nullptr);
    ASSERT_EQ(gif.gif->ImageCount, 12);
    EXPECT_EQ(gif.Delay(0), 10);
    const DibBuffer top = ExpandedFrame(frames, 1, 0, 0);
    ASSERT_FALSE(top.empty());
    for (int i : {0, 3, 7}) {
      CFrameSurface surface(160, 120);
      surface.DrawRotated(top.data() + 40, 160, 120, 360.0 - 30 * i, false, false);
      EXPECT_LT(MeanDifference(gif.gif, i, surface.ToPackedDib(160, 120)), 2.5) << i;
    }
  }

  // Scaled.
  const std::string small = dir.File("small.gif");
  ASSERT_EQ(
      RunCommand(LumtoolPath() + " animate '" + data + "' '" + small + "' --tilt 25 --size 80x60",
                 &out),
      0)
      << out;
  GifFile gif(small);
  ASSERT_NE(gif.gif, nullptr);
  EXPECT_EQ(gif.gif->SWidth, 80);
  EXPECT_EQ(gif.gif->SHeight, 60);
  EXPECT_EQ(gif.gif->ImageCount, 12);
}

TEST(LumtoolAnimate, RefusesWhatItCannotDo) {
  TempDir dir;
  const std::string data = MakeDemo(dir, "demo.lum", "25");
  WriteAll(dir.File("junk.lum"), std::vector<uint8_t>(100, 7));
  const struct {
    std::string args;
    int status;
    const char* message;
  } cases[] = {
      {"'" + data + "' '" + dir.File("a.gif") + "' --tilt 45", 1, "has no images at tilt 45"},
      {"'" + data + "' '" + dir.File("a.gif") + "' --tilt 30", 2, "--tilt is one of"},
      {"'" + data + "' '" + dir.File("a.gif") + "' --interval 5", 2, "--interval is"},
      {"'" + data + "' '" + dir.File("a.gif") + "' --size big", 2, "--size is"},
      {"'" + dir.File("junk.lum") + "' '" + dir.File("a.gif") + "'", 1, "no readable header"},
      {"'" + data + "' '" + dir.File("no/such/a.gif") + "'", 1, "cannot create"},
      // Larger than a picture may be: told so, not as a write failure.
      {"'" + data + "' '" + dir.File("a.gif") + "' --size 20000x20000", 1,
       "20000 x 20000 の画像は大きすぎるため作れません"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(RunCommand(LumtoolPath() + " animate " + c.args, &out), c.status) << c.args;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.args << "\n" << out;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("a.gif")));
}

// The delay each GIF picture is written with, read back with giflib: the
// interval rounded to hundredths, and never under 2 hundredths, which
// browsers and viewers would show as 10.
TEST(VideoJobGif, DelaysAreRoundedHundredthsOfAtLeastTwo) {
  TempDir dir;
  const struct {
    int intervalMs, delay;
    bool raised;
  } cases[] = {{10, 2, true},  {14, 2, true},  {15, 2, false},
               {24, 2, false}, {25, 3, false}, {70, 7, false}};
  const std::vector<ShownFrame> pictures = {{0, false, 0}, {1, false, 0}, {2, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.intervalMs);
    const std::string path = dir.File(std::to_string(c.intervalMs) + ".gif");
    VideoJob job(pictures,
                 [](int frame, DibBuffer& out) {
                   out = MakeDib24(16, 12);
                   std::fill(out.begin() + 40, out.end(), uint8_t(80 * frame));
                   return FrameRead::Ok;
                 },
                 {path, AnimationFormat::Gif, 16, 12, c.intervalMs});
    ASSERT_EQ(RunStepJob(job), StepRunResult::Finished) << job.Error();
    EXPECT_EQ(job.WrittenIntervalMs(), c.delay * 10);
    EXPECT_EQ(GifRaisesInterval(c.intervalMs), c.raised);
    GifFile gif(path);
    ASSERT_NE(gif.gif, nullptr);
    ASSERT_EQ(gif.gif->ImageCount, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(gif.Delay(i), c.delay) << i;
  }
}

// A GIF leaves out the pictures whose frames cannot be read and names each
// cause; a video is not written.
TEST(LumtoolAnimate, APictureLeftOutOfAGifIsToldByItsCause) {
  TempDir dir;
  TestSet set = MakeTestSet(4, 32, 24, 2, true);
  set.info.tiltMask = 0x02;
  for (size_t i = 0; i < set.images.size(); ++i) {
    set.images[i].tilt = 25;
    set.images[i].angle = uint16_t(90 * i);
  }
  set.images[1].raw = {1, 2, 3};  // no decoder takes it
  set.images[2].raw = EncodeImageFile(TestPicture(16, 24, 2), 2, 90);
  const std::string data = dir.File("faults.lum");
  ASSERT_TRUE(WriteTestSet(data, set));
  std::string out;
  EXPECT_EQ(RunCommand(LumtoolPath() + " animate '" + data + "' '" + dir.File("a.gif") + "'", &out),
            1);
  for (const char* expected :
       {"frames:      2 written", "フレーム 2 の画像を復号できません。",
        "フレーム 3 の画像サイズがヘッダーと異なります。", "2 pictures left out"})
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
  EXPECT_EQ(RunCommand(LumtoolPath() + " animate '" + data + "' '" + dir.File("a.mp4") + "'", &out),
            1);
  EXPECT_NE(out.find("フレーム 2 の画像を復号できません。"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(dir.File("a.mp4")));
}

TEST(LumtoolThumbnail, FirstFrameOfTheLowestTiltFittedIntoTheSize) {
  TempDir dir;
  // No tilt 0: the first 25-degree frame (serial 1).
  const std::string data = MakeDemo(dir, "demo.lum", "25,45");
  const std::string frames = dir.File("frames");
  std::string out;
  ASSERT_EQ(RunCommand(LumtoolPath() + " expand '" + data + "' '" + frames + "'", &out), 0) << out;
  const DibBuffer first = ExpandedFrame(frames, 1, 25, 0);
  ASSERT_FALSE(first.empty());

  const struct { int size, w, h; } cases[] = {{64, 64, 48}, {1000, 160, 120}};
  for (const auto& c : cases) {
    const std::string png = dir.File("thumb.png");
    ASSERT_EQ(RunCommand(LumtoolPath() + " thumbnail '" + data + "' '" + png + "' --size " +
                             std::to_string(c.size),
                         &out),
              0)
        << out;
    const DibBuffer thumb = ReadPicture(png, 2);
    ASSERT_FALSE(thumb.empty());
    EXPECT_EQ(DibHeader(thumb.data()).width, c.w);
    EXPECT_EQ(DibHeader(thumb.data()).height, c.h);
    // The expansion's frame, scaled by the one scaling path: pixel for pixel.
    DibBuffer expected = StretchToSize(first.data(), c.w, c.h);
    EXPECT_TRUE(std::equal(expected.begin() + 40, expected.end(), thumb.begin() + 40)) << c.size;
    // With a scale bar, at the thumbnail's own scale (4 um per data pixel).
    ASSERT_EQ(RunCommand(LumtoolPath() + " thumbnail '" + data + "' '" + png + "' --size " +
                             std::to_string(c.size) + " --um-per-pixel 4 --scale-bar",
                         &out),
              0)
        << out;
    const DibBuffer barred = ReadPicture(png, 2);
    ASSERT_EQ(barred.size(), expected.size());
    // (At 64 x 48 the bar and its label may not fit: then none is drawn.)
    const bool drawn = DrawScaleBar(expected, 4.0 * 160 / c.w, {});
    EXPECT_TRUE(std::equal(expected.begin() + 40, expected.end(), barred.begin() + 40)) << c.size;
    EXPECT_EQ(barred != thumb, drawn) << c.size;
    if (c.size == 1000) {
      EXPECT_TRUE(drawn);
    }
  }
}

TEST(LumtoolThumbnail, DecodesOnlyTheImageItShows) {
  // Every image after the first is junk: the thumbnail still comes.
  TempDir dir;
  const std::string src = MakeDemo(dir, "demo.lum", "0,25");
  std::vector<uint8_t> bytes = ReadAll(src);
  DataInfo info;
  std::vector<ImageChunkInfo> images;
  ASSERT_EQ(ListImageChunks(src, 0, info, images), LumReader::Status::Ok);
  // Chunks follow one another: header (16 bytes) and payload; overwrite the
  // payloads of the second image on.
  size_t end = bytes.size();
  for (size_t i = images.size(); i-- > 1;) {
    end -= images[i].length;
    std::fill(bytes.begin() + long(end), bytes.begin() + long(end + images[i].length), 0x55);
    end -= 16;
  }
  const std::string broken = dir.File("broken.lum");
  WriteAll(broken, bytes);
  std::string out;
  EXPECT_EQ(RunCommand(LumtoolPath() + " info '" + broken + "'", &out), 0);
  EXPECT_NE(out.find("undecodable"), std::string::npos) << out;
  EXPECT_EQ(RunCommand(
                LumtoolPath() + " thumbnail '" + broken + "' '" + dir.File("t.png") + "' --size 32",
                &out),
            0)
      << out;
  EXPECT_EQ(DibHeader(ReadPicture(dir.File("t.png"), 2).data()).width, 32);

  // A file with no header, and a size that is no number.
  WriteAll(dir.File("junk.lum"), std::vector<uint8_t>(64, 1));
  EXPECT_EQ(RunCommand(LumtoolPath() + " thumbnail '" + dir.File("junk.lum") + "' '" +
                           dir.File("j.png") + "'",
                       &out),
            1);
  EXPECT_EQ(
      RunCommand(LumtoolPath() + " thumbnail '" + src + "' '" + dir.File("j.png") + "' --size 12px",
                 &out),
      2);
  EXPECT_FALSE(std::filesystem::exists(dir.File("j.png")));
}
