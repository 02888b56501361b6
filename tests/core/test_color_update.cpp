// The colour update bakes a tone into every stored frame, one frame per step,
// in memory and in the work file alike; frames of another size are written
// back over their own area only.
#include <gtest/gtest.h>

#include <functional>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <tuple>
#include <vector>

#include "core/datafile/save_data_job.h"
#include "core/datafile/turnsight_doc.h"
#include "core/datafile/viewer_info.h"
#include "core/imaging/color_tone.h"
#include "core/imaging/frame_store.h"
#include "core/imaging/frame_surface.h"
#include "core/imaging/packed_dib.h"
#include "core/platform/step_job.h"
#include "core/platform/worker_thread.h"
#include "core/viewer/color_update_job.h"
#include "core/viewer/tone_settings.h"
#include "frame_test_util.h"
#include "lum_test_data.h"
#include "test_util.h"

namespace {

// A packed frame of w x h whose pixels differ from frame to frame.
DibBuffer MakeFrame(int index, int w, int h) {
  DibBuffer dib = MakeDib24(w, h);
  const auto rows =
      MakeFrameRows(w, h, [&](int x, int y) { return Scrambled(x + index * 977, y); });
  std::memcpy(dib.data() + 40, rows.data(), rows.size());
  return dib;
}

// The frame with every pixel replaced by TonePixel of it (padding kept).
DibBuffer TonedByPixel(DibBuffer dib, const ColorTone& tone) {
  const BitmapInfoHeader& h = DibHeader(dib.data());
  const size_t stride = size_t(Stride24(uint64_t(h.width)));
  for (int y = 0; y < h.height; ++y) {
    uint8_t* p = dib.data() + 40 + size_t(y) * stride;
    for (int x = 0; x < h.width; ++x, p += 3) {
      const uint32_t c = TonePixel(uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0], tone);
      p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16);
    }
  }
  return dib;
}

// count frames of w x h in a store held in memory or in the work file.
class ColorUpdateTest : public ::testing::TestWithParam<bool> {
 protected:
  void Fill(int count, int w, int h) {
    m_info.width = uint16_t(w);
    m_info.height = uint16_t(h);
    m_nFrameSize = uint32_t(40 + Stride24(uint64_t(w)) * uint64_t(h));
    const bool workFile = GetParam();
    if (workFile) {
      ASSERT_TRUE(m_store.OpenWorkFile(m_dir.File("$view.dat")));
      setenv("TURNSIGHT_MEMORY_BUDGET", "1", 1);
    }
    const auto placement = m_store.Prepare(uint64_t(m_nFrameSize) * uint64_t(count));
    if (workFile) unsetenv("TURNSIGHT_MEMORY_BUDGET");
    ASSERT_EQ(placement,
              workFile ? FrameStore::Placement::WorkFile : FrameStore::Placement::Memory);
    for (int i = 0; i < count; ++i) {
      m_frames.push_back(MakeFrame(i, w, h));
      ASSERT_TRUE(m_store.AppendFrameBytes(m_frames.back().data(), m_nFrameSize));
      FrameEntry entry;
      entry.serial = i;
      entry.width = w;
      entry.height = h;
      m_info.frames.push_back(entry);
    }
  }
  DibBuffer Stored(int i) {
    DibBuffer out(m_nFrameSize);
    EXPECT_TRUE(m_store.ReadFrame(uint32_t(i), m_nFrameSize, out.data()));
    return out;
  }

  TempDir m_dir;
  ViewerInfo m_info;
  FrameStore m_store;
  uint32_t m_nFrameSize = 0;
  std::vector<DibBuffer> m_frames;
};

// The sliders at their initial positions give the neutral tone, which is no
// identity: the update still changes the frames, exactly as TonePixel does.
TEST_P(ColorUpdateTest, InitialSlidersChangeFramesAsTheNeutralTone) {
  Fill(3, 37, 11);
  const ColorTone tone = ToneFromSliderPositions(180, 100, 100, 100);
  EXPECT_EQ(std::tie(tone.hue, tone.saturation, tone.brightness, tone.contrast),
            std::make_tuple(0, 0, 0, 100));
  ColorUpdateJob job(&m_store, m_nFrameSize, 3, m_info, tone);
  EXPECT_EQ(RunStepJob(job), StepRunResult::Finished);
  EXPECT_EQ(job.Done(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(Stored(i), m_frames[size_t(i)]) << i;
    EXPECT_EQ(Stored(i), TonedByPixel(m_frames[size_t(i)], tone)) << i;
  }
}

// Four steps for three frames: the fourth finds the table done and ends the job.
TEST_P(ColorUpdateTest, OneFramePerStepThenAnEndingStep) {
  Fill(3, 8, 4);
  const ColorTone tone{120, -30, 20, 150};
  ColorUpdateJob job(&m_store, m_nFrameSize, 3, m_info, tone);
  ASSERT_TRUE(job.Start());
  EXPECT_EQ(job.ProgressRange(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(job.Step());
    EXPECT_EQ(Stored(i), TonedByPixel(m_frames[size_t(i)], tone));
    if (i + 1 < 3) {
      EXPECT_EQ(Stored(i + 1), m_frames[size_t(i + 1)]);
    }
  }
  EXPECT_FALSE(job.IsFinished());
  EXPECT_FALSE(job.Step());
  EXPECT_TRUE(job.IsFinished());
  EXPECT_EQ(job.ProgressText(), "  3 /   3");
}

TEST_P(ColorUpdateTest, CancelAfterTenOfSeventyTwoLeavesFramesZeroToNineChanged) {
  Fill(72, 16, 9);
  const ColorTone tone{-179, -100, -40, 60};
  ColorUpdateJob job(&m_store, m_nFrameSize, 72, m_info, tone);
  std::vector<std::string> texts;
  uint32_t steps = 0;
  const auto result = RunStepJob(job, [&](const StepJob&) {
    texts.push_back(job.ProgressText());
    return ++steps < 10;
  });
  EXPECT_EQ(result, StepRunResult::Cancelled);
  EXPECT_TRUE(job.IsCancelled());
  EXPECT_EQ(job.Done(), 10u);
  EXPECT_EQ(texts.front(), "  1 /  72");
  EXPECT_EQ(texts.back(), " 10 /  72");
  for (int i = 0; i < 72; ++i) {
    const DibBuffer expected =
        i < 10 ? TonedByPixel(m_frames[size_t(i)], tone) : m_frames[size_t(i)];
    EXPECT_EQ(Stored(i), expected) << "frame " << i;
  }
  EXPECT_FALSE(job.Step());  // nothing after a cancel
  EXPECT_EQ(Stored(10), m_frames[10]);
}

INSTANTIATE_TEST_SUITE_P(Store, ColorUpdateTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "WorkFile" : "Memory"; });

TEST(ColorUpdate, HueSliderIsRaisedToMinus179AndOtherMappings) {
  struct Case {
    int pos[4];
    ColorTone tone;
  } cases[] = {
      {{0, 0, 0, 0}, {-179, -100, -100, 0}},
      {{1, 100, 200, 200}, {-179, 0, 100, 200}},
      {{2, 50, 99, 101}, {-178, -50, -1, 101}},
      {{360, 100, 100, 100}, {180, 0, 0, 100}},
  };
  for (const Case& c : cases) {
    const ColorTone t = ToneFromSliderPositions(c.pos[0], c.pos[1], c.pos[2], c.pos[3]);
    EXPECT_EQ(std::tie(t.hue, t.saturation, t.brightness, t.contrast),
              std::tie(c.tone.hue, c.tone.saturation, c.tone.brightness, c.tone.contrast))
        << c.pos[0];
  }
}

// Without frames in the store (or without a store) the update reads and
// writes nothing but still counts through the frame table.
TEST(ColorUpdate, CountsThroughTheTableWithoutFrames) {
  ViewerInfo info;
  info.width = 4;
  info.height = 3;
  info.frames.resize(5);
  ColorUpdateJob noStore(nullptr, 76, 0, info, ColorTone{});
  EXPECT_EQ(RunStepJob(noStore), StepRunResult::Finished);
  EXPECT_EQ(noStore.Done(), 5u);
  EXPECT_EQ(noStore.ProgressText(), "  5 /   0");

  info.frames.clear();
  ColorUpdateJob none(nullptr, 76, 0, info, ColorTone{});
  ASSERT_TRUE(none.Start());
  EXPECT_FALSE(none.Step());  // ends at the first step
  EXPECT_TRUE(none.IsFinished());
}

// A frame of another size than the working surface: only the overlap of frame
// and surface is toned, and nothing outside the frame's bytes is touched.
TEST(ColorUpdate, FrameOfAnotherSizeIsWrittenOverItsOwnAreaOnly) {
  const ColorTone tone{77, -20, 30, 140};
  struct Case {
    int fw, fh;
    size_t cutRows;  // rows missing from the bytes
  } cases[] = {{5, 4, 0}, {13, 9, 0}, {9, 3, 0}, {3, 9, 0}, {13, 9, 4}, {10, 6, 0}};
  const int W = 10, H = 6;
  for (const Case& c : cases) {
    DibBuffer frame = MakeFrame(1, c.fw, c.fh);
    const size_t stride = size_t(Stride24(uint64_t(c.fw)));
    frame.resize(frame.size() - c.cutRows * stride);
    const int fh = c.fh - int(c.cutRows);
    // Guard bytes after the frame: the tone must never reach them.
    DibBuffer buffer = frame;
    buffer.insert(buffer.end(), 64, 0xA5);

    // Expected: the top-left min(fw, W) x min(fh, H) pixels toned.
    DibBuffer expected = buffer;
    for (int y = 0; y < std::min(fh, H); ++y) {
      uint8_t* p = expected.data() + 40 + size_t(fh - 1 - y) * stride;
      for (int x = 0; x < std::min(c.fw, W); ++x, p += 3) {
        const uint32_t px = TonePixel(uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0], tone);
        p[0] = uint8_t(px), p[1] = uint8_t(px >> 8), p[2] = uint8_t(px >> 16);
      }
    }
    WorkerThread helper;
    for (int threads : {1, 2}) {
      DibBuffer fast = buffer;
      CFrameSurface work(W, H);
      ToneFrame(fast.data(), frame.size(), work, tone, threads > 1 ? &helper : nullptr);
      EXPECT_EQ(fast, expected) << c.fw << "x" << c.fh << " cut " << c.cutRows << " threads "
                                << threads;
      EXPECT_EQ(work.ShownWidth(), c.fw);
      EXPECT_EQ(work.ShownHeight(), fh);
    }
    DibBuffer plain = buffer;
    CFrameSurface work(W, H);
    ToneFramePlain(plain.data(), frame.size(), work, tone);
    EXPECT_EQ(plain, expected) << c.fw << "x" << c.fh << " plain";
  }
}

// Frames that are no 24-bit bottom-up pictures are left alone.
TEST(ColorUpdate, FramesThatAreNoPictureAreLeftAlone) {
  DibBuffer good = MakeFrame(0, 6, 4);
  auto with = [&](auto change) {
    DibBuffer f = good;
    BitmapInfoHeader h;
    std::memcpy(&h, f.data(), 40);
    change(h);
    std::memcpy(f.data(), &h, 40);
    return f;
  };
  const std::vector<DibBuffer> bad = {
      with([](BitmapInfoHeader& h) { h.bitCount = 32; }),
      with([](BitmapInfoHeader& h) { h.width = 0; }),
      with([](BitmapInfoHeader& h) { h.height = -4; }),
      with([](BitmapInfoHeader& h) { h.width = 1 << 30; }),  // not one row present
      DibBuffer(good.begin(), good.begin() + 20),
  };
  WorkerThread helper;
  for (const DibBuffer& f : bad) {
    DibBuffer copy = f;
    CFrameSurface work(6, 4);
    ToneFrame(copy.data(), copy.size(), work, ColorTone{90, 0, 0, 100}, &helper);
    ToneFramePlain(copy.data(), copy.size(), work, ColorTone{90, 0, 0, 100});
    EXPECT_EQ(copy, f);
  }
}

}  // namespace

// lumtool tone writes what the viewer's update followed by its data save
// writes for the same settings; settings outside the dialog's ranges are
// refused.
TEST(LumtoolTone, WritesWhatTheUpdateAndTheDataSaveWrite) {
  TempDir dir;
  const std::string src = dir.File("src.lum");
  ASSERT_EQ(RunCommand("'" + LumtoolPath() + "' demo '" + src +
                       "' --size 96x72 --step 60 --tilts 0,35 --format png"),
            0);
  const ColorTone tone{-179, -40, 25, 150};
  std::string out;
  ASSERT_EQ(RunCommand("'" + LumtoolPath() + "' tone '" + src + "' '" + dir.File("tool.lum") +
                           "' --hue -179 --saturation -40 --brightness 25 --contrast 150 "
                           "--format bmp",
                       &out),
            0)
      << out;

  {
    ViewerInfo info;
    CTurnsightDoc doc(info, dir.File("work"));
    ASSERT_TRUE(doc.OnOpenDocument(src));
    ColorUpdateJob update(&doc.Store(), doc.FrameSize(), doc.FrameCount(), info, tone);
    ASSERT_EQ(RunStepJob(update), StepRunResult::Finished);
    SaveDataOptions options;
    options.format = 0;
    SaveDataJob save(doc, dir.File("viewer.lum"), options);
    ASSERT_EQ(RunStepJob(save), StepRunResult::Finished);
    EXPECT_FALSE(save.HasFailures());
  }
  const auto tool = ReadAll(dir.File("tool.lum"));
  EXPECT_GT(tool.size(), 7u * 96 * 72 * 3);
  EXPECT_EQ(tool, ReadAll(dir.File("viewer.lum")));

  for (const char* bad :
       {"--hue -180", "--hue 181", "--saturation 1", "--saturation -101", "--brightness 101",
        "--brightness -101", "--contrast -1", "--contrast 201", "--hue 12.5", "--contrast ''"}) {
    EXPECT_EQ(RunCommand(
                  "'" + LumtoolPath() + "' tone '" + src + "' '" + dir.File("bad.lum") + "' " + bad,
                  &out),
              2)
        << bad;
    EXPECT_NE(out.find("is not a whole number from"), std::string::npos) << bad << ": " << out;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("bad.lum")));
}

// Any image lost between the source and the destination makes lumtool tone
// exit 1, saying how many and why, each cause on its own; the destination
// declares the images it holds.
TEST(LumtoolTone, LostImagesAreToldAndFailTheRun) {
  TempDir dir;
  const bool privateMounts = RunCommand("unshare -rm true") == 0;
  struct Case {
    const char* what;
    std::function<void(TestSet&)> spoil;
    std::string options;  // after the files
    std::string prefix;   // before the command: a shell that runs it
    int written;          // -1: no image could be opened, nothing is written
    std::vector<const char*> says;
  } const cases[] = {
      {"undecodable and another size",
       [](TestSet& set) {
         set.images[1].raw = {1, 2, 3};
         set.images[3].picture = TestPicture(30, 24, 3);
       },
       "",
       "",
       3,
       {"1 image lost: the stored image does not decode",
        "1 image lost: not of the header's width and height"}},
      {"cut short", {}, "", "", 3, {"2 images lost: missing"}},
      {"more images than the header declares",
       [](TestSet& set) { set.info.imageCount = 3; },
       "",
       "",
       3,
       {"2 images lost: beyond the header's image count"}},
      {"no picture of the output size",
       {},
       "--size 20000x20000",
       "",
       0,
       {"5 images lost: no picture of the output size could be made"}},
      // A full temporary disk: each image passes through a temporary file,
      // and without any the data cannot be opened.
      {"no temporary file",
       {},
       "",
       "unshare -rm sh -c 'mount -t tmpfs -o size=64k tmpfs \"" + dir.File("tmp") +
           "\" && (dd if=/dev/zero of=\"" + dir.File("tmp/fill") +
           "\" bs=4k 2>/dev/null; true) && TMPDIR=\"" + dir.File("tmp") + "\" exec \"$0\" \"$@\"' ",
       -1,
       {"一時ファイルを作成できなかった画像: 5 枚"}},
  };
  std::filesystem::create_directories(dir.File("tmp"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.prefix.empty() && !privateMounts) continue;  // no private mount namespace here
    TestSet set = MakeTestSet(5, 32, 24, 2, true);
    if (c.spoil) c.spoil(set);
    const std::string src = dir.File("src.lum"), dst = dir.File("dst.lum");
    ASSERT_TRUE(WriteTestSet(src, set));
    if (std::string(c.what) == "cut short") {
      std::vector<uint8_t> bytes = ReadAll(src);
      bytes.resize(bytes.size() - EncodedImage(set, 4).size() - 16 - 10);  // inside image 4
      WriteAll(src, bytes);
    }
    std::filesystem::remove(dst);
    std::string out;
    EXPECT_EQ(RunCommand(c.prefix + "'" + LumtoolPath() + "' tone '" + src + "' '" + dst +
                             "' --hue 20 " + c.options,
                         &out),
              1)
        << out;
    for (const char* says : c.says) EXPECT_NE(out.find(says), std::string::npos) << out;
    if (c.written < 0) {
      EXPECT_FALSE(std::filesystem::exists(dst));
      continue;
    }
    EXPECT_NE(out.find("written:     " + std::to_string(c.written) + " of 5 images"),
              std::string::npos)
        << out;
    if (c.written == 0) continue;
    DataInfo info;
    std::vector<ImageChunkInfo> images;
    ASSERT_EQ(ListImageChunks(dst, 0, info, images), LumReader::Status::Ok);
    EXPECT_EQ(images.size(), size_t(c.written));
    EXPECT_EQ(info.imageCount, uint32_t(c.written));
  }
}
