/*
 * Tests FrameStore, which holds a fixed number of frame bytes either in memory or in a work file,
 * with Prepare choosing between them. ForceWorkFile sets the memory budget variable to 0 for its
 * lifetime, which steers Prepare to the work file. ExerciseStore runs the same appends, reads and
 * writes against either placement. Without a prior OpenWorkFile, Prepare refuses the work-file
 * path. The last test calls ChooseFramePlacement directly with given facts, so the choice is
 * checked without touching memory or disk.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/imaging/frame_store.h"
#include "test_util.h"

namespace {
// Forces the work file for the lifetime of the object.
struct ForceWorkFile {
  ForceWorkFile() { setenv("TURNSIGHT_MEMORY_BUDGET", "0", 1); }
  ~ForceWorkFile() { unsetenv("TURNSIGHT_MEMORY_BUDGET"); }
};

std::vector<uint8_t> Frame(uint32_t size, uint8_t seed) {
  std::vector<uint8_t> f(size);
  // Wraps mod 256. The seed shifts every byte by 31, so frames from different seeds differ at byte
  // 0: 0, 31 and 62 for seeds 0 to 2.
  for (uint32_t i = 0; i < size; ++i) f[i] = static_cast<uint8_t>(seed * 31 + i * 7);
  return f;
}

void ExerciseStore(FrameStore& store, bool expectMemory) {
  // 76 bytes: 40 ahead of the pixels, then 12 pixels at 3 bytes each. The split append below cuts
  // at that 40.
  const uint32_t frameSize = 40 + 3 * 12;  // a 4 x 3 frame
  ASSERT_EQ(store.Prepare(uint64_t{3} * frameSize),
            expectMemory ? FrameStore::Placement::Memory : FrameStore::Placement::WorkFile);
  EXPECT_EQ(store.IsInMemory(), expectMemory);
  if (!expectMemory) {
    // Prepare sizes the work file to the whole capacity, 3 x 76 = 228 bytes, before any frame goes
    // in.
    EXPECT_EQ(store.WorkFile().Length(), 3u * frameSize);
  }
  // Frames go in as one piece or as header and pixels.
  auto f0 = Frame(frameSize, 0), f1 = Frame(frameSize, 1), f2 = Frame(frameSize, 2);
  EXPECT_TRUE(store.AppendFrameBytes(f0.data(), frameSize));
  // Two appends fill one frame: the store counts bytes, not calls, so Used still ends at 228.
  EXPECT_TRUE(store.AppendFrameBytes(f1.data(), 40));
  EXPECT_TRUE(store.AppendFrameBytes(f1.data() + 40, frameSize - 40));
  EXPECT_TRUE(store.AppendFrameBytes(f2.data(), frameSize));
  // A fourth frame does not fit and is refused.
  EXPECT_FALSE(store.AppendFrameBytes(f2.data(), frameSize));
  EXPECT_EQ(store.Used(), 3u * frameSize);

  std::vector<uint8_t> out(frameSize);
  ASSERT_TRUE(store.ReadFrame(1, frameSize, out.data()));
  EXPECT_EQ(out, f1);
  ASSERT_TRUE(store.ReadFrame(2, frameSize, out.data()));
  EXPECT_EQ(out, f2);
  // Frame 3 would start at byte 228, past the capacity, so the read fails.
  EXPECT_FALSE(store.ReadFrame(3, frameSize, out.data()));

  auto changed = Frame(frameSize, 9);
  ASSERT_TRUE(store.WriteFrame(0, frameSize, changed.data()));
  ASSERT_TRUE(store.ReadFrame(0, frameSize, out.data()));
  EXPECT_EQ(out, changed);
  EXPECT_FALSE(store.WriteFrame(3, frameSize, changed.data()));
  // Only memory placement gives a direct pointer; the work file yields null.
  EXPECT_EQ(store.FramePointer(0, frameSize) != nullptr, expectMemory);
  if (expectMemory) {
    // The direct view of the frames shows what the writes put there.
    EXPECT_EQ(std::memcmp(store.FramePointer(0, frameSize), changed.data(), frameSize), 0);
    EXPECT_EQ(std::memcmp(store.FramePointer(2, frameSize), f2.data(), frameSize), 0);
  }
}
}  // namespace

TEST(FrameStore, InMemory) {
  TempDir dir;
  FrameStore store;
  ASSERT_TRUE(store.OpenWorkFile(dir.File("$view.dat")));
  ExerciseStore(store, true);
  // A store that stays in memory never grows the work file.
  EXPECT_EQ(store.WorkFile().Length(), 0u);
}

TEST(FrameStore, InTheWorkFileWhenTheBudgetIsTooSmall) {
  TempDir dir;
  ForceWorkFile force;
  FrameStore store;
  ASSERT_TRUE(store.OpenWorkFile(dir.File("$view.dat")));
  ExerciseStore(store, false);
}

TEST(FrameStore, MemoryIsTriedAgainForTheNextData) {
  TempDir dir;
  FrameStore store;
  ASSERT_TRUE(store.OpenWorkFile(dir.File("$view.dat")));
  {
    ForceWorkFile force;
    EXPECT_EQ(store.Prepare(1000), FrameStore::Placement::WorkFile);
  }
  // The budget variable is gone once force is destroyed, so Prepare chooses afresh for new data.
  EXPECT_EQ(store.Prepare(1000), FrameStore::Placement::Memory);
  EXPECT_TRUE(store.IsInMemory());
}

TEST(FrameStore, DataThatFitsNeitherMemoryNorDiskIsRefused) {
  TempDir dir;
  ForceWorkFile force;
  FrameStore store;
  ASSERT_TRUE(store.OpenWorkFile(dir.File("$view.dat")));
  // 2^62 bytes exceeds the disk room: capacity stays 0 and the work file is not grown.
  EXPECT_EQ(store.Prepare(uint64_t{1} << 62), FrameStore::Placement::TooLarge);
  EXPECT_EQ(store.Capacity(), 0u);
  EXPECT_FALSE(store.AppendFrameBytes("x", 1));
  EXPECT_EQ(store.WorkFile().Length(), 0u);
}

TEST(FrameStore, WithoutAWorkFileTheRefusalNamesTheMissingFileNotTheSize) {
  ForceWorkFile force;
  FrameStore store;
  EXPECT_EQ(store.Prepare(1000), FrameStore::Placement::NoWorkFile);
  EXPECT_EQ(store.Capacity(), 0u);
  EXPECT_FALSE(store.AppendFrameBytes("x", 1));
}

TEST(FrameStore, PlacementFollowsTheBudgetThenTheWorkFileThenTheDisk) {
  using P = FrameStore::Placement;
  struct Case {
    uint64_t capacity, budget;
    bool workFile;
    uint64_t room;
    P expected;
  } cases[] = {
      {1000, 1000, false, 0, P::Memory},      // exactly the budget
      {1001, 1000, true, 1001, P::WorkFile},  // one byte over: the work file
      {1001, 1000, true, 1000, P::TooLarge},  // and the disk one byte short
      {1001, 1000, false, 5000, P::NoWorkFile},
      {0, 1000, true, 0, P::WorkFile},  // an empty store takes no memory
      {0, 1000, false, 0, P::NoWorkFile},
  };
  // Traced: 1001 bytes over a 1000-byte budget need an open work file with room of at least 1001,
  // so room 1000 gives TooLarge.
  for (const Case& c : cases) {
    PlacementFacts facts;
    facts.capacity = c.capacity;
    facts.memoryBudget = c.budget;
    facts.workFileOpen = c.workFile;
    facts.workFileRoom = c.room;
    EXPECT_EQ(ChooseFramePlacement(facts), c.expected)
        << c.capacity << " bytes, budget " << c.budget;
  }
}
