#include <gtest/gtest.h>

#include <filesystem>

#include "core/platform/startup.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {
// Case-insensitive search over the whole file, not only the start-up window.
bool HoldsMarker(const std::string& path) {
  auto bytes = ReadAll(path);
  const auto marker = NarrowMarker();
  auto lower = [](uint8_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
  if (bytes.size() < 16) return false;
  for (size_t p = 0; p + 16 <= bytes.size(); ++p) {
    size_t k = 0;
    while (k < 16 && lower(bytes[p + k]) == lower(static_cast<uint8_t>(marker[k]))) ++k;
    if (k == 16) return true;
  }
  return false;
}
}  // namespace

TEST(Binaries, NoBuiltExecutableHoldsTheMarkerBytes) {
  int checked = 0;
  for (const char* dir : {TS_BIN_DIR, TS_TEST_BIN_DIR}) {
    if (!fs::exists(dir)) continue;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (!e.is_regular_file()) continue;
      if ((e.status().permissions() & fs::perms::owner_exec) == fs::perms::none) continue;
      SCOPED_TRACE(e.path().string());
      EXPECT_FALSE(HoldsMarker(e.path().string()));
      ++checked;
    }
  }
  EXPECT_GE(checked, 2);  // at least lumtool and this test program
}

TEST(Binaries, StubBesideTheViewerIsSmallEnoughAndHoldsNoMarker) {
  const std::string stub = std::string(TS_BIN_DIR) + "/Turnsee.exe";
  ASSERT_TRUE(fs::is_regular_file(stub));
  // A bundle's marker starts at the stub's length; the start-up scan only
  // finds it below this.
  EXPECT_LT(fs::file_size(stub), kMarkerScanLimit);
  EXPECT_FALSE(HoldsMarker(stub));
  EXPECT_NE(fs::status(stub).permissions() & fs::perms::owner_exec, fs::perms::none);
}
