// The demo data set and the lumtool commands that write and expand data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "core/datafile/demo_data.h"
#include "core/datafile/turnsight_doc.h"
#include "core/platform/text_encoding.h"
#include "lum_test_data.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {
// Mean absolute difference over the central square of two w x h frames.
double CentralDifference(const uint8_t* a, const uint8_t* b, int w, int h) {
  // Indexing goes through the padded 24-bit row length, so the frame's row padding is stepped over
  // and never compared.
  const uint64_t stride = Stride24(uint64_t(w));
  // Half the shorter edge. For 160 x 120 the side is 60, so the loops cover x 50 to 109 and y 30
  // to 89, away from the frame's borders.
  const int side = std::min(w, h) / 2;
  double sum = 0;
  int n = 0;
  for (int y = (h - side) / 2; y < (h + side) / 2; ++y)
    for (int x = (w - side) / 2; x < (w + side) / 2; ++x)
      for (int c = 0; c < 3; ++c, ++n) {
        // Byte offset of channel c at (x, y) in bottom-up or top-down rows alike, since both
        // buffers use the same layout.
        uint64_t i = uint64_t(y) * stride + 3 * uint64_t(x) + uint64_t(c);
        sum += std::abs(int(a[i]) - int(b[i]));
      }
  // n counts every compared channel byte. For 160 x 120 that is 60 * 60 * 3 = 10800.
  return sum / n;
}
}  // namespace

TEST(DemoData, ExpansionTurnsEveryStoredImageBackToTheUprightView) {
  TempDir dir;
  DemoOptions o;
  o.width = 160;
  o.height = 120;
  o.angleStep = 60;
  o.tilts = {0, 45};
  // Two tilts at a 60-degree step give seven frames. Tilt 0 gives one frame, and tilt 45 gives six
  // at angles 0, 60, …, 300, which is the count checked after opening.
  o.format = 0;  // lossless, so only the turning differs
  DemoJob job(dir.File("demo.lum"), o);
  ASSERT_EQ(RunStepJob(job), StepRunResult::Finished) << job.Error();

  ViewerInfo info;
  // Opening the file fills info.frames with one entry per stored image, carrying the tilt and
  // angle used below.
  CTurnsightDoc doc(info, dir.File("work"));
  ASSERT_TRUE(doc.OnOpenDocument(dir.File("demo.lum")));
  ASSERT_EQ(info.frames.size(), 7u);
  for (size_t i = 0; i < info.frames.size(); ++i) {
    const FrameEntry& e = info.frames[i];
    SCOPED_TRACE("tilt " + std::to_string(e.tilt) + " angle " + std::to_string(e.angle));
    // The reference is rendered directly at the frame's own tilt and angle, with the same size as
    // the stored data.
    DibBuffer upright = RenderDemoView(o.width, o.height, e.tilt, e.angle, false);
    // The measure tells views apart: the view one step further is far off.
    DibBuffer other = RenderDemoView(o.width, o.height, e.tilt, (e.angle + 60) % 360, false);
    const uint8_t* frame = doc.FramePointer(uint32_t(i));
    ASSERT_NE(frame, nullptr);
    // Both buffers start with a 40-byte info header before the rows, so the offset compares pixels
    // only.
    double diff = CentralDifference(frame + 40, upright.data() + 40, o.width, o.height);
    EXPECT_LT(diff, 9.0);  // interpolation softens edges and noise a little
    // Only tilted frames are checked for being distinguishable from the neighbouring view. The
    // tilt-0 frame is checked against its upright view alone.
    if (e.tilt != 0) {
      // The wrong view must differ at least three times as much. For example, a diff of 2.5
      // requires more than 7.5 here.
      EXPECT_GT(CentralDifference(frame + 40, other.data() + 40, o.width, o.height), 3 * diff);
    }
  }
}

TEST(DemoData, HeaderDescribesTheSet) {
  DemoOptions o;
  DataInfo info = DemoHeader(o);
  // Defaults give one tilt-0 shot plus four further tilts of 36 angles each, 10 degrees apart, as
  // shots[36].angle = 350 confirms.
  EXPECT_EQ(info.imageCount, 1 + 4 * 36);
  // One bit per tilt in the set. With {55, 25} below the mask is 0x12, bits 1 and 4.
  EXPECT_EQ(info.tiltMask, 0x1F);
  EXPECT_EQ(info.width, 800);
  EXPECT_EQ(info.height, 600);
  EXPECT_EQ(info.format, 1);
  EXPECT_EQ(uint16_t{info.upright}, 0);
  EXPECT_EQ(info.infoCode, 102);
  EXPECT_NE(info.captureTime, 0u);
  EXPECT_EQ(FieldText(info.magnification, sizeof info.magnification), "x50");
  std::string comment = FieldText(info.comment, sizeof info.comment);
  EXPECT_NE(Cp932ToUtf8(comment), comment);  // stored in CP932, not UTF-8
  EXPECT_NE(Cp932ToUtf8(comment).find("デモ"), std::string::npos);
  auto shots = DemoShots(o);
  ASSERT_EQ(shots.size(), 145u);
  EXPECT_EQ(shots[0].tilt, 0);
  EXPECT_EQ(shots[1].tilt, 25);
  // Shots 1 to 36 are tilt 25 at angles 0 to 350. Index 37 starts the next tilt back at angle 0.
  EXPECT_EQ(shots[36].angle, 350);
  EXPECT_EQ(shots[37].tilt, 35);
  EXPECT_EQ(shots[37].angle, 0);

  o.tilts = {55, 25};
  o.angleStep = 90;
  // The mask does not depend on the order of the list. The eight shots are two tilts times 360 /
  // 90 angles, with no tilt-0 shot because 0 is not listed.
  EXPECT_EQ(DemoHeader(o).tiltMask, 0x12);
  EXPECT_EQ(DemoShots(o).size(), 8u);
  o.tilts = {25, 25};
  // A non-empty result is an error message. Listing a tilt twice is refused.
  EXPECT_FALSE(CheckDemoOptions(o).empty());
}

TEST(Lumtool, DemoIsDeterministicAndExpandWritesEveryFrame) {
  TempDir dir;
  const std::string tool = LumtoolPath();
  // A 120-degree step with tilts 0 and 35 gives four frames: one at tilt 0 and three at tilt 35.
  const std::string opts = " --size 64x48 --step 120 --tilts 0,35 --format png";
  std::string out;
  ASSERT_EQ(RunCommand(tool + " demo " + dir.File("a.lum") + opts, &out), 0) << out;
  ASSERT_EQ(RunCommand(tool + " demo " + dir.File("b.lum") + opts, &out), 0) << out;
  // Two runs with identical options must produce byte-identical files.
  EXPECT_EQ(ReadAll(dir.File("a.lum")), ReadAll(dir.File("b.lum")));

  ASSERT_EQ(RunCommand(tool + " expand " + dir.File("a.lum") + " " + dir.File("out"), &out), 0)
      << out;
  // With no budget override, the expanded frames are held in memory. The summary line reports
  // which store was used.
  EXPECT_NE(out.find("store:       memory"), std::string::npos) << out;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.File("out")))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // Names are the sequence number from 1, the tilt in two digits and the angle in three. For
  // example, the third frame is tilt 35 at angle 120.
  const std::vector<std::string> expected = {"0001_00_000.bmp", "0002_35_000.bmp",
                                             "0003_35_120.bmp", "0004_35_240.bmp"};
  EXPECT_EQ(names, expected);
  auto bmp = ReadAll(dir.File("out/0003_35_120.bmp"));
  ASSERT_GE(bmp.size(), 54u);
  EXPECT_EQ(bmp[0], 'B');
  // Frames are written as BMP even though the data was stored as PNG. That is 54 header bytes plus
  // 48 rows of 64 * 3 = 192 bytes, 9270 in all.
  EXPECT_EQ(bmp.size(), 54u + 48 * Stride24(64));

  // A zero budget forces the work-file store, and the expanded frame must come out byte-identical
  // to the in-memory one.
  ASSERT_EQ(RunCommand("TURNSIGHT_MEMORY_BUDGET=0 " + tool + " expand " + dir.File("a.lum") + " " +
                           dir.File("out2"),
                       &out),
            0)
      << out;
  EXPECT_NE(out.find("store:       work file"), std::string::npos) << out;
  EXPECT_EQ(ReadAll(dir.File("out2/0003_35_120.bmp")), bmp);

  // 64 bytes of 'j' carry no valid header, so expand exits non-zero with the header-reading
  // message.
  WriteAll(dir.File("junk.lum"), std::vector<uint8_t>(64, 'j'));
  EXPECT_NE(RunCommand(tool + " expand " + dir.File("junk.lum") + " " + dir.File("o3"), &out), 0);
  EXPECT_NE(out.find("ヘッダー情報が読み取れませんでした。"), std::string::npos) << out;
  // A missing input fails, and the message names the file.
  EXPECT_NE(RunCommand(tool + " expand " + dir.File("none.lum") + " " + dir.File("o3"), &out), 0);
  EXPECT_NE(out.find("none.lum"), std::string::npos) << out;
  // gif is not an accepted format for demo, so the command fails.
  EXPECT_NE(RunCommand(tool + " demo " + dir.File("c.lum") + " --format gif", &out), 0);
}

TEST(Lumtool, ExpandChecksTheOutputFolderBeforeDecoding) {
  TempDir dir;
  TestSet set = MakeTestSet(5, 16, 12, 2, true);
  ASSERT_TRUE(WriteTestSet(dir.File("s.lum"), set));
  WriteAll(dir.File("file"), {'x'});
  std::string err;
  // Only the error stream is captured.
  EXPECT_NE(RunCommand("(" + LumtoolPath() + " expand " + dir.File("s.lum") + " " +
                           dir.File("file") + " 2>&1 >/dev/null)",
                       &err),
            0);
  // The whole error stream must be exactly this one line. The output path is refused before
  // anything else is reported.
  EXPECT_EQ(err, "lumtool expand: '" + dir.File("file") + "' is not a folder\n");
}

TEST(Lumtool, ExpandFailsWhenImagesWereLostButWritesTheRest) {
  TempDir dir;
  TestSet set = MakeTestSet(5, 16, 12, 2, true);
  // Image 1's stored bytes are replaced by two bytes that cannot decode. The other four stay
  // valid.
  set.images[1].raw = {'n', 'o'};
  ASSERT_TRUE(WriteTestSet(dir.File("s.lum"), set));
  std::string out;
  // Exit status 1, rather than any other non-zero value, signals that some images were skipped.
  EXPECT_EQ(
      RunCommand(LumtoolPath() + " expand " + dir.File("s.lum") + " " + dir.File("out"), &out), 1)
      << out;
  EXPECT_NE(out.find("5 枚の画像のうち、表示できるのは 4 枚です。"), std::string::npos) << out;
  EXPECT_NE(out.find("undecodable: 1 (skipped)"), std::string::npos) << out;
  size_t written = 0;
  // Only regular files count. The four decodable images are still written despite the failure.
  for (const auto& e : fs::directory_iterator(dir.File("out"))) written += e.is_regular_file();
  EXPECT_EQ(written, 4u);
}
