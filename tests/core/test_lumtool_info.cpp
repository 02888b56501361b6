/*
 * Tests lumtool info by running the built program on data files that WriteSample writes on the
 * spot, then searching its output, error stream and exit status. WriteSample lays down one tilt 0
 * image and twelve tilt 25 images at 30-degree steps. It lets the header declare any count and can
 * replace chosen images by one byte no decoder takes. Further tests put the sample behind a
 * marker, put escape sequences or the marker into its comment, or pass bad offsets and missing
 * arguments, checking what info reports and which command lines lumtool refuses.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/datafile/demo_data.h"
#include "core/datafile/lum_format.h"
#include "core/platform/startup.h"
#include "core/platform/text_encoding.h"
#include "lum_test_data.h"
#include "test_util.h"

namespace {
// A 32 x 24 PNG data set: one image at tilt 0 and twelve at tilt 25; the
// images listed in corrupt are stored as bytes no decoder takes.
std::string WriteSample(const TempDir& dir, const std::string& name, uint16_t declared,
                        const std::set<int>& corrupt = {},
                        const std::string& comment = Utf8ToCp932("試料の説明")) {
  DataInfo info = NewDataInfo();
  info.format = 2;
  info.width = 32;
  info.height = 24;
  // declared goes into the header unchecked, so it may differ from the 13 images written: 15
  // leaves 2 missing, and 0 gives a file that declares none.
  info.imageCount = declared;
  info.tiltMask = 0x03;
  info.captureTime = 0;
  SetFieldText(info.magnification, sizeof info.magnification, "x50");
  SetFieldText(info.comment, sizeof info.comment, comment);
  LumWriter w;
  std::string path = dir.File(name);
  EXPECT_TRUE(w.Create(path, info));
  const std::vector<uint8_t> png = EncodeImageFile(TestPicture(32, 24, 1), 2, 90);
  const uint8_t junk = 0;
  // index counts images in the order add is called: 0 is the tilt 0 image, and 1 to 12 are the
  // tilt 25 ones at angles 0 to 330.
  int index = 0;
  auto add = [&](uint16_t tilt, uint16_t angle) {
    const bool bad = corrupt.count(index++) > 0;
    EXPECT_TRUE(w.AddImage(tilt, angle, bad ? &junk : png.data(), bad ? 1 : png.size()));
  };
  add(0, 0);
  for (uint16_t a = 0; a < 360; a += 30) add(25, a);
  EXPECT_TRUE(w.Close());
  return path;
}
}  // namespace

TEST(LumtoolInfo, ReportsHeaderAndImages) {
  TempDir dir;
  std::string path = WriteSample(dir, "sample.lum", 13);
  std::string out;
  // TZ=UTC fixes the printed capture time, so captureTime 0 reads as the epoch start.
  ASSERT_EQ(RunCommand("TZ=UTC " + LumtoolPath() + " info '" + path + "'", &out), 0) << out;
  for (const char* expected :
       {"format:        2 (PNG)", "size:          32 x 24",
        "images:        13 declared, 13 present", "magnification: x50", "comment:       試料の説明",
        "capture time:  1970-01-01 00:00:00", "tilt  0:   1 images, angles 0",
        "tilt 25:  12 images, angles 0..330 step 30", "readable:      yes"}) {
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
  }
}

// A hostile comment cannot recolour the terminal or set its title: its
// control bytes are printed as escapes, its Japanese as it is.
TEST(LumtoolInfo, PrintsTheDataTextsWithTheirControlCharactersEscaped) {
  TempDir dir;
  const std::string path = WriteSample(
      dir, "hostile.lum", 13, {}, Utf8ToCp932("試料\x1b]0;owned\x07\x1b[41m\nforged: 1\x1b[0m"));
  std::string out;
  ASSERT_EQ(RunCommand(LumtoolPath() + " info '" + path + "'", &out), 0) << out;
  // Every output byte must be a newline or, read as unsigned, at least 0x20. The UTF-8 bytes of
  // the Japanese pass, while ESC, BEL and the comment's own newline must have been escaped.
  for (char ch : out) EXPECT_TRUE(ch == '\n' || static_cast<unsigned char>(ch) >= 0x20) << int(ch);
  // The comment's newline shows as \n, so "forged: 1" cannot appear as a line of its own.
  EXPECT_NE(out.find("comment:       試料\\x1B]0;owned\\x07\\x1B[41m\\nforged: 1\\x1B[0m\n"),
            std::string::npos)
      << out;
}

TEST(LumtoolInfo, SaysHowManyImagesCanBeShown) {
  TempDir dir;
  struct Case {
    const char* name;
    uint16_t declared;
    std::set<int> corrupt;
    int status;
    const char* readable;
  };
  // With 15 declared and 13 present, one undecodable image leaves 12 of 15: 1 undecodable and 2
  // missing.
  const Case cases[] = {
      {"all", 13, {}, 0, "readable:      yes"},
      {"some corrupt", 13, {2, 5}, 0, "readable:      partly (11 of 13 images: 2 undecodable)"},
      {"more declared than present",
       15,
       {0},
       0,
       "readable:      partly (12 of 15 images: 1 undecodable, 2 missing (the file ends early))"},
      {"none",
       13,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       1,
       "readable:      no (none of 13 images: 13 undecodable)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case rewrites the same s.lum.
    const std::string path = WriteSample(dir, "s.lum", c.declared, c.corrupt);
    std::string out;
    // Exit status is 1 only when no image decodes; a partial loss still exits 0.
    EXPECT_EQ(RunCommand(LumtoolPath() + " info '" + path + "' 2>/dev/null", &out), c.status);
    EXPECT_NE(out.find(std::string(c.readable) + "\n"), std::string::npos) << out;
  }
}

TEST(LumtoolInfo, FindsTheDataBehindABundleMarker) {
  TempDir dir;
  auto data = ReadAll(WriteSample(dir, "d.lum", 13));
  // 5000 filler bytes and then the marker come before the data, so info must find the data at 5000
  // plus the marker's length, expected here as 5016.
  std::vector<uint8_t> bundle(5000, 0x90);
  auto marker = NarrowMarker();
  bundle.insert(bundle.end(), marker.begin(), marker.end());
  bundle.insert(bundle.end(), data.begin(), data.end());
  WriteAll(dir.File("bundle"), bundle);
  std::string out;
  ASSERT_EQ(RunCommand(LumtoolPath() + " info '" + dir.File("bundle") + "'", &out), 0) << out;
  EXPECT_NE(out.find("data offset:   5016"), std::string::npos) << out;
}

TEST(LumtoolInfo, AMarkerTextInAPlainFilesCommentIsJustText) {
  // A data file whose comment holds the marker text is still read from its
  // start by every command.
  TempDir dir;
  const auto marker = NarrowMarker();
  const std::string path =
      WriteSample(dir, "m.lum", 13, {}, "sample " + std::string(marker.data(), marker.size()));
  // A marker inside a comment does not move the data start away from 0.
  ASSERT_EQ(DataStartInFile(path), 0u);
  for (const std::string& command :
       {"info '" + path + "'", "expand '" + path + "' '" + dir.File("out") + "'",
        "thumbnail '" + path + "' '" + dir.File("t.png") + "'"}) {
    SCOPED_TRACE(command);
    std::string out;
    EXPECT_EQ(RunCommand(LumtoolPath() + " " + command, &out), 0) << out;
  }
}

TEST(LumtoolInfo, FailsWithAOneLineErrorOnBadInput) {
  TempDir dir;
  WriteAll(dir.File("junk.lum"), std::vector<uint8_t>(100, 'x'));
  struct Case {
    std::string args;
    const char* message;
  };
  const Case cases[] = {
      {"info '" + dir.File("missing.lum") + "'", "cannot open"},
      {"info '" + dir.File("junk.lum") + "'", "header unreadable"},
      {"info '" + WriteSample(dir, "zero.lum", 0) + "'", "declares no images"},
      {"info", "no file given"},
      {"frobnicate", "unknown command"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::string out;
    // Only the error stream is captured: the message must go there.
    EXPECT_NE(RunCommand("(" + LumtoolPath() + " " + c.args + " 2>&1 >/dev/null)", &out), 0);
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
  std::string help;
  EXPECT_EQ(RunCommand(LumtoolPath() + " info --help", &help), 0);
  EXPECT_NE(help.find("usage: lumtool info"), std::string::npos);
}

// Every command that reads data at an offset takes the same whole numbers:
// anything else is a mistake on the command line (exit 2, with the usage),
// never read from 0 or from where the data seems to start.
TEST(LumtoolInfo, TakesOnlyWholeOffsetsAndEndsOptionsAtDoubleDash) {
  TempDir dir;
  const std::string sample = WriteSample(dir, "s.lum", 13);
  const std::string out0 = dir.File("out");
  // Each command gets its output argument in the form it takes, so the offset is the only wrong
  // part of each command line.
  for (const std::string command : {"info", "expand", "thumbnail", "animate", "web", "stack"}) {
    const std::string outputs = command == "info"        ? ""
                                : command == "thumbnail" ? " '" + out0 + ".png'"
                                : command == "animate"   ? " '" + out0 + ".gif'"
                                : command == "stack"     ? " '" + out0 + ".tif'"
                                                         : " '" + out0 + "'";
    for (const char* offset : {"-5", "abc", "0x10", "1e3", "", "12abc", "+3"}) {
      SCOPED_TRACE(command + " --offset '" + offset + "'");
      std::string out;
      EXPECT_EQ(RunCommand("(" + LumtoolPath() + " " + command + " --offset '" + offset + "' '" +
                               sample + "'" + outputs + " 2>&1 >/dev/null)",
                           &out),
                2);
      EXPECT_NE(out.find("--offset takes a whole number"), std::string::npos) << out;
      EXPECT_NE(out.find("usage: lumtool " + command + " "), std::string::npos) << out;
    }
  }
  // s.lum is the only entry in the directory, so no refused run wrote output.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                          std::filesystem::directory_iterator()),
            1);  // nothing written
  std::string out;
  EXPECT_EQ(RunCommand(LumtoolPath() + " info --offset 0 '" + sample + "'", &out), 0) << out;
  // After "--" a name that begins with '-' is a file, and so is "--help".
  ASSERT_EQ(std::rename(sample.c_str(), dir.File("-s.lum").c_str()), 0);
  EXPECT_EQ(
      RunCommand("cd '" + dir.Path().string() + "' && " + LumtoolPath() + " info -- -s.lum", &out),
      0)
      << out;
  EXPECT_NE(out.find("images"), std::string::npos) << out;
  // After the rename the file is called --help. Read after "--", that word must be taken as a file
  // name, so info prints no usage.
  ASSERT_EQ(std::rename(dir.File("-s.lum").c_str(), dir.File("--help").c_str()), 0);
  EXPECT_EQ(
      RunCommand("cd '" + dir.Path().string() + "' && " + LumtoolPath() + " info -- --help", &out),
      0)
      << out;
  EXPECT_EQ(out.find("usage:"), std::string::npos) << out;
}

TEST(LumtoolInfo, AMissingArgumentShowsTheFirstLineOfTheCommandsHelp) {
  for (const char* command : {"expand", "convert", "tone", "pack", "bundle", "export", "thumbnail",
                              "animate", "web", "stack"}) {
    SCOPED_TRACE(command);
    std::string help, out;
    ASSERT_EQ(RunCommand(LumtoolPath() + " " + command + " --help", &help), 0);
    // The usage line is the help text up to its first newline.
    const std::string usage = help.substr(0, help.find('\n'));
    // One file argument is too few for each of these commands: status 2, with the usage line alone
    // plus the hint on stderr.
    EXPECT_EQ(RunCommand("(" + LumtoolPath() + " " + command + " only.lum 2>&1 >/dev/null)", &out),
              2);
    EXPECT_EQ(out, usage + " (see 'lumtool " + command + " --help')\n");
  }
}
