#include <gtest/gtest.h>

#include <cstring>

#include "datafile/viewer_info.h"
#include "platform/startup.h"
#include "test_util.h"

TEST(Startup, SelfSwitchScan) {
  struct Case {
    std::string line;
    bool found;
    int64_t startOffset;
  };
  const std::vector<Case> cases = {
      {"turnsight", false, 0},
      {"turnsight data.lum", false, 0},
      {"turnsight /self=1234 \"/tmp/a b/x.lum\"", true, 1250},
      {"\"/opt/my apps/turnsight\" /self=77 x", true, 93},
      {"turnsight   /self=5", true, 21},
      // The switch may stand after other characters; the number is read from
      // the token's seventh character on.
      {"turnsight ab/self=99", true, 16 + 0},
      {"turnsight xx/self=", true, 16},
      {"turnsight /self=+42", true, 58},
      {"turnsight /self= 42", true, 16},
      {"turnsight /self=-40", true, 0},
      {"turnsight /SELF=10", false, 0},
      // Bytes above 0x7F are ordinary characters, never blanks.
      {"turnsight \xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF.lum /self=8", true, 24},
      {"/usr/bin/turnsight\xA0/self=3", false, 0},
      {"\"unterminated /self=3", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(FindSelfSwitch(c.line), c.found);
    EXPECT_EQ(SelfSwitchStartOffset(c.line), c.startOffset);
  }
}

TEST(Startup, OnlyTheFirst255CharactersOfATokenAreExamined) {
  std::string longToken(300, 'a');
  EXPECT_FALSE(FindSelfSwitch("t " + longToken.substr(0, 255) + "/self=1"));
  EXPECT_TRUE(FindSelfSwitch("t " + longToken.substr(0, 249) + "/self=1"));
}

TEST(Startup, MarkerIsNarrowedAtRunTime) {
  auto m = NarrowMarker();
  EXPECT_EQ(std::string(m.data(), m.size()), std::string("Lum-Self") + "-Extract");
}

TEST(Startup, MarkerScanWindow) {
  const auto marker = NarrowMarker();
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
  std::copy(first.begin() + 700, first.begin() + 716, two.begin() + 700);
  WriteAll(dir.File("two"), two);
  EXPECT_EQ(FindMarkerInFile(dir.File("two")), 700);
  EXPECT_EQ(FindMarkerInFile(dir.File("missing")), -1);
}

TEST(Startup, RelaunchArguments) {
  auto args = RelaunchArguments(123456, "/opt/a b/bundle");
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[0], "/self=123456");
  EXPECT_EQ(args[1], "/opt/a b/bundle");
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
  EXPECT_EQ(TempImageName(7, 25, 350, ".bmp"), "0007_25_350.bmp");
}
