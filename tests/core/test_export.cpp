// Batch export of a data file's images into a folder.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "core/datafile/lum_format.h"
#include "core/export/export_job.h"
#include "core/imaging/codecs.h"
#include "core/imaging/dib.h"
#include "core/imaging/frame_surface.h"
#include "core/imaging/image_writer.h"
#include "core/imaging/scale_bar.h"
#include "core/imaging/stored_image.h"
#include "lum_test_data.h"
#include "sanitizer_build.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {

// Collects only the bare file names of the folder's entries into a sorted set, so a test can
// compare a listing without depending on the order the directory is walked in.
std::set<std::string> FolderNames(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Returns an empty buffer when the file cannot be opened or does not decode; the clear() drops
// anything a failed decode left behind, so callers can treat empty() as failure.
DibBuffer Decode(const std::string& path, unsigned format) {
  std::FILE* fp = std::fopen(path.c_str(), "rb");
  DibBuffer dib;
  if (fp && !DecodeStoredImage(fp, format, dib)) dib.clear();
  if (fp) std::fclose(fp);
  return dib;
}

// The stored picture of image i, decoded as the export decodes it.
DibBuffer StoredPicture(const TestSet& set, size_t i, const TempDir& dir) {
  // Each index gets its own temporary file name, so the references for several images never
  // overwrite one another; the result is the reference the exported pixels are compared with.
  const std::string path = dir.File("stored" + std::to_string(i));
  WriteAll(path, EncodedImage(set, i));
  return Decode(path, set.info.format);
}

// Writes chunks with the given serials (the set's pictures in order).
void WriteWithSerials(const std::string& path, const TestSet& set,
                      const std::vector<uint32_t>& serials) {
  // Layout written: an info chunk header followed by the set's DataInfo, an empty section chunk,
  // then one image chunk per serial. The header's image count is left as the set has it, and
  // serials must not outnumber set.images, which is indexed by the same i.
  std::FILE* fp = std::fopen(path.c_str(), "wb");
  ASSERT_NE(fp, nullptr);
  ChunkHeader h = MakeChunkHeader(kChunkInfo, 0, 0, 0, sizeof(DataInfo));
  std::fwrite(&h, 1, sizeof h, fp);
  std::fwrite(&set.info, 1, sizeof set.info, fp);
  h = MakeChunkHeader(kChunkSection, 0, 0, 0, 0);
  std::fwrite(&h, 1, sizeof h, fp);
  for (size_t i = 0; i < serials.size(); ++i) {
    const std::vector<uint8_t> bytes = EncodedImage(set, i);
    // Only the serial comes from the argument; tilt, angle and the encoded bytes are those of
    // image i in the set.
    h = MakeChunkHeader(kChunkImage, serials[i], set.images[i].tilt, set.images[i].angle,
                        uint32_t(bytes.size()));
    std::fwrite(&h, 1, sizeof h, fp);
    std::fwrite(bytes.data(), 1, bytes.size(), fp);
  }
  std::fclose(fp);
}

// Each test gets a fresh pair of temporary folders: the source data lives in m_src and the export
// goes to m_out, so a listing of m_out shows nothing but what an export wrote.
class ExportTest : public ::testing::Test {
 protected:
  // Three JPEG images 64 x 48 of serial 1 to 3 at tilt 25, angles 0, 120, 240.
  void SetUp() override {
    m_set = MakeTestSet(3, 64, 48, 1, false);
    // The angles 0, 120 and 240 reappear as the last field of each exported file name.
    for (int i = 0; i < 3; ++i) m_set.images[size_t(i)].angle = uint16_t(120 * i);
    m_source = m_src.File("data.lum");
    ASSERT_TRUE(WriteTestSet(m_source, m_set));
  }
  // Only the folder and the format are set; every other option keeps its default, which the size
  // and rotation tests then override.
  ExportOptions Options(int format) const {
    ExportOptions o;
    o.folder = m_out.Path().string();
    o.format = format;
    return o;
  }

  TempDir m_src, m_out;
  TestSet m_set;
  std::string m_source;
};

}  // namespace

TEST_F(ExportTest, NamesCarrySerialTiltAngleAndEveryPictureHasTheDataSize) {
  for (int threads : {1, 2}) {
    // The folder is emptied before each thread count, so the second run's listing cannot include
    // files from the first.
    for (const auto& e : fs::directory_iterator(m_out.Path())) fs::remove(e.path());
    ExportJob job(m_source, Options(kFormatPng));
    job.SetThreads(threads);
    ASSERT_EQ(RunStepJob(job), StepRunResult::Finished);
    EXPECT_EQ(job.Written(), 3u);
    EXPECT_EQ(job.Failed(), 0u);
    // Both counts are padded to three characters: three of three reads "  3 /   3".
    EXPECT_EQ(job.ProgressText(), "  3 /   3");
    EXPECT_EQ(FolderNames(m_out.Path()),
              (std::set<std::string>{"0001_25_000.png", "0002_25_120.png", "0003_25_240.png"}))
        << "nothing but the output is left in the folder";
    for (size_t i = 0; i < 3; ++i) {
      // The "000" prefix works here only because the serials are single digits; angle 0 is written
      // "000", while 120 and 240 already have three digits.
      const std::string name = m_out.File("000" + std::to_string(i + 1) + "_25_" +
                                          (i ? std::to_string(120 * i) : "000") + ".png");
      const DibBuffer got = Decode(name, kFormatPng);
      const DibBuffer want = StoredPicture(m_set, i, m_src);
      ASSERT_EQ(got.size(), want.size()) << name;
      // The first 40 bytes are the header, which is skipped, so only the pixel rows must match the
      // stored picture.
      EXPECT_EQ(0, std::memcmp(got.data() + 40, want.data() + 40, got.size() - 40)) << name;
    }
  }
}

TEST_F(ExportTest, RotationTurnsEachPictureBackAtItsStoredSize) {
  ExportOptions o = Options(kFormatBmp);
  o.rotate = true;
  // A size choice that would otherwise change the output size, set to show that turning keeps the
  // stored 64 x 48.
  o.sizeChoice = 2;  // plays no part when turning
  ExportJob job(m_source, o);
  ASSERT_EQ(RunStepJob(job), StepRunResult::Finished);
  ASSERT_EQ(job.Written(), 3u);
  const char* names[] = {"0001_25_000.bmp", "0002_25_120.bmp", "0003_25_240.bmp"};
  for (size_t i = 0; i < 3; ++i) {
    const DibBuffer src = StoredPicture(m_set, i, m_src);
    CFrameSurface surface(64, 48);
    // The reference turns each picture back by 360 minus its angle: image 1, stored at 120, is
    // turned by 240, and image 0 by a full 360.
    surface.DrawRotatedPlain(src.data() + 40, 64, 48, 360.0 - 120.0 * double(i), true, false);
    DibBuffer want = src;
    // The turned rows overwrite everything after the header of a copy of the source, so want keeps
    // the source's header.
    surface.ToDibRows(want.data() + 40, 64, 48);
    std::FILE* fp = std::fopen(m_out.File(names[i]).c_str(), "rb");
    ASSERT_NE(fp, nullptr) << names[i];
    CDib bmp;
    // Read returns nonzero on success, as this assertion expects.
    ASSERT_NE(bmp.Read(fp), 0u) << names[i];
    std::fclose(fp);
    // The source's header, with image size 0 as in every BMP written here.
    BitmapInfoHeader header = DibHeader(src.data());
    // Apart from the image size, the written BMP header must equal the stored picture's header
    // field for field.
    header.sizeImage = 0;
    EXPECT_EQ(0, std::memcmp(bmp.Info(), &header, 40)) << names[i];
    // Converted to the same packed 24-bit layout that Decode gives, so the pixel rows can be
    // compared after the 40-byte header.
    const DibBuffer got = bmp.ToPacked24();
    ASSERT_EQ(got.size(), want.size()) << names[i];
    EXPECT_EQ(0, std::memcmp(got.data() + 40, want.data() + 40, want.size() - 40)) << names[i];
  }
}

TEST_F(ExportTest, SizeChoicesGiveTheirSize) {
  // Each case gives a size choice, the typed width and height, and the size expected. Choice 0
  // keeps the stored 64 x 48 whatever is typed; choice 1 takes the typed size, where a width of
  // 65536 + 30 is expected to come out as 30; choices 2 and 5 give fixed sizes and ignore the
  // typed zeros.
  const struct {
    int choice, x, y, w, h;
  } cases[] = {{0, 1, 1, 64, 48},
               {1, 800, 600, 800, 600},
               {1, 65536 + 30, 20, 30, 20},
               {2, 0, 0, 640, 480},
               {5, 0, 0, 1600, 1200}};
  for (const auto& c : cases) {
    for (const auto& e : fs::directory_iterator(m_out.Path())) fs::remove(e.path());
    ExportOptions o = Options(kFormatJpeg);
    o.sizeChoice = c.choice;
    o.resizeX = c.x;
    o.resizeY = c.y;
    ExportJob job(m_source, o);
    ASSERT_EQ(RunStepJob(job), StepRunResult::Finished);
    // The job's reported output header must carry the chosen width and the output format, as well
    // as the written pictures themselves.
    EXPECT_EQ(uint16_t{job.OutputInfo().width}, c.w);
    EXPECT_EQ(uint16_t{job.OutputInfo().format}, kFormatJpeg);
    // Only the first and the last image are decoded to check their size.
    for (const char* name : {"0001_25_000.jpg", "0003_25_240.jpg"}) {
      const DibBuffer got = Decode(m_out.File(name), kFormatJpeg);
      ASSERT_FALSE(got.empty()) << c.choice << " " << name;
      EXPECT_EQ(DibHeader(got.data()).width, c.w) << c.choice;
      EXPECT_EQ(DibHeader(got.data()).height, c.h) << c.choice;
    }
  }
}

TEST_F(ExportTest, StoredSerialsOfAnyLengthNameTheFiles) {
  // Rewrites the fixture's source with new serials: short ones are padded to four digits, longer
  // ones are kept whole, as the expected names show.
  WriteWithSerials(m_source, m_set, {5, 12345, 1234567});
  ExportJob job(m_source, Options(kFormatJpeg));
  ASSERT_EQ(RunStepJob(job), StepRunResult::Finished);
  EXPECT_EQ(FolderNames(m_out.Path()),
            (std::set<std::string>{"0005_25_000.jpg", "12345_25_120.jpg", "1234567_25_240.jpg"}));
}

TEST_F(ExportTest, CancelKeepsWhatWasWritten) {
  for (int threads : {1, 2}) {
    for (const auto& e : fs::directory_iterator(m_out.Path())) fs::remove(e.path());
    ExportJob job(m_source, Options(kFormatPng));
    job.SetThreads(threads);
    // The job is expected to stop as cancelled after two images, whatever the thread count,
    // leaving exactly the first two files in the folder.
    ASSERT_EQ(RunStepJobFor(job, 2), StepRunResult::Cancelled);
    EXPECT_EQ(job.Done(), 2u);
    EXPECT_EQ(FolderNames(m_out.Path()),
              (std::set<std::string>{"0001_25_000.png", "0002_25_120.png"}));
  }
}

TEST_F(ExportTest, FailuresAreCountedApartAndTheRestIsWritten) {
  // The second image is not a JPEG file.
  m_set.images[1].raw = {1, 2, 3, 4, 5};
  ASSERT_TRUE(WriteTestSet(m_source, m_set));
  ExportJob job(m_source, Options(kFormatBmp));
  ASSERT_EQ(RunStepJob(job), StepRunResult::Finished);
  EXPECT_EQ(job.Undecodable(), 1u);
  EXPECT_EQ(job.Written(), 2u);
  EXPECT_EQ(job.Failed(), 1u);
  // The undecodable image produces no file, and the images around it are still written.
  EXPECT_EQ(FolderNames(m_out.Path()),
            (std::set<std::string>{"0001_25_000.bmp", "0003_25_240.bmp"}));

  // A folder that is not there: every image is counted as not created.
  ExportOptions o = Options(kFormatBmp);
  // The source is unchanged, so the bad second image is still counted as undecodable and only the
  // two good ones count as not created: decoding comes before the file is made.
  o.folder = m_out.File("missing");
  ExportJob lost(m_source, o);
  ASSERT_EQ(RunStepJob(lost), StepRunResult::Finished);
  EXPECT_EQ(lost.NotCreated(), 2u);
  EXPECT_EQ(lost.Undecodable(), 1u);
  EXPECT_EQ(lost.Written(), 0u);

  // A typed size of 0 cannot be scaled to.
  o = Options(kFormatPng);
  o.sizeChoice = 1;
  ExportJob zero(m_source, o);
  ASSERT_EQ(RunStepJob(zero), StepRunResult::Finished);
  EXPECT_EQ(zero.WriteFailed(), 2u);
}

TEST_F(ExportTest, DataThatCannotBeOpenedExportsNothing) {
  ExportJob missing(m_src.File("none.lum"), Options(kFormatPng));
  // A missing source stops the job before any image, and the job reports the source as the cause.
  EXPECT_EQ(RunStepJob(missing), StepRunResult::StartFailed);
  EXPECT_TRUE(missing.SourceFailed());
  // One hundred bytes of 'x' are not a data file, so this job must also fail at the start, and
  // neither job leaves a file.
  WriteAll(m_source, std::vector<uint8_t>(100, 'x'));
  ExportJob foreign(m_source, Options(kFormatPng));
  EXPECT_EQ(RunStepJob(foreign), StepRunResult::StartFailed);
  EXPECT_TRUE(FolderNames(m_out.Path()).empty());
}

TEST(ExportPresets, FromTheHeaderOrTheFallback) {
  TempDir dir;
  // Header fields in, and the presets expected out: whether they came from the header, then
  // format, width, height and whether rotation may be offered. An upright set forbids rotation, a
  // zero width is replaced by 1600 while the height is kept, and a zero image count falls back to
  // format 0 at 640 x 480.
  struct Case {
    int width, height, count, upright, format;
    ExportPresets want;
  } cases[] = {
      {800, 600, 3, 0, 2, {true, 2, 800, 600, true}},
      {800, 600, 3, 1, 1, {true, 1, 800, 600, false}},
      {0, 600, 3, 1, 1, {true, 1, 1600, 600, true}},  // a defaulted size counts as not upright
      {800, 600, 0, 0, 2, {false, 0, 640, 480, true}},
  };
  for (const Case& c : cases) {
    // A set with no images; the header's width, height and count are then overwritten, so the
    // presets depend only on the written header.
    TestSet set = MakeTestSet(0, 8, 8, unsigned(c.format), c.upright != 0);
    set.info.width = uint16_t(c.width);
    set.info.height = uint16_t(c.height);
    set.info.imageCount = uint16_t(c.count);
    ASSERT_TRUE(WriteTestSet(dir.File("a.lum"), set));
    const ExportPresets p = ReadExportPresets(dir.File("a.lum"));
    EXPECT_EQ(p.fromHeader, c.want.fromHeader) << c.width << " " << c.count;
    EXPECT_EQ(p.format, c.want.format) << c.width << " " << c.count;
    EXPECT_EQ(p.width, c.want.width) << c.width << " " << c.count;
    EXPECT_EQ(p.height, c.want.height) << c.width << " " << c.count;
    EXPECT_EQ(p.rotateAllowed, c.want.rotateAllowed) << c.width << " " << c.count;
  }
  // A file that does not exist gives the fallback presets.
  const ExportPresets none = ReadExportPresets(dir.File("none.lum"));
  EXPECT_FALSE(none.fromHeader);
  EXPECT_EQ(none.width, 640);
}

TEST_F(ExportTest, LumtoolExportsAndExitsHonestly) {
  // Paths are quoted for the shell. Exit codes: 0 when all goes well, 1 when the data, the folder
  // or an image fails, 2 for options that cannot be used.
  const std::string tool = LumtoolPath() + " export '" + m_source + "' ";
  std::string out;
  ASSERT_EQ(RunCommand(tool + "'" + m_out.Path().string() + "' --format png --size 640x480", &out),
            0)
      << out;
  EXPECT_EQ(FolderNames(m_out.Path()),
            (std::set<std::string>{"0001_25_000.png", "0002_25_120.png", "0003_25_240.png"}));
  const DibBuffer got = Decode(m_out.File("0002_25_120.png"), kFormatPng);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(DibHeader(got.data()).width, 640);
  EXPECT_EQ(DibHeader(got.data()).height, 480);

  // A folder that is not there: one message, nothing exported.
  out.clear();
  EXPECT_EQ(RunCommand(tool + "'" + m_out.File("missing") + "'", &out), 1);
  EXPECT_NE(out.find("is not a folder that can be written to"), std::string::npos) << out;
  // No "images:" summary is printed, since nothing was exported.
  EXPECT_EQ(out.find("images:"), std::string::npos) << out;

  // An unknown format, a zero size, rotation with a size, and an unknown option are all refused as
  // usage errors.
  for (const char* bad : {"--format tif", "--size 0x5", "--rotate --size 640x480", "--bogus"}) {
    out.clear();
    EXPECT_EQ(RunCommand(tool + "'" + m_out.Path().string() + "' " + bad, &out), 2) << bad;
  }
  out.clear();
  EXPECT_EQ(RunCommand(LumtoolPath() + " export '" + m_src.File("none.lum") + "' '" +
                           m_out.Path().string() + "'",
                       &out),
            1);
  EXPECT_NE(out.find("cannot open the data"), std::string::npos) << out;

  // An image that does not decode: the rest is written, the exit says so.
  m_set.images[2].raw = {9, 9, 9};
  ASSERT_TRUE(WriteTestSet(m_source, m_set));
  out.clear();
  EXPECT_EQ(RunCommand(tool + "'" + m_out.Path().string() + "' --format bmp --rotate", &out), 1);
  EXPECT_NE(out.find("1 image lost: the stored image does not decode"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(m_out.File("0002_25_120.bmp")));
}

// --scale-bar draws the bar into every written picture at that picture's
// own scale: scaled ten times larger it spans a tenth of the micrometres per
// pixel; turned at its own size, the stored one. Each file is the plain
// export's picture with the core's bar drawn in, byte for byte (PNG).
TEST_F(ExportTest, LumtoolDrawsTheScaleBarAtEachPicturesOwnScale) {
  // umPerOutputPixel is the scale that the expected bar is drawn at: 10 micrometres per stored
  // pixel scaled from 64 x 48 to 640 x 480 gives 1.0, and turning keeps the stored size, so 10.
  const struct {
    const char* options;
    double umPerOutputPixel;
    ScaleBarOptions bar;
  } cases[] = {
      {"--size 640x480", 1.0, {}},
      {"--size 640x480 --bar-corner top-left --bar-length 100",
       1.0,
       {ScaleBarCorner::TopLeft, 100}},
      {"--rotate", 10.0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    // Fresh folders for each case: one export without the bar and one with it.
    TempDir plain, barred;
    std::string out;
    const std::string tool = LumtoolPath() + " export '" + m_source + "' ";
    ASSERT_EQ(RunCommand(tool + "'" + plain.Path().string() + "' --format png " + c.options, &out),
              0)
        << out;
    ASSERT_EQ(RunCommand(tool + "'" + barred.Path().string() + "' --format png " + c.options +
                             " --um-per-pixel 10 --scale-bar",
                         &out),
              0)
        << out;
    for (const std::string name : {"0001_25_000.png", "0003_25_240.png"}) {
      DibBuffer expected = Decode(plain.File(name), kFormatPng);
      const DibBuffer got = Decode(barred.File(name), kFormatPng);
      ASSERT_FALSE(expected.empty());
      // The bar is drawn into the plain export's decoded picture, which must then equal the barred
      // file in every byte, header included.
      ASSERT_TRUE(DrawScaleBar(expected, c.umPerOutputPixel, c.bar));
      EXPECT_TRUE(expected == got) << name;
    }
  }
}

TEST_F(ExportTest, OneAndTwoThreadsWriteTheSameFiles) {
  for (int format : {kFormatBmp, kFormatJpeg}) {
    std::map<std::string, std::vector<uint8_t>> files[2];
    for (int threads : {1, 2}) {
      for (const auto& e : fs::directory_iterator(m_out.Path())) fs::remove(e.path());
      ExportOptions o = Options(format);
      // BMP is exported unturned and JPEG turned, so both paths are compared across one and two
      // threads.
      o.rotate = format == kFormatJpeg;
      ExportJob job(m_source, o);
      job.SetThreads(threads);
      ASSERT_EQ(RunStepJob(job), StepRunResult::Finished);
      for (const auto& e : fs::directory_iterator(m_out.Path()))
        files[threads - 1][e.path().filename().string()] = ReadAll(e.path().string());
    }
    EXPECT_EQ(files[0].size(), 3u);
    EXPECT_TRUE(files[0] == files[1]) << format;
  }
}

TEST_F(ExportTest, FilesOfTheStoredNamesInTheFolderAreLeftAlone) {
  // Exporting JPEG data as PNG makes no file named after the stored JPEG.
  const std::vector<uint8_t> mine = {'m', 'i', 'n', 'e'};
  // A foreign file carrying the name the first image would have as a JPEG.
  WriteAll(m_out.File("0001_25_000.jpg"), mine);
  ExportJob job(m_source, Options(kFormatPng));
  ASSERT_EQ(RunStepJob(job), StepRunResult::Finished);
  EXPECT_EQ(ReadAll(m_out.File("0001_25_000.jpg")), mine);
  // The foreign file plus the three PNG files.
  EXPECT_EQ(FolderNames(m_out.Path()).size(), 4u);
}

// A stored image too large for the memory to be had (a sparse data file with
// one image chunk of 2,000,000,000 bytes between two small ones) costs that
// image only: it is told as such and the export goes on, in the job and in
// lumtool run under an address-space limit.
TEST_F(ExportTest, AStoredImageTooLargeForMemoryIsLostNotFatal) {
#if TS_ADDRESS_SANITIZER
  GTEST_SKIP() << "an address-sanitizer build cannot run under an address-space limit";
#else
  const std::string huge = m_src.File("huge.lum");
  {
    // A copy of the fixture's header claiming three images.
    DataInfo info = m_set.info;
    info.imageCount = 3;
    std::FILE* fp = std::fopen(huge.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    // Writes only a chunk header, with the tilt fixed at 25; any payload is written after it.
    auto chunk = [&](uint8_t type, uint32_t serial, uint16_t angle, uint32_t length) {
      const ChunkHeader h = MakeChunkHeader(type, serial, 25, angle, length);
      std::fwrite(&h, 1, sizeof h, fp);
    };
    chunk(kChunkInfo, 0, 0, sizeof info);
    std::fwrite(&info, 1, sizeof info, fp);
    chunk(kChunkSection, 0, 0, 0);
    const std::vector<uint8_t> first = EncodedImage(m_set, 0), last = EncodedImage(m_set, 2);
    chunk(kChunkImage, 1, 0, uint32_t(first.size()));
    std::fwrite(first.data(), 1, first.size(), fp);
    // The middle chunk declares two billion bytes; seeking past them leaves a sparse hole, and the
    // next write puts the last chunk after it.
    chunk(kChunkImage, 2, 120, 2000000000u);
    ASSERT_EQ(fseeko(fp, 2000000000, SEEK_CUR), 0);  // a hole, no disk taken
    chunk(kChunkImage, 3, 240, uint32_t(last.size()));
    std::fwrite(last.data(), 1, last.size(), fp);
    ASSERT_EQ(std::fclose(fp), 0);
  }
  for (int threads : {1, 2}) {
    SCOPED_TRACE(threads);
    // EXPECT_EXIT runs the block in a child process, so the 1 GiB address-space limit applies only
    // there; the child exits with 0 only if the job finished with one image lost to memory, one
    // failed and two written.
    EXPECT_EXIT(
        {
          rlimit limit;
          limit.rlim_cur = limit.rlim_max = rlim_t{1} << 30;
          setrlimit(RLIMIT_AS, &limit);
          ExportJob job(huge, Options(kFormatBmp));
          job.SetThreads(threads);
          const bool finished = RunStepJob(job) == StepRunResult::Finished;
          _exit(finished && job.NoMemory() == 1 && job.Failed() == 1 && job.Written() == 2 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
  std::string out;
  // The shell applies ulimit -v before starting lumtool; with no --format the third image is
  // expected as a JPEG file next to the BMP files the child processes wrote.
  EXPECT_EQ(RunCommand("ulimit -v 1000000; '" + LumtoolPath() + "' export '" + huge + "' '" +
                           m_out.Path().string() + "'",
                       &out),
            1)
      << out;
  EXPECT_NE(out.find("1 image lost: too large for the memory"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(m_out.File("0003_25_240.jpg"))) << out;
#endif
}

// Data whose format has no codec is refused with a message that names it.
TEST_F(ExportTest, LumtoolSaysWhenTheDataHasNoCodec) {
  // A format number that the data header carries but that no codec handles.
  m_set.info.format = 7;
  ASSERT_TRUE(WriteTestSet(m_source, m_set));
  std::string out;
  EXPECT_EQ(RunCommand(LumtoolPath() + " export '" + m_source + "' '" + m_out.Path().string() + "'",
                       &out),
            1);
  EXPECT_NE(out.find("format 7, for which there is no decoder"), std::string::npos) << out;
  // The message must name the number, not an empty format name, and nothing may be written.
  EXPECT_EQ(out.find("unknown format ''"), std::string::npos) << out;
  EXPECT_TRUE(FolderNames(m_out.Path()).empty());
}
