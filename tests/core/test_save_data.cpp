// Saving the open data and converting data files into new data files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>

#include "alloc_failure.h"
#include "core/datafile/demo_data.h"
#include "core/datafile/image_temp_file.h"
#include "core/datafile/save_data_job.h"
#include "core/datafile/turnsight_doc.h"
#include "core/imaging/codecs.h"
#include "core/platform/message_hook.h"
#include "lum_test_data.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {

// One chunk of a file as it lies on disk.
struct RawChunk {
  // The header as stored, copied byte for byte; its length field tells how many payload bytes
  // follow it.
  ChunkHeader header;
  std::vector<uint8_t> payload;
};

// Every chunk of a file, in order, up to the first one that does not fit.
std::vector<RawChunk> ReadChunks(const std::string& path) {
  // Walks the file from the start: each header is copied out, followed by exactly length payload
  // bytes, and the loop stops once fewer bytes remain than a header needs.
  std::vector<RawChunk> chunks;
  const std::vector<uint8_t> bytes = ReadAll(path);
  size_t pos = 0;
  while (pos + sizeof(ChunkHeader) <= bytes.size()) {
    RawChunk c;
    std::memcpy(&c.header, bytes.data() + pos, sizeof c.header);
    pos += sizeof c.header;
    // A length that runs past the end stops the walk with that chunk left out, and pos then stays
    // short of the file size.
    if (pos + c.header.length > bytes.size()) break;
    c.payload.assign(bytes.begin() + long(pos), bytes.begin() + long(pos + c.header.length));
    pos += c.header.length;
    chunks.push_back(std::move(c));
  }
  // Every test that reads an output also checks here that the file ends on a chunk boundary: a cut
  // payload or leftover bytes shorter than a header both fail.
  EXPECT_EQ(pos, bytes.size()) << "the file ends inside a chunk: " << path;
  return chunks;
}

// Reads a chunk's payload as DataInfo. The record is zeroed first, so a payload shorter than the
// record leaves the rest 0, and bytes beyond the record's size are ignored.
DataInfo InfoOf(const RawChunk& chunk) {
  DataInfo info;
  std::memset(&info, 0, sizeof info);
  std::memcpy(&info, chunk.payload.data(), std::min(chunk.payload.size(), sizeof info));
  return info;
}

// Decodes one stored image file.
DibBuffer DecodeBytes(const std::vector<uint8_t>& file, unsigned format) {
  // The decoder takes a path, so the bytes are written to a file in a temporary folder first.
  TempDir dir;
  WriteAll(dir.File("image"), file);
  DibBuffer dib;
  // A failed decode is returned as an empty buffer, which the tests check with empty().
  if (!DecodeImageFile(dir.File("image"), format, dib)) dib.clear();
  return dib;
}

// A source file with chosen serials, and optionally a section payload.
struct SourceImage {
  // Written into the chunk header's serial field, so tests can give any numbering, including gaps,
  // very large values and repeats.
  uint32_t serial;
  uint16_t tilt;
  uint16_t angle;
  // The encoded image file exactly as it goes into the chunk payload; it does not have to be
  // decodable.
  std::vector<uint8_t> file;
};
// Writes a source the way a data file lies on disk: an info chunk holding the whole record, a
// section chunk of sectionBytes filler bytes, then one image chunk per entry in the given order.
// Nothing checks that the number of entries matches info.imageCount.
void WriteSource(const std::string& path, const DataInfo& info,
                 const std::vector<SourceImage>& images, uint32_t sectionBytes = 0) {
  std::FILE* fp = std::fopen(path.c_str(), "wb");
  ASSERT_NE(fp, nullptr);
  ChunkHeader h = MakeChunkHeader(kChunkInfo, 0, 0, 0, sizeof info);
  std::fwrite(&h, sizeof h, 1, fp);
  std::fwrite(&info, sizeof info, 1, fp);
  h = MakeChunkHeader(kChunkSection, 0, 0, 0, sectionBytes);
  std::fwrite(&h, sizeof h, 1, fp);
  // fputc keeps only the low byte, so the filler runs 0, 1, 2 up to 255 and then starts again.
  for (uint32_t i = 0; i < sectionBytes; ++i) std::fputc(int(i), fp);
  for (const SourceImage& im : images) {
    h = MakeChunkHeader(kChunkImage, im.serial, im.tilt, im.angle, uint32_t(im.file.size()));
    std::fwrite(&h, sizeof h, 1, fp);
    std::fwrite(im.file.data(), 1, im.file.size(), fp);
  }
  ASSERT_EQ(std::fclose(fp), 0);
}

// Builds a header with the chosen format, size, count and upright flag, and fills the other fields
// with distinctive values that the conversion test compares byte for byte against its output.
DataInfo SourceInfo(unsigned format, int width, int height, uint16_t count, uint16_t upright) {
  DataInfo info = NewDataInfo();
  info.infoCode = 7;  // not the value of a new record, so copying it shows
  info.format = uint16_t(format);
  info.width = uint16_t(width);
  info.height = uint16_t(height);
  info.imageCount = count;
  info.upright = upright;
  // Bits 1 to 3 are set; the cancel test expects the output to carry a mask built from the tilts
  // actually saved instead.
  info.tiltMask = 0x0e;
  info.captureTime = 1700000000;
  for (int i = 0; i < 32; ++i) info.spare[i] = uint8_t(0xa0 + i);
  // Raw non-ASCII bytes stored as given; the whole-record comparison in the conversion test shows
  // whether they come through unchanged.
  SetFieldText(info.comment, sizeof info.comment, "\x8e\x8e\x97\xbf");  // CP932
  SetFieldText(info.magnification, sizeof info.magnification, "x200");
  return info;
}

// Each test gets its own temporary folder, holding a work folder for the conversion's intermediate
// files, and a log whose texts the tests read through m_messages.
class SaveDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_workDir = m_dir.File("work");
    fs::create_directories(m_workDir);
  }

  // Lists the names in a work folder except $view.dat, so that tests can require that no
  // intermediate image file is left after a job.
  std::set<std::string> WorkFiles(const std::string& dir) const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string n = e.path().filename().string();
      if (n != "$view.dat") names.insert(n);
    }
    return names;
  }
  // Only builds the conversion job and sets its thread count; the test runs it, so it can set
  // paths or check the destination first.
  std::unique_ptr<SaveDataJob> Convert(const std::string& src, const std::string& dst,
                                       SaveDataOptions options, int threads = 1) {
    auto job = std::make_unique<SaveDataJob>(src, dst, m_workDir, options);
    job->SetWorkThreads(threads);
    return job;
  }

  TempDir m_dir;
  std::string m_workDir;
  MessageLog m_log;
  // A reference into m_log, declared after it so that m_log already exists when the reference
  // binds.
  std::vector<std::string>& m_messages = m_log.texts;
};

}  // namespace

// Saves a document's frames in formats 0, 1 and 2 and checks each file chunk by chunk. It then
// reopens the lossless files and compares their frames with the store. Finally it saves from a
// frame store kept on disk and expects the same bytes as the format 0 save.
TEST_F(SaveDataTest, SavesTheFrameStoreAndReopensToTheSameFrames) {
  // Stored turned, so the store holds turned frames and the output says upright.
  const int w = 37, h = 23;  // odd width: rows carry padding
  // At three bytes a pixel, 37 pixels make 111 bytes, so each row is padded to 112.
  TestSet set = MakeTestSet(3, w, h, 2, false);
  // Images 1 and 2 get tilts 35 and 45, so the image headers show that each tilt is copied from
  // its own frame.
  set.images[1].tilt = 35;
  set.images[2].tilt = 45;
  set.info.infoCode = 9;
  // The info code 9 and a recognisable spare block must reach the saved header unchanged.
  for (int i = 0; i < 32; ++i) set.info.spare[i] = uint8_t(i * 3 + 1);
  const std::string src = m_dir.File("src.lum");
  ASSERT_TRUE(WriteTestSet(src, set));

  ViewerInfo viewerInfo;
  // Each document keeps its work files under its own subfolder (a, b or c), so the documents
  // opened in this test do not share one.
  CTurnsightDoc doc(viewerInfo, m_dir.File("a/$ts_temp"));
  ASSERT_TRUE(doc.OnOpenDocument(src));
  ASSERT_EQ(viewerInfo.frames.size(), 3u);

  for (int format : {0, 1, 2}) {
    SCOPED_TRACE(format);
    const std::string dst = m_dir.File("saved" + std::to_string(format) + ".lum");
    // The options are the format, the size choice and the two typed sizes; choice 0 asks for no
    // resize.
    SaveDataJob job(doc, dst, {format, 0, 0, 0});
    EXPECT_EQ(RunStepJob(job), StepRunResult::Finished);
    EXPECT_FALSE(job.HasFailures()) << SaveDataFailureMessage(job);
    // Progress shows the saved count and the total, each right-aligned in three places.
    EXPECT_EQ(job.ProgressText(), "  3 /   3");

    const std::vector<RawChunk> chunks = ReadChunks(dst);
    // The file holds an info chunk, an empty section chunk and one image chunk per frame: five in
    // all.
    ASSERT_EQ(chunks.size(), 5u);
    EXPECT_TRUE(IsChunk(chunks[0].header, kChunkInfo));
    // The info payload is 639 bytes, and the info chunk's serial is 0, while image serials start
    // at 1.
    EXPECT_EQ(chunks[0].header.length, 639u);
    EXPECT_EQ(chunks[0].header.serial, 0u);
    EXPECT_TRUE(IsChunk(chunks[1].header, kChunkSection));
    EXPECT_EQ(chunks[1].header.length, 0u);
    const DataInfo out = InfoOf(chunks[0]);
    EXPECT_EQ(out.format, format);
    EXPECT_EQ(uint16_t{out.upright}, 1);
    EXPECT_EQ(out.width, w);
    EXPECT_EQ(out.height, h);
    EXPECT_EQ(out.infoCode, 9);
    EXPECT_EQ(std::memcmp(out.spare, set.info.spare, sizeof out.spare), 0);
    for (uint32_t i = 0; i < 3; ++i) {
      const ChunkHeader& ih = chunks[2 + i].header;
      EXPECT_TRUE(IsChunk(ih, kChunkImage));
      // Serials are renumbered 1 to 3 in store order.
      EXPECT_EQ(ih.serial, i + 1);
      EXPECT_EQ(ih.tilt, set.images[i].tilt);
      EXPECT_EQ(ih.angle, set.images[i].angle);
      const DibBuffer pic = DecodeBytes(chunks[2 + i].payload, unsigned(format));
      ASSERT_FALSE(pic.empty());
      EXPECT_EQ(DibHeader(pic.data()).width, w);
      EXPECT_EQ(DibHeader(pic.data()).height, h);
    }
    if (format == 1) continue;  // JPEG is lossy

    // Reopened, the lossless formats give back the very frames of the store.
    ViewerInfo againInfo;
    CTurnsightDoc again(againInfo, m_dir.File("b/$ts_temp"));
    ASSERT_TRUE(again.OnOpenDocument(dst));
    ASSERT_EQ(againInfo.frames.size(), 3u);
    // The two stores must agree in frame size before their bytes are compared.
    std::vector<uint8_t> a(doc.FrameSize()), b(again.FrameSize());
    ASSERT_EQ(a.size(), b.size());
    for (uint32_t i = 0; i < 3; ++i) {
      ASSERT_TRUE(doc.ReadFrame(i, a.data()));
      ASSERT_TRUE(again.ReadFrame(i, b.data()));
      // The first 40 bytes, which come before the pixel rows, are left out; the rows, padding
      // included, must match.
      EXPECT_EQ(std::memcmp(a.data() + 40, b.data() + 40, a.size() - 40), 0) << "frame " << i;
    }
  }
  // A store kept in the work file gives the same file.
  setenv("TURNSIGHT_MEMORY_BUDGET", "0", 1);
  ViewerInfo diskInfo;
  CTurnsightDoc onDisk(diskInfo, m_dir.File("c/$ts_temp"));
  const bool opened = onDisk.OnOpenDocument(src);
  unsetenv("TURNSIGHT_MEMORY_BUDGET");
  ASSERT_TRUE(opened);
  ASSERT_FALSE(onDisk.IsInMemory());
  SaveDataJob fromDisk(onDisk, m_dir.File("disk.lum"), {0, 0, 0, 0});
  ASSERT_EQ(RunStepJob(fromDisk), StepRunResult::Finished);
  // Where the frames are kept must not change the output: the save from the disk store equals the
  // in-memory format 0 save byte for byte.
  EXPECT_TRUE(ReadAll(m_dir.File("disk.lum")) == ReadAll(m_dir.File("saved0.lum")));
  // No save may leave intermediate files in the document's work folder, and nothing may have been
  // logged.
  EXPECT_TRUE(WorkFiles(doc.WorkDir()).empty());
  EXPECT_TRUE(m_messages.empty());
}

// Three full-size frames of 1600 by 1200 saved in format 1 still give three image chunks that
// decode at full size, under an upright header with an empty section.
TEST_F(SaveDataTest, SavesThreeFullSizeFramesAsJpeg) {
  TestSet set = MakeTestSet(3, 1600, 1200, 1, true);
  const std::string src = m_dir.File("src.lum");
  ASSERT_TRUE(WriteTestSet(src, set));
  ViewerInfo viewerInfo;
  CTurnsightDoc doc(viewerInfo, m_dir.File("a/$ts_temp"));
  ASSERT_TRUE(doc.OnOpenDocument(src));
  const std::string dst = m_dir.File("saved.lum");
  SaveDataJob job(doc, dst, {1, 0, 0, 0});
  ASSERT_EQ(RunStepJob(job), StepRunResult::Finished);
  const std::vector<RawChunk> chunks = ReadChunks(dst);
  ASSERT_EQ(chunks.size(), 5u);
  EXPECT_EQ(chunks[0].header.length, 639u);
  EXPECT_EQ(chunks[1].header.length, 0u);
  EXPECT_EQ(InfoOf(chunks[0]).format, 1);
  EXPECT_EQ(uint16_t{InfoOf(chunks[0]).upright}, 1);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(chunks[2 + i].header.serial, i + 1);
    const DibBuffer pic = DecodeBytes(chunks[2 + i].payload, 1);
    ASSERT_FALSE(pic.empty());
    EXPECT_EQ(DibHeader(pic.data()).width, 1600);
    EXPECT_EQ(DibHeader(pic.data()).height, 1200);
  }
}

// Converts a file whose serials are scattered and very large, once with each upright value. It
// expects the same header as the source apart from the format, the section's data dropped, serials
// renumbered 1 to 5, and each tilt and angle kept with its image.
TEST_F(SaveDataTest, ConversionRenumbersKeepsTiltsAnglesAndHeaderFields) {
  const int w = 21, h = 13;
  std::vector<SourceImage> images = {
      {5, 25, 10, EncodeImageFile(TestPicture(w, h, 1), 0, 95)},
      {9, 35, 200, EncodeImageFile(TestPicture(w, h, 2), 0, 95)},
      {12, 45, 350, EncodeImageFile(TestPicture(w, h, 3), 0, 95)},
      // Five and six digits: the fixed name positions would misread these.
      {12345, 55, 123, EncodeImageFile(TestPicture(w, h, 4), 0, 95)},
      {654321, 0, 7, EncodeImageFile(TestPicture(w, h, 5), 0, 95)},
  };
  for (uint16_t upright : {uint16_t(0), uint16_t(1)}) {
    SCOPED_TRACE(upright);
    const DataInfo info = SourceInfo(0, w, h, 5, upright);
    const std::string src = m_dir.File("src.lum"), dst = m_dir.File("dst.lum");
    // The source section is 40 bytes long, but the output's section must still be empty.
    WriteSource(src, info, images, 40);  // the section carries data
    auto job = Convert(src, dst, {2, 0, 0, 0});
    ASSERT_EQ(RunStepJob(*job), StepRunResult::Finished);
    EXPECT_FALSE(job->HasFailures()) << SaveDataFailureMessage(*job);

    const std::vector<RawChunk> chunks = ReadChunks(dst);
    ASSERT_EQ(chunks.size(), 7u);
    EXPECT_EQ(chunks[1].header.length, 0u);
    const DataInfo out = InfoOf(chunks[0]);
    DataInfo expected = info;
    expected.format = 2;
    // Comparing the whole record covers the upright flag, the counts, the tilt mask, the time, the
    // spare block and the text fields at once; only the format is changed to 2 in the expectation.
    EXPECT_EQ(std::memcmp(&out, &expected, sizeof out), 0) << "only the format changes";
    for (size_t i = 0; i < images.size(); ++i) {
      const ChunkHeader& ih = chunks[2 + i].header;
      EXPECT_EQ(ih.serial, i + 1);
      EXPECT_EQ(ih.tilt, images[i].tilt);
      EXPECT_EQ(ih.angle, images[i].angle);
      const DibBuffer pic = DecodeBytes(chunks[2 + i].payload, 2);
      const DibBuffer want = TestPicture(w, h, int(i) + 1);
      ASSERT_EQ(pic.size(), want.size());
      // The decoded rows must equal the generated picture exactly, so any loss between the
      // source's format 0 and the output's format 2 would show.
      EXPECT_EQ(std::memcmp(pic.data() + 40, want.data() + 40, want.size() - 40), 0);
    }
    // No intermediate file remains after either run, though both runs reuse the same source and
    // destination names.
    EXPECT_TRUE(WorkFiles(m_workDir).empty());
  }
}

TEST_F(SaveDataTest, SizeChoicesScaleEveryImageAndTheHeader) {
  // Stored images of two sizes; the header says 40 x 30.
  std::vector<SourceImage> images = {
      {1, 25, 0, EncodeImageFile(TestPicture(40, 30, 1), 2, 95)},
      {2, 25, 30, EncodeImageFile(TestPicture(64, 20, 2), 2, 95)},
  };
  // Each choice gives every image one size, whatever its stored size, and writes that size into
  // the header. Choice 0 takes the header's 40 by 30 even for the 64 by 20 image, choice 1 the
  // typed size, and choices 2 and 3 give 640 by 480 and 1024 by 768.
  struct Case {
    SaveDataOptions options;
    int width, height;
  } const cases[] = {
      {{1, 0, 0, 0}, 40, 30},                      // "No resize": the header's size, every image
      {{1, 1, 50, 26}, 50, 26},                    // "Resize " with the typed size
      {{1, 1, 65536 + 33, 65536 * 2 + 9}, 33, 9},  // typed values modulo 65536
      {{1, 2, 0, 0}, 640, 480},
      {{0, 3, 0, 0}, 1024, 768},
  };
  // One source serves every case, and each run overwrites the destination.
  const std::string src = m_dir.File("src.lum"), dst = m_dir.File("dst.lum");
  WriteSource(src, SourceInfo(2, 40, 30, 2, 1), images);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    auto job = Convert(src, dst, c.options);
    ASSERT_EQ(RunStepJob(*job), StepRunResult::Finished);
    const std::vector<RawChunk> chunks = ReadChunks(dst);
    // The output holds the info, the section and the two images.
    ASSERT_EQ(chunks.size(), 4u);
    const DataInfo out = InfoOf(chunks[0]);
    EXPECT_EQ(out.width, c.width);
    EXPECT_EQ(out.height, c.height);
    EXPECT_EQ(out.format, c.options.format);
    for (int i = 2; i < 4; ++i) {
      const DibBuffer pic = DecodeBytes(chunks[size_t(i)].payload, unsigned(c.options.format));
      ASSERT_FALSE(pic.empty());
      EXPECT_EQ(DibHeader(pic.data()).width, c.width);
      EXPECT_EQ(DibHeader(pic.data()).height, c.height);
    }
  }
}

// A header claiming 0 by 0 is treated as 1600 by 1200, so the single 32 by 24 image is scaled up
// to that size. The upright flag written to the header is 0, although the source said 1.
TEST_F(SaveDataTest, ZeroSizedSourceBecomes1600x1200AndNotUpright) {
  std::vector<SourceImage> images = {{1, 25, 0, EncodeImageFile(TestPicture(32, 24, 1), 1, 95)}};
  const std::string src = m_dir.File("src.lum"), dst = m_dir.File("dst.lum");
  WriteSource(src, SourceInfo(1, 0, 0, 1, 1), images);
  auto job = Convert(src, dst, {1, 0, 0, 0});
  ASSERT_EQ(RunStepJob(*job), StepRunResult::Finished);
  const std::vector<RawChunk> chunks = ReadChunks(dst);
  ASSERT_EQ(chunks.size(), 3u);
  const DataInfo out = InfoOf(chunks[0]);
  EXPECT_EQ(out.width, 1600);
  EXPECT_EQ(out.height, 1200);
  EXPECT_EQ(uint16_t{out.upright}, 0);
  const DibBuffer pic = DecodeBytes(chunks[2].payload, 1);
  ASSERT_FALSE(pic.empty());
  EXPECT_EQ(DibHeader(pic.data()).width, 1600);
  EXPECT_EQ(DibHeader(pic.data()).height, 1200);
}

// Cancels a 40-image conversion after ten images, with one thread and with two. It checks that the
// output is a whole file describing only what was written, with no intermediate file left behind.
TEST_F(SaveDataTest, CancelKeepsWholeChunksAndNoTemporaryFile) {
  std::vector<SourceImage> images;
  for (uint32_t i = 0; i < 40; ++i)
    images.push_back(
        {i + 1, 25, uint16_t(i * 9), EncodeImageFile(TestPicture(24, 16, int(i)), 1, 90)});
  const std::string src = m_dir.File("src.lum"), dst = m_dir.File("dst.lum");
  WriteSource(src, SourceInfo(1, 24, 16, 40, 0), images);
  for (int threads : {1, 2}) {
    SCOPED_TRACE(threads);
    auto job = Convert(src, dst, {2, 0, 0, 0}, threads);
    EXPECT_EQ(RunStepJobFor(*job, 10), StepRunResult::Cancelled);
    EXPECT_TRUE(job->IsCancelled());
    // Ten images are written with two threads as with one; the second thread adds none beyond the
    // ten.
    EXPECT_EQ(job->Written(), 10u);
    const std::vector<RawChunk> chunks = ReadChunks(dst);  // also: no partial chunk at the end
    // Twelve chunks: the info, the section and ten images, with serials 1 to 10 and angles 0 to 81
    // in steps of 9.
    ASSERT_EQ(chunks.size(), 12u);
    EXPECT_EQ(InfoOf(chunks[0]).imageCount, 10u);  // what the file holds, not the source's 40
    EXPECT_EQ(InfoOf(chunks[0]).tiltMask, 0x02);   // tilt 25 only, not the source's 0x0e
    for (uint32_t i = 0; i < 10; ++i) {
      EXPECT_EQ(chunks[2 + i].header.serial, i + 1);
      EXPECT_EQ(chunks[2 + i].header.angle, i * 9);
    }
    EXPECT_TRUE(WorkFiles(m_workDir).empty());
  }
}

// Converts the same awkward source with one thread and with two, at size choice 2. It expects
// byte-identical files, the same losses and the same number of progress steps.
TEST_F(SaveDataTest, TwoThreadsWriteTheSameFileAsOne) {
  // Includes an undecodable image, one that repeats its neighbour's serial,
  // tilt and angle (its payload file is named like the image being written)
  // and a trailing foreign chunk.
  std::vector<SourceImage> images;
  for (uint32_t i = 0; i < 7; ++i)
    images.push_back(
        {i + 1, 35, uint16_t(i * 50), EncodeImageFile(TestPicture(30, 20, int(i)), 1, 90)});
  // Five bytes that are no image, so image 4 is counted as undecodable and left out.
  images[3].file = {1, 2, 3, 4, 5};
  // Image 6 now carries serial 5, tilt 35 and angle 200, like image 5. It is still written, as the
  // count of six written images shows.
  images[5].serial = images[4].serial;
  images[5].angle = images[4].angle;
  const std::string src = m_dir.File("src.lum");
  WriteSource(src, SourceInfo(1, 30, 20, 7, 0), images);
  {
    // An empty section chunk is appended after the last image, and the conversion must still
    // finish.
    std::FILE* fp = std::fopen(src.c_str(), "ab");
    const ChunkHeader foreign = MakeChunkHeader(kChunkSection, 0, 0, 0, 0);
    std::fwrite(&foreign, sizeof foreign, 1, fp);
    std::fclose(fp);
  }
  for (int format : {0, 1}) {
    SCOPED_TRACE(format);
    const std::string one = m_dir.File("one.lum"), two = m_dir.File("two.lum");
    auto plain = Convert(src, one, {format, 2, 0, 0}, 1);
    auto fast = Convert(src, two, {format, 2, 0, 0}, 2);
    uint32_t stepsPlain = 0, stepsFast = 0;
    // The callback runs once per step, counts it and returns true to keep the job going.
    EXPECT_EQ(RunStepJob(*plain, [&](const StepJob&) { return ++stepsPlain, true; }),
              StepRunResult::Finished);
    EXPECT_EQ(RunStepJob(*fast,
                         [&](const StepJob& j) {
                           ++stepsFast;
                           // With two threads, the progress position follows the step count up to
                           // the seven images and stays at 7 on the eighth step.
                           EXPECT_EQ(j.ProgressPosition(), stepsFast <= 7 ? stepsFast : 7u);
                           return true;
                         }),
              StepRunResult::Finished);
    // Both runs take eight steps for seven source images.
    EXPECT_EQ(stepsPlain, 8u);
    EXPECT_EQ(stepsFast, 8u);
    EXPECT_EQ(fast->Written(), 6u);
    EXPECT_EQ(fast->Undecodable(), 1u);
    EXPECT_EQ(plain->Undecodable(), 1u);
    // The threaded conversion must produce exactly the bytes of the single-threaded one.
    EXPECT_TRUE(ReadAll(one) == ReadAll(two));
    EXPECT_TRUE(WorkFiles(m_workDir).empty());
  }
}

// Refuses, before anything is written, destinations that are the source under any spelling, the
// open data or the work file, and leaves all three files as they were. The test then shows that a
// document's own work file path can still be saved to.
TEST_F(SaveDataTest, DestinationThatWouldDestroyItsDataIsRefused) {
  std::vector<SourceImage> images = {{1, 25, 0, EncodeImageFile(TestPicture(8, 8, 1), 2, 95)}};
  const std::string src = m_dir.File("src.lum");
  WriteSource(src, SourceInfo(2, 8, 8, 1, 0), images);
  const std::vector<uint8_t> original = ReadAll(src);
  const std::string open = m_dir.File("open.lum");
  WriteAll(open, original);
  // A symbolic link to the source must be seen through, as must a path with a ./ step in it.
  fs::create_symlink(src, m_dir.File("link.lum"));

  struct Case {
    std::string dest;
    SaveDataJob::StartFailure failure;
    const char* message;
  };
  // open holds the same bytes as the source but is a different file, and it is expected to be
  // reported as the open data.
  std::vector<Case> cases = {
      {src, SaveDataJob::StartFailure::DestIsSource, Text(MessageId::DestIsSource)},
      {m_dir.File("link.lum"), SaveDataJob::StartFailure::DestIsSource,
       Text(MessageId::DestIsSource)},
      {m_dir.Path().string() + "/./src.lum", SaveDataJob::StartFailure::DestIsSource,
       Text(MessageId::DestIsSource)},
      {open, SaveDataJob::StartFailure::DestIsOpenData, Text(MessageId::DestIsOpenData)},
  };
  const std::string workFile = m_dir.File("work.dat");
  WriteAll(workFile, original);
  cases.push_back(
      {workFile, SaveDataJob::StartFailure::DestIsWorkFile, Text(MessageId::DestIsWorkFile)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dest);
    auto job = Convert(src, c.dest, {0, 0, 0, 0});
    // Every job is given both paths, so the cases differ only in their destination.
    job->SetOpenDataPath(open);
    job->SetWorkFilePath(workFile);
    // CheckDestination gives the reason without running the job; running the job then fails to
    // start with the matching message.
    EXPECT_EQ(job->CheckDestination(), c.failure);
    EXPECT_EQ(RunStepJob(*job), StepRunResult::StartFailed);
    EXPECT_EQ(SaveDataFailureMessage(*job), c.message);
    EXPECT_TRUE(ReadAll(src) == original);
    EXPECT_TRUE(ReadAll(open) == original);
    EXPECT_TRUE(ReadAll(workFile) == original);
  }

  // The document's own work file has no name left to save over: a save to
  // the name it had makes a new file and leaves the frames as they were.
  ViewerInfo viewerInfo;
  CTurnsightDoc doc(viewerInfo, m_dir.File("a/$ts_temp"));
  setenv("TURNSIGHT_MEMORY_BUDGET", "0", 1);  // the frames in the work file
  const bool opened = doc.OnOpenDocument(src);
  unsetenv("TURNSIGHT_MEMORY_BUDGET");
  ASSERT_TRUE(opened);
  ASSERT_FALSE(doc.IsInMemory());
  std::vector<uint8_t> before(doc.FrameSize()), after(doc.FrameSize());
  ASSERT_TRUE(doc.ReadFrame(0, before.data()));
  SaveDataJob save(doc, doc.WorkFilePath(), {0, 0, 0, 0});
  EXPECT_EQ(RunStepJob(save), StepRunResult::Finished);
  ASSERT_TRUE(doc.ReadFrame(0, after.data()));
  // Frame 0 is compared whole, header bytes included.
  EXPECT_EQ(before, after);
}

// A missing file, 100 bytes of 0x54, and a file whose section chunk has been given another type
// all fail to start as unreadable sources. A destination in a folder that does not exist fails as
// not created.
TEST_F(SaveDataTest, UnreadableSourceOrUncreatableDestinationIsReported) {
  const std::string dst = m_dir.File("dst.lum");
  WriteAll(dst, {1, 2, 3});  // an existing file is left alone when nothing can be converted
  const std::string garbage = m_dir.File("garbage.lum");
  WriteAll(garbage, std::vector<uint8_t>(100, 0x54));
  const std::string noSection = m_dir.File("nosection.lum");
  {
    DataInfo info = SourceInfo(2, 8, 8, 1, 0);
    LumWriter w;
    // The writer leaves only the info and section chunks here. The byte at 16 + 639 + 3 is the
    // fourth byte of the section header, which follows the 16-byte info header and its 639-byte
    // record.
    ASSERT_TRUE(w.Create(noSection, info));
    ASSERT_TRUE(w.Close());
    std::vector<uint8_t> bytes = ReadAll(noSection);
    bytes[16 + 639 + 3] = 3;  // the section chunk's type
    WriteAll(noSection, bytes);
  }
  for (const std::string& src : {m_dir.File("missing.lum"), garbage, noSection}) {
    SCOPED_TRACE(src);
    auto job = Convert(src, dst, {0, 0, 0, 0});
    EXPECT_EQ(RunStepJob(*job), StepRunResult::StartFailed);
    EXPECT_EQ(job->Failure(), SaveDataJob::StartFailure::SourceUnreadable);
    EXPECT_EQ(SaveDataFailureMessage(*job), Text(MessageId::SourceUnreadable));
    // The existing destination still holds its three bytes after each refused start.
    EXPECT_EQ(ReadAll(dst), (std::vector<uint8_t>{1, 2, 3}));
  }

  std::vector<SourceImage> images = {{1, 25, 0, EncodeImageFile(TestPicture(8, 8, 1), 2, 95)}};
  const std::string src = m_dir.File("src.lum");
  WriteSource(src, SourceInfo(2, 8, 8, 1, 0), images);
  auto job = Convert(src, m_dir.File("no/such/folder/dst.lum"), {0, 0, 0, 0});
  EXPECT_EQ(RunStepJob(*job), StepRunResult::StartFailed);
  EXPECT_EQ(job->Failure(), SaveDataJob::StartFailure::DestNotCreated);
  EXPECT_EQ(SaveDataFailureMessage(*job), Text(MessageId::DestNotCreated));
}

// Loses one image to each of three causes and checks that each cause is counted on its own. The
// two good images must be written with consecutive serials, and the summary must name each cause.
TEST_F(SaveDataTest, LostImagesCostOnlyThemselvesAndAreCountedApart) {
  std::vector<SourceImage> images;
  for (uint32_t i = 0; i < 5; ++i)
    images.push_back(
        {i + 1, 25, uint16_t(i * 30), EncodeImageFile(TestPicture(16, 12, int(i)), 2, 95)});
  // Image 2's payload begins like a PNG file but stops after five bytes, so it cannot be decoded.
  images[1].file = {0x89, 'P', 'N', 'G', 0};  // corrupt
  const std::string src = m_dir.File("src.lum"), dst = m_dir.File("dst.lum");
  WriteSource(src, SourceInfo(2, 16, 12, 5, 0), images);
  // A folder where image 3's payload file would go, and one where image 5's
  // BMP file would be written.
  fs::create_directory(m_workDir + "/0003_25_060.png");
  fs::create_directory(m_workDir + "/0005_25_120.bmp");
  for (int threads : {1, 2}) {
    SCOPED_TRACE(threads);
    auto job = Convert(src, dst, {0, 0, 0, 0}, threads);
    ASSERT_EQ(RunStepJob(*job), StepRunResult::Finished);
    // Only images 1 and 4 are written: one image is undecodable, and each of the two blocking
    // folders costs one more, under its own count.
    EXPECT_EQ(job->Written(), 2u);
    EXPECT_EQ(job->Undecodable(), 1u);
    EXPECT_EQ(job->NotCopied(), 1u);
    EXPECT_EQ(job->NotCreated(), 1u);
    EXPECT_EQ(job->NotEncoded(), 0u);
    const std::vector<RawChunk> chunks = ReadChunks(dst);
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(InfoOf(chunks[0]).imageCount, 2u);
    EXPECT_EQ(chunks[2].header.serial, 1u);
    EXPECT_EQ(chunks[2].header.angle, 0);
    EXPECT_EQ(chunks[3].header.serial, 2u);  // no gap for the lost ones
    // The second image written is source image 4, whose angle of 3 x 30 = 90 travels with it.
    EXPECT_EQ(chunks[3].header.angle, 90);
    // The summary holds the written count out of five and one sentence with its count for each
    // cause.
    const std::string message = SaveDataFailureMessage(*job);
    EXPECT_NE(message.find("2 / 5 枚の画像を保存しました。"), std::string::npos) << message;
    EXPECT_NE(message.find("1 枚の画像は読み取れないため"), std::string::npos) << message;
    EXPECT_NE(message.find("1 枚の画像は一時ファイルを作成できないため"), std::string::npos);
    EXPECT_NE(message.find("1 枚の画像は画像ファイルを作成できないため"), std::string::npos);
    // Afterwards the work folder holds only the two folders the test made.
    EXPECT_EQ(WorkFiles(m_workDir), (std::set<std::string>{"0003_25_060.png", "0005_25_120.bmp"}));
  }
}

// Presets come from the source's header. A usable header gives its own format and size, and a zero
// size gives 1600 by 1200. An unknown format gives format 0 with the header's size, and no images
// or no file gives format 0 at 640 by 480. The size choice is 0 in every case.
TEST_F(SaveDataTest, ConversionPresetsComeFromTheSourceHeader) {
  struct Case {
    const char* what;
    DataInfo info;
    bool write;
    SaveDataOptions expected;
  } const cases[] = {
      {"readable", SourceInfo(2, 800, 600, 3, 0), true, {2, 0, 800, 600}},
      {"zero size", SourceInfo(1, 0, 0, 3, 1), true, {1, 0, 1600, 1200}},
      {"no images", SourceInfo(1, 800, 600, 0, 0), true, {0, 0, 640, 480}},
      {"no codec", SourceInfo(7, 800, 600, 3, 0), true, {0, 0, 800, 600}},
      {"missing", SourceInfo(1, 800, 600, 3, 0), false, {0, 0, 640, 480}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string src = m_dir.File(std::string(c.what) + ".lum");
    // Only the info and an empty section are written; the missing case writes nothing at all.
    if (c.write) WriteSource(src, c.info, {});
    const SaveDataOptions p = ConversionPresets(src);
    EXPECT_EQ(p.format, c.expected.format);
    EXPECT_EQ(p.sizeChoice, 0);
    EXPECT_EQ(p.resizeX, c.expected.resizeX);
    EXPECT_EQ(p.resizeY, c.expected.resizeY);
  }
}

// A typed width of 0 cannot be scaled to, so both images are lost as not scaled. The output is
// still written, with just its info and section chunks, and no intermediate file is left.
TEST_F(SaveDataTest, ATypedSizeOfZeroLosesEveryImageAndSaysSo) {
  std::vector<SourceImage> images = {{1, 25, 0, EncodeImageFile(TestPicture(8, 8, 1), 2, 95)},
                                     {2, 25, 30, EncodeImageFile(TestPicture(8, 8, 2), 2, 95)}};
  const std::string src = m_dir.File("src.lum"), dst = m_dir.File("dst.lum");
  WriteSource(src, SourceInfo(2, 8, 8, 2, 0), images);
  // Format 2, size choice 1, typed size 0 by 480.
  auto job = Convert(src, dst, {2, 1, 0, 480});
  ASSERT_EQ(RunStepJob(*job), StepRunResult::Finished);
  EXPECT_EQ(job->Written(), 0u);
  EXPECT_EQ(job->NotScaled(), 2u);
  EXPECT_NE(SaveDataFailureMessage(*job).find("2 枚の画像は指定のサイズに変換できないため"),
            std::string::npos);
  EXPECT_EQ(ReadChunks(dst).size(), 2u);
  EXPECT_TRUE(WorkFiles(m_workDir).empty());
}

// A source that ends inside an image, inside a chunk header or after fewer
// images than it declares: the conversion keeps what is whole, tells each
// cause with its own count, and the output declares the images it holds.
TEST_F(SaveDataTest, ASourceCutShortIsToldAndTheOutputDeclaresWhatItHolds) {
  // Cuts a five-image file at three places. The three whole images must be written, the losses
  // split into cut-short and missing, and the header must count three.
  std::vector<SourceImage> images;
  for (uint32_t i = 0; i < 5; ++i)
    images.push_back(
        {i + 1, 25, uint16_t(i * 30), EncodeImageFile(TestPicture(16, 12, int(i)), 2, 95)});
  const std::string full = m_dir.File("full.lum");
  WriteSource(full, SourceInfo(2, 16, 12, 5, 0), images);
  const std::vector<uint8_t> bytes = ReadAll(full);
  // Counted from the start: the 16-byte info header and its 639-byte record, the empty section's
  // 16-byte header, then header plus payload for each of the first three images.
  size_t fourth = 16 + 639 + 16;  // where image 4's chunk header starts
  for (size_t i = 0; i < 3; ++i) fourth += 16 + images[i].file.size();
  // Cutting 20 bytes into image 4's payload, or 7 bytes into its header, leaves one image cut
  // short and image 5 missing. Cutting exactly after image 3 leaves nothing cut short and two
  // images missing.
  struct Case {
    const char* what;
    size_t length;
    uint32_t cutShort, missing;
  } const cases[] = {
      {"inside image 4", fourth + 16 + 20, 1, 1},
      {"inside image 4's header", fourth + 7, 1, 1},
      {"after image 3", fourth, 0, 2},
  };
  for (const Case& c : cases) {
    const std::string src = m_dir.File("cut.lum"), dst = m_dir.File("dst.lum");
    WriteAll(src, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(c.length)));
    for (int threads : {1, 2}) {
      SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
      auto job = Convert(src, dst, {0, 0, 0, 0}, threads);
      ASSERT_EQ(RunStepJob(*job), StepRunResult::Finished);
      EXPECT_EQ(job->Written(), 3u);
      EXPECT_EQ(job->CutShort(), c.cutShort);
      EXPECT_EQ(job->Missing(), c.missing);
      // Every loss here falls under one of these two causes.
      EXPECT_EQ(job->Losses().Total(), c.cutShort + c.missing);
      EXPECT_TRUE(job->HasFailures());
      const std::string message = SaveDataFailureMessage(*job);
      // The cut-short sentence appears only when something was cut short; the missing sentence
      // carries its count.
      EXPECT_EQ(message.find("途中で切れている") != std::string::npos, c.cutShort > 0) << message;
      EXPECT_NE(message.find(std::to_string(c.missing) + " 枚の画像は変換元のデータにない"),
                std::string::npos)
          << message;
      const std::vector<RawChunk> chunks = ReadChunks(dst);
      ASSERT_EQ(chunks.size(), 5u);
      EXPECT_EQ(InfoOf(chunks[0]).imageCount, 3u);
      EXPECT_TRUE(WorkFiles(m_workDir).empty());
    }
  }
}

// The read-ahead of the next image runs out of memory once while it decodes:
// the image is decoded again on the calling thread from the file already
// read, so every image arrives in order and no temporary file stays.
TEST_F(SaveDataTest, AMemoryFailureInTheReadAheadCostsNoImage) {
  // With two threads, the next image is decoded ahead. Failing one allocation of its decoded
  // picture must cost nothing: all four images are written in order and no failure is reported.
  std::vector<SourceImage> images;
  for (uint32_t i = 0; i < 4; ++i)
    images.push_back(
        {i + 1, 35, uint16_t(i * 90), EncodeImageFile(TestPicture(37, 23, int(i)), 2, 95)});
  const std::string src = m_dir.File("src.lum"), dst = m_dir.File("dst.lum");
  WriteSource(src, SourceInfo(2, 37, 23, 4, 0), images);
  // The failing size is the 40 bytes before the rows plus 23 rows of 112 bytes (37 pixels at three
  // bytes is 111, rounded up to a multiple of four), 2616 bytes in all; the test then checks
  // exactly one failure occurred.
  auto job = Convert(src, dst, {2, 0, 0, 0}, 2);
  {
    // The decoded picture of the image read ahead.
    ScopedAllocFailure fail(40 + ((3 * 37 + 3) / 4) * 4 * 23, 1);
    ASSERT_EQ(RunStepJob(*job), StepRunResult::Finished);
    EXPECT_EQ(fail.Failed(), 1);
  }
  EXPECT_EQ(job->Written(), 4u);
  EXPECT_FALSE(job->HasFailures()) << SaveDataFailureMessage(*job);
  const std::vector<RawChunk> chunks = ReadChunks(dst);
  ASSERT_EQ(chunks.size(), 6u);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(chunks[2 + i].header.angle, i * 90);
    // Each output image must decode to the same picture as its source file, so the second decode
    // lost nothing.
    EXPECT_EQ(DecodeBytes(chunks[2 + i].payload, 2), DecodeBytes(images[i].file, 2)) << i;
  }
  EXPECT_TRUE(WorkFiles(m_workDir).empty());
}
