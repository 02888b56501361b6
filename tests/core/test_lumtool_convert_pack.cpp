// lumtool convert and lumtool pack, run as a user runs them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "core/datafile/demo_data.h"
#include "core/datafile/image_temp_file.h"
#include "core/datafile/lum_format.h"
#include "core/datafile/pack_job.h"
#include "core/export/export_job.h"
#include "core/platform/text_encoding.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {
// Wraps the text in single quotes without escaping, so the paths used must not contain a single
// quote.
std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

// Runs lumtool with the arguments; the output lands in out.
int Lumtool(const std::string& args, std::string& out) {
  // out is cleared first, so one run's text never mixes with the previous run's.
  out.clear();
  return RunCommand(LumtoolPath() + " " + args, &out);
}

std::vector<std::string> SortedFiles(const std::string& dir) {
  // A std::set sorts the names, giving two directories the same order whatever order the file
  // system lists them in.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return {names.begin(), names.end()};
}
}  // namespace

TEST(LumtoolConvert, ConvertsAndExitsHonestly) {
  TempDir dir;
  std::string out;
  const std::string src = dir.File("demo.lum"), dst = dir.File("small.lum");
  // The demo holds one image at tilt 0 plus 360 / 60 = 6 at tilt 25, which is the 7 the convert
  // count below expects.
  ASSERT_EQ(Lumtool("demo " + Quote(src) + " --size 96x64 --step 60 --tilts 0,25", out), 0) << out;

  ASSERT_EQ(
      Lumtool("convert " + Quote(src) + " " + Quote(dst) + " --format png --size 640x480", out), 0)
      << out;
  EXPECT_NE(out.find("7 of 7 images written"), std::string::npos) << out;
  DataInfo info;
  std::vector<ImageChunkInfo> images;
  ASSERT_EQ(ListImageChunks(dst, 0, info, images), LumReader::Status::Ok);
  EXPECT_EQ(info.format, 2);
  EXPECT_EQ(info.width, 640);
  EXPECT_EQ(info.height, 480);
  ASSERT_EQ(images.size(), 7u);
  // Serials run on from 1, so the seventh image carries serial 7.
  EXPECT_EQ(images[6].serial, 7u);

  // Status 1 marks a failure while running: the same file, an unreadable source or an uncreatable
  // output. Status 2 marks a command-line mistake: a bad size, an unknown format or a missing
  // output argument.
  struct Case {
    std::string args;
    int status;
    const char* says;
  } const cases[] = {
      {Quote(src) + " " + Quote(src), 1, "is the source itself"},
      {Quote(dir.File("missing.lum")) + " " + Quote(dst), 1, "cannot be read as a data file"},
      {Quote(src) + " " + Quote(dir.File("no/dir/x.lum")), 1, "cannot create"},
      {Quote(src) + " " + Quote(dst) + " --size 0x480", 2, "bad size"},
      {Quote(src) + " " + Quote(dst) + " --format gif", 2, "unknown format"},
      {Quote(src), 2, "usage"},
  };
  // The source is read before the failing runs and compared after them, so no case, notably
  // converting the source onto itself, may change it.
  const std::vector<uint8_t> srcBytes = ReadAll(src);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(Lumtool("convert " + c.args, out), c.status) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
  }
  EXPECT_TRUE(ReadAll(src) == srcBytes);
}

// A data file that ends inside an image is no success: lumtool convert says
// what was lost, exits 1, and the file it writes declares what it holds.
TEST(LumtoolConvert, ASourceEndingInsideAnImageIsToldAndFails) {
  TempDir dir;
  std::string out;
  const std::string src = dir.File("demo.lum"), cut = dir.File("cut.lum"), dst = dir.File("o.lum");
  ASSERT_EQ(Lumtool("demo " + Quote(src) + " --size 96x64 --step 60 --tilts 0,25", out), 0) << out;
  DataInfo info;
  std::vector<ImageChunkInfo> images;
  ASSERT_EQ(ListImageChunks(src, 0, info, images), LumReader::Status::Ok);
  ASSERT_EQ(images.size(), 7u);
  // The cut length starts from this fixed sum and adds 16 plus the length of each of images 0 to
  // 2. It then adds 16 plus half of image 3's payload, so the file ends midway through that
  // payload.
  uint64_t end = 16 + 639 + 16;  // after image 3, inside image 4's payload
  for (size_t i = 0; i < 3; ++i) end += 16 + images[i].length;
  end += 16 + images[3].length / 2;
  // head -c copies exactly that many leading bytes into cut.lum.
  ASSERT_EQ(RunCommand("head -c " + std::to_string(end) + " " + Quote(src) + " > " + Quote(cut)),
            0);

  // Four images are reached: three whole and the fourth cut short. That gives "3 of 4" written, 1
  // lost cut short and 7 − 4 = 3 lost as missing. Any loss makes the exit status 1.
  EXPECT_EQ(Lumtool("convert " + Quote(cut) + " " + Quote(dst), out), 1) << out;
  EXPECT_NE(out.find("3 of 4 images written"), std::string::npos) << out;
  EXPECT_NE(out.find("1 image lost: cut short"), std::string::npos) << out;
  EXPECT_NE(out.find("3 images lost: missing"), std::string::npos) << out;
  ASSERT_EQ(ListImageChunks(dst, 0, info, images), LumReader::Status::Ok);
  EXPECT_EQ(images.size(), 3u);
  // The written file's header declares the 3 images it really holds, so expand reads it below
  // without error.
  EXPECT_EQ(info.imageCount, 3u);
  fs::create_directories(dir.File("frames"));
  EXPECT_EQ(Lumtool("expand " + Quote(dst) + " " + Quote(dir.File("frames")), out), 0) << out;
}

TEST(LumtoolPack, ExpandedFramesPackBackToTheSameFrames) {
  TempDir dir;
  std::string out;
  const std::string src = dir.File("demo.lum");
  // With step 45 the demo holds one image at tilt 0 and 360 / 45 = 8 at each of four other tilts,
  // 1 + 4 × 8 = 33, as checked below.
  ASSERT_EQ(Lumtool("demo " + Quote(src) + " --size 75x50 --step 45 --format png", out), 0) << out;
  ASSERT_EQ(Lumtool("expand " + Quote(src) + " " + Quote(dir.File("a")), out), 0) << out;

  // The frames are upright already; the comment and magnification go in as CP932.
  const std::string packed = dir.File("packed.lum");
  // The glob stays outside the quotes, so the shell expands it to the expanded BMP frames.
  ASSERT_EQ(Lumtool("pack " + Quote(packed) +
                        " --format bmp --upright --comment '標本Ａ' --magnification 'x200'"
                        " --time 2024-05-01T14:30:00+09:00 " +
                        Quote(dir.File("a")) + "/*.bmp",
                    out),
            0)
      << out;
  DataInfo info;
  std::vector<ImageChunkInfo> images;
  ASSERT_EQ(ListImageChunks(packed, 0, info, images), LumReader::Status::Ok);
  EXPECT_EQ(info.infoCode, kInfoCodeNew);
  EXPECT_EQ(info.format, 0);
  EXPECT_EQ(uint16_t{info.upright}, 1);
  EXPECT_EQ(info.width, 75);
  EXPECT_EQ(info.height, 50);
  EXPECT_EQ(info.tiltMask, 0x1f);
  EXPECT_EQ(info.captureTime, 1714541400u);  // 05:30 UTC
  EXPECT_EQ(FieldText(info.comment, sizeof info.comment), Utf8ToCp932("標本Ａ"));
  EXPECT_EQ(FieldText(info.magnification, sizeof info.magnification), "x200");
  ASSERT_EQ(images.size(), 33u);
  EXPECT_EQ(info.imageCount, 33);
  // Images come in serial order: image 0 is the only tilt 0 image, then tilt 25 follows from angle
  // 0 in steps of 45.
  EXPECT_EQ(images[1].tilt, 25);
  EXPECT_EQ(images[1].angle, 0);
  EXPECT_EQ(images[2].angle, 45);

  ASSERT_EQ(Lumtool("expand " + Quote(packed) + " " + Quote(dir.File("b")), out), 0) << out;
  const auto names = SortedFiles(dir.File("a"));
  // Expanding the packed file must give the same file names and, byte for byte, the same files as
  // expanding the demo did.
  ASSERT_EQ(names, SortedFiles(dir.File("b")));
  for (const std::string& n : names)
    EXPECT_TRUE(ReadAll(dir.File("a/" + n)) == ReadAll(dir.File("b/" + n))) << n;
}

TEST(LumtoolPack, RefusesBadInputNamingTheFile) {
  TempDir dir;
  std::string out;
  fs::create_directory(dir.File("in"));
  // Writes a w by h picture under in/, encoded in the numbered format that ParsePackName's cases
  // map from the extension: 2 for PNG, 1 for JPEG.
  auto picture = [&](const std::string& name, int w, int h, unsigned format) {
    DibBuffer dib = MakeDib24(w, h);
    WriteAll(dir.File("in/" + name), EncodeImageFile(dib, format, 90));
  };
  // The two good files set the size of 20 x 10 and the tilt of 25 that each bad file is checked
  // against.
  picture("0001_25_000.png", 20, 10, 2);
  picture("0002_25_030.png", 20, 10, 2);
  picture("0003_25_060.jpg", 21, 10, 1);
  picture("0004_30_000.png", 20, 10, 2);
  picture("0005_25_400.png", 20, 10, 2);
  picture("photo.png", 20, 10, 2);
  // Three bytes that are no image, under a name that parses.
  WriteAll(dir.File("in/0006_25_090.png"), {1, 2, 3});

  const std::string good =
      Quote(dir.File("in/0001_25_000.png")) + " " + Quote(dir.File("in/0002_25_030.png"));
  struct Case {
    const char* file;
    const char* says;
  } const cases[] = {
      {"0003_25_060.jpg", "is 21 x 10, not 20 x 10"},
      {"0004_30_000.png", "unknown tilt"},
      {"0005_25_400.png", "stage angle"},
      {"photo.png", "the name is not"},
      {"0006_25_090.png", "cannot be read as an image"},
  };
  const std::string packed = dir.File("out.lum");
  // packed starts as the single byte 7. The test requires each failing run to leave it unchanged
  // and to leave no ".part" file behind.
  WriteAll(packed, {7});  // an existing file stays as it was
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Each bad file follows the two good ones, so the refusal must come from that file and the
    // message must name it.
    EXPECT_EQ(
        Lumtool("pack " + Quote(packed) + " " + good + " " + Quote(dir.File("in/") + c.file), out),
        1);
    EXPECT_NE(out.find(c.file), std::string::npos) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_EQ(ReadAll(packed), std::vector<uint8_t>{7});
    EXPECT_FALSE(fs::exists(packed + ".part"));
  }
  // A comment that CP932 cannot encode is a command-line mistake: status 2, with a message naming
  // CP932.
  EXPECT_EQ(Lumtool("pack " + Quote(packed) + " " + good + " --comment '😀'", out), 2);
  EXPECT_NE(out.find("CP932"), std::string::npos) << out;
}

TEST(LumtoolPack, NamesGiveSerialTiltAndAngle) {
  // The cases accept a serial of four or more digits, a two-digit tilt, a three-digit angle and
  // underscores between them. The extension may be png, jpg, jpeg or bmp in either case, giving
  // formats 2, 1, 1 and 0, and a leading directory is ignored.
  struct Case {
    const char* name;
    bool ok;
    uint32_t serial;
    int tilt, angle, format;
  } const cases[] = {
      {"dir/0001_25_030.png", true, 1, 25, 30, 2}, {"12345_55_359.JPG", true, 12345, 55, 359, 1},
      {"0007_00_000.jpeg", true, 7, 0, 0, 1},      {"0007_00_000.bmp", true, 7, 0, 0, 0},
      {"001_25_030.png", false, 0, 0, 0, 0},       {"0001_5_030.png", false, 0, 0, 0, 0},
      {"0001_25_30.png", false, 0, 0, 0, 0},       {"0001_25_030.tif", false, 0, 0, 0, 0},
      {"0001_25_030png", false, 0, 0, 0, 0},       {"0001-25-030.png", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackName n;
    ASSERT_EQ(ParsePackName(c.name, n), c.ok);
    // A refused name leaves n unchecked.
    if (!c.ok) continue;
    EXPECT_EQ(n.serial, c.serial);
    EXPECT_EQ(n.tilt, c.tilt);
    EXPECT_EQ(n.angle, c.angle);
    EXPECT_EQ(n.format, c.format);
  }
}

TEST(LumtoolPack, AnExportedFolderPacksBackToTheSameImages) {
  // Stored turned (upright 0), PNG: the export writes the stored pictures
  // as they are, and packing them with upright 0 gives the same data back.
  TempDir dir;
  std::string out;
  const std::string src = dir.File("demo.lum");
  // Step 90 gives 1 + 4 × 4 = 17 images, the count checked at the end.
  ASSERT_EQ(Lumtool("demo " + Quote(src) + " --size 64x48 --step 90 --format png", out), 0) << out;
  ExportOptions options;
  options.folder = dir.File("exported");
  options.format = 2;
  fs::create_directory(options.folder);
  // RunStepJob drives the export to its end, and no image may fail.
  ExportJob exportJob(src, options);
  ASSERT_EQ(RunStepJob(exportJob), StepRunResult::Finished);
  ASSERT_EQ(exportJob.Failed(), 0u);

  // Files are passed in sorted name order, which the leading serial numbers keep in serial order.
  std::vector<std::string> files;
  for (const std::string& n : SortedFiles(options.folder))
    files.push_back(options.folder + "/" + n);
  const std::string packed = dir.File("packed.lum");
  // With default PackOptions, the packed file's upright flag must come out 0, the same as the
  // source.
  PackJob pack(packed, files, dir.Path().string(), PackOptions{});
  ASSERT_EQ(RunStepJob(pack), StepRunResult::Finished);
  ASSERT_TRUE(pack.IsFinished()) << pack.Error();

  LumReader a, b;
  ASSERT_EQ(a.OpenForImages(src, 0), LumReader::Status::Ok);
  ASSERT_EQ(b.OpenForImages(packed, 0), LumReader::Status::Ok);
  EXPECT_EQ(uint16_t{b.Info().upright}, 0);
  EXPECT_EQ(int(b.Info().imageCount), int(a.Info().imageCount));
  EXPECT_EQ(b.Info().tiltMask, a.Info().tiltMask);
  ChunkHeader ha, hb;
  int images = 0;
  while (a.NextImage(ha)) {
    ASSERT_TRUE(b.NextImage(hb));
    EXPECT_EQ(hb.serial, ha.serial);
    EXPECT_EQ(hb.tilt, ha.tilt);
    EXPECT_EQ(hb.angle, ha.angle);
    // Each pair of payloads is compared as decoded pixels. The payloads are written to files first
    // because DecodeImageFile takes a path.
    std::vector<uint8_t> fa, fb;
    ASSERT_TRUE(a.ReadPayload(ha.length, fa));
    ASSERT_TRUE(b.ReadPayload(hb.length, fb));
    WriteAll(dir.File("a.png"), fa);
    WriteAll(dir.File("b.png"), fb);
    DibBuffer pa, pb;
    ASSERT_TRUE(DecodeImageFile(dir.File("a.png"), 2, pa));
    ASSERT_TRUE(DecodeImageFile(dir.File("b.png"), 2, pb));
    EXPECT_TRUE(pa == pb) << "image " << images;
    ++images;
  }
  // Once the source runs out, the packed file must hold no further image, so both hold the same
  // count.
  EXPECT_FALSE(b.NextImage(hb));
  EXPECT_EQ(images, 17);
}
