/*
 * Tests the startup helpers that read a relaunch switch of the form "/self=N" from the arguments,
 * pick out the file argument and turn N into a start offset. They also scan a file for a 16-byte
 * marker inside a bounded window and build the arguments for a relaunch. Last come the initial
 * values of ViewerInfo and the name that TempImageName builds.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/datafile/viewer_info.h"
#include "core/platform/startup.h"
#include "test_util.h"

TEST(Startup, SelfSwitchIsAnArgumentOfItsOwn) {
  using Args = std::vector<std::string>;
  struct Case {
    const char* name;
    Args args;
    bool found;
    int64_t startOffset;
    std::string file;
  };
  // The expected start offset is the switch's number plus 16, e.g. "/self=1234" gives 1250 and
  // "/self=0" gives 16. Only a whole argument of "/self=" and plain decimal digits counts as the
  // switch, and an empty argument is passed over.
  const std::vector<Case> cases = {
      {"nothing", {}, false, 0, ""},
      {"a file", {"data.lum"}, false, 0, "data.lum"},
      {"relaunch", {"/self=1234", "/tmp/a b/x.lum"}, true, 1250, "/tmp/a b/x.lum"},
      {"offset 0", {"/self=0", "x"}, true, 16, "x"},
      {"first switch wins", {"/self=5", "/self=7", "x"}, true, 21, "x"},
      {"empty arguments skipped", {"", "/self=3", "", "b"}, true, 19, "b"},
      // Paths that merely contain "/self=" are files, wherever it stands.
      {"folder self=5", {"/home/u/self=5/data.lum"}, false, 0, "/home/u/self=5/data.lum"},
      {"blank and quote", {"/tmp/a \"b\" /self=5 c.lum"}, false, 0, "/tmp/a \"b\" /self=5 c.lum"},
      {"after other characters", {"ab/self=99"}, false, 0, "ab/self=99"},
      {"digits then more", {"/self=5/data.lum"}, false, 0, "/self=5/data.lum"},
      {"no digits", {"/self="}, false, 0, "/self="},
      {"sign", {"/self=+42"}, false, 0, "/self=+42"},
      {"negative", {"/self=-40"}, false, 0, "/self=-40"},
      {"blank", {"/self= 42"}, false, 0, "/self= 42"},
      {"letter case", {"/SELF=10"}, false, 0, "/SELF=10"},
      {"Japanese path",
       {"\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF.lum", "/self=8"},
       true,
       24,
       "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF.lum"},
      // The largest number whose start offset still fits, and the first that
      // would overflow it: never the switch, so no arithmetic on it.
      {"largest", {"/self=9223372036854775791"}, true, INT64_MAX, ""},
      {"overflowing", {"/self=9223372036854775792"}, false, 0, "/self=9223372036854775792"},
      {"far beyond", {"/self=99999999999999999999999"}, false, 0, "/self=99999999999999999999999"},
      {"leading zeros", {"/self=" + std::string(300, '0') + "7"}, true, 23, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All three functions read the same argument list, so each case checks that they agree on
    // which argument is the switch.
    EXPECT_EQ(FindSelfSwitch(c.args), c.found);
    EXPECT_EQ(SelfSwitchStartOffset(c.args), c.startOffset);
    EXPECT_EQ(FileArgument(c.args), c.file);
  }
}

TEST(Startup, MarkerIsNarrowedAtRunTime) {
  auto m = NarrowMarker();
  EXPECT_EQ(std::string(m.data(), m.size()), std::string("Lum-Self") + "-Extract");
}

TEST(Startup, MarkerScanWindow) {
  const auto marker = NarrowMarker();
  // Fills the file with spaces and writes the 16 marker bytes at the given offset, upper-casing
  // letters on request; at + 16 must not exceed size.
  auto fileWithMarkerAt = [&](size_t at, size_t size, bool upper = false) {
    std::vector<uint8_t> bytes(size, 0x20);
    for (size_t k = 0; k < 16; ++k) {
      char c = marker[k];
      if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      bytes[at + k] = static_cast<uint8_t>(c);
    }
    return bytes;
  };
  TempDir dir;
  struct Case {
    const char* name;
    size_t at;
    size_t size;
    bool upper;
    int64_t expected;
  };
  // The window edge: a marker starting at 1048559 is found, and one starting a byte later, at
  // 1048560, is not. The upper-case case shows that the match ignores letter case.
  const Case cases[] = {
      {"at start", 0, 5000, false, 0},
      {"small file", 100, 200, false, 100},
      {"last place found", 1048559, 1048559 + 16 + 100, false, 1048559},
      {"first place not found", 1048560, 1048560 + 16 + 100, false, -1},
      {"other letter case", 4096, 8192, true, 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(dir.File("exe"), fileWithMarkerAt(c.at, c.size, c.upper));
    EXPECT_EQ(FindMarkerInFile(dir.File("exe")), c.expected);
  }
  // Two markers: the lowest offset wins.
  auto two = fileWithMarkerAt(3000, 9000);
  auto first = fileWithMarkerAt(700, 9000);
  // Copies only the marker bytes from `first`, so `two` holds markers at both 700 and 3000.
  std::copy(first.begin() + 700, first.begin() + 716, two.begin() + 700);
  WriteAll(dir.File("two"), two);
  EXPECT_EQ(FindMarkerInFile(dir.File("two")), 700);
  // A file that cannot be opened gives -1, the same as a file without the marker.
  EXPECT_EQ(FindMarkerInFile(dir.File("missing")), -1);
}

TEST(Startup, RelaunchArguments) {
  auto args = RelaunchArguments(123456, "/opt/a b/bundle");
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[0], "/self=123456");
  EXPECT_EQ(args[1], "/opt/a b/bundle");
  // A bundle that lies at "/self=5" is named so the switch rule reads it as
  // the file to open.
  args = RelaunchArguments(77, "/self=5");
  // The bundle path comes back with one more leading slash, so it no longer matches the switch
  // rule; the switch still gives 77 + 16 = 93.
  EXPECT_EQ(FileArgument(args), "//self=5");
  EXPECT_EQ(SelfSwitchStartOffset(args), 93);
}

TEST(Startup, ViewerInfoInitialValues) {
  ViewerInfo info;
  EXPECT_TRUE(info.frames.empty());
  EXPECT_EQ(info.width, 1600);
  EXPECT_EQ(info.height, 1200);
  EXPECT_EQ(info.format, 0);
  EXPECT_EQ(info.captureTime, 0u);
  EXPECT_EQ(info.tiltMask, 0);
  EXPECT_FALSE(info.selfExtract);
  for (const auto& s : info.tiltSlots) {
    EXPECT_EQ(s.first, 0);
    EXPECT_EQ(s.last, 0);
    EXPECT_EQ(s.current, 0);
  }
  // The first number is padded to four digits and the others are written as they are, followed by
  // the extension.
  EXPECT_EQ(TempImageName(7, 25, 350, ".bmp"), "0007_25_350.bmp");
}
