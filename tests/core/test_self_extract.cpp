/*
 * Tests for SelfExtractJob, which copies a stub program, a 16-byte marker and a data file into one
 * destination file and is driven one step at a time through RunStepJob. The fixture writes the
 * stub and the data into a temporary folder with different byte patterns, so a piece placed
 * wrongly or out of order shows in the comparisons. A global write observer is set before a run
 * and cleared after it, to record the size of every write. The cases cover the bundle's layout,
 * the stage trail, cancelling, refused inputs, a full disk, sizes past 32 bits, and the lumtool
 * bundle command.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "core/datafile/self_extract_job.h"
#include "core/datafile/self_extract_job_internal.h"
#include "core/platform/process.h"
#include "core/platform/startup.h"
#include "test_util.h"

namespace fs = std::filesystem;
using Failure = SelfExtractJob::Failure;

namespace {

// Bytes that differ from place to place, so a piece out of order shows.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  // Multiplying the seed spreads nearby seeds apart, so seeds 1, 2 and 3 start the sequence at
  // unrelated points.
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    x = x * 1664525u + 1013904223u;
    // Only the top byte is kept, because the low bits of a linear congruential sequence repeat
    // with short periods.
    b = uint8_t(x >> 24);
  }
  return bytes;
}

mode_t CurrentUmask() {
  // The umask can only be read by setting it, so it is set to 0 and restored on the next line
  // straight away.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

class SelfExtractTest : public ::testing::Test {
 protected:
  void Make(size_t stubSize, size_t dataSize) {
    stub = Pattern(stubSize, 1);
    data = Pattern(dataSize, 2);
    WriteAll(dir.File("Turnsee.exe"), stub);
    WriteAll(dir.File("data.lum"), data);
  }
  // An empty dest means the default out.exe in the temporary folder.
  SelfExtractJob Job(const std::string& dest = {}) {
    return SelfExtractJob(dir.File("data.lum"), dest.empty() ? dir.File("out.exe") : dest,
                          dir.File("Turnsee.exe"));
  }
  TempDir dir;
  std::vector<uint8_t> stub, data;
};

}  // namespace

TEST_F(SelfExtractTest, BundleIsStubMarkerAndDataWithNothingBetween) {
  struct Case {
    size_t stub, data, steps;
  };
  // 400,001 is no multiple of 4,096: no filler may follow the stub.
  for (const Case c : {Case{400000, 2500000, 10}, Case{400001, 5000, 8}}) {
    SCOPED_TRACE(c.stub);
    Make(c.stub, c.data);
    std::vector<size_t> writes;
    // Every write's size is recorded; the cleared observer after the run keeps later tests from
    // writing into this vector.
    SetSelfExtractWriteObserver([&](size_t n) { writes.push_back(n); });
    SelfExtractJob job = Job();
    size_t steps = 0;
    EXPECT_EQ(RunStepJob(job,
                         [&](const StepJob&) {
                           ++steps;
                           return true;
                         }),
              StepRunResult::Finished);
    SetSelfExtractWriteObserver({});
    EXPECT_TRUE(job.IsFinished());
    EXPECT_EQ(job.GetFailure(), Failure::None);
    EXPECT_EQ(steps, c.steps);

    const auto bundle = ReadAll(dir.File("out.exe"));
    // For example, 400000 + 16 + 2500000 gives 2900016 bytes, with no padding between the pieces.
    ASSERT_EQ(bundle.size(), c.stub + 16 + c.data);
    EXPECT_TRUE(std::equal(stub.begin(), stub.end(), bundle.begin()));
    const auto marker = NarrowMarker();
    EXPECT_TRUE(std::equal(marker.begin(), marker.end(), bundle.begin() + long(c.stub)));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), bundle.begin() + long(c.stub) + 16));
    EXPECT_EQ(FindMarkerInFile(dir.File("out.exe")), int64_t(c.stub));

    // The counter shows the bundle's size on both sides.
    const std::string size = std::to_string(bundle.size());
    EXPECT_EQ(job.ProgressText(), size + "/" + size);
    EXPECT_EQ(job.ProgressPosition(), job.ProgressRange());

    size_t sum = 0;
    for (size_t n : writes) {
      // Writes are at most 4096 bytes each, and together they must add up to the whole bundle.
      EXPECT_LE(n, 4096u);
      sum += n;
    }
    EXPECT_EQ(sum, bundle.size());

    // Executable, as "chmod +x" makes it under the umask.
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("out.exe").c_str(), &st), 0);
    // For example, a umask of 022 gives 0755.
    EXPECT_EQ(st.st_mode & 0777, (0777 & ~CurrentUmask()));
  }
}

// A data read that exactly fills the 1048576-byte chunk cannot tell the job that the input has
// ended, so one more read, returning nothing, is needed before stage 4.
TEST_F(SelfExtractTest, InputOfExactlyOneReadTakesAnEmptyReadBeforeMovingOn) {
  Make(1000, 1048576);
  SelfExtractJob job = Job();
  std::vector<std::pair<int, uint64_t>> trail;  // stage and bytes copied after each step
  RunStepJob(job, [&](const StepJob&) {
    trail.emplace_back(job.Stage(), job.Copied());
    return true;
  });
  const std::vector<std::pair<int, uint64_t>> expected = {
      {1, 0},                // everything open
      {1, 1000},             // the stub in one short read
      {2, 1000},             // left one step later
      {2, 1016},             // the marker
      {3, 1016},             //
      {3, 1016 + 1048576},   // the data in one full read
      {3, 1016 + 1048576},   // an empty read meets its end
      {4, 1016 + 1048576},   // moved on
      {4, 1016 + 1048576}};  // finished
  EXPECT_EQ(trail, expected);
  EXPECT_TRUE(job.IsFinished());
}

TEST_F(SelfExtractTest, CancelLeavesWhatWasCopiedAndNoExecutableBits) {
  Make(1000000, 2000000);
  SelfExtractJob job = Job();
  // Cancelled after the first read of the data.
  EXPECT_EQ(RunStepJobFor(job, 6), StepRunResult::Cancelled);
  EXPECT_TRUE(job.IsCancelled());
  const auto partial = ReadAll(dir.File("out.exe"));
  ASSERT_EQ(partial.size(), 1000016u + 1048576u);
  EXPECT_TRUE(std::equal(stub.begin(), stub.end(), partial.begin()));
  EXPECT_TRUE(std::equal(partial.begin() + 1000016, partial.end(), data.begin()));
  // The copied count 1000016 + 1048576 = 2048592 over the total 1000000 + 16 + 2000000 = 3000016.
  EXPECT_EQ(job.ProgressText(), "2048592/3000016");
  struct stat st {};
  ASSERT_EQ(::stat(dir.File("out.exe").c_str(), &st), 0);
  // A cancelled bundle keeps no execute bit for anyone.
  EXPECT_EQ(st.st_mode & 0111, 0u);
}

TEST_F(SelfExtractTest, WhatCannotBeBuiltIsToldAndNothingIsOverwritten) {
  struct Case {
    const char* name;
    std::function<std::string(const TempDir&)> arrange;  // returns the destination
    Failure failure;
  };
  const std::vector<Case> cases = {
      {"no stub",
       [](const TempDir& t) {
         fs::remove(t.File("Turnsee.exe"));
         return t.File("out.exe");
       },
       Failure::StubMissing},
      {"no data",
       [](const TempDir& t) {
         fs::remove(t.File("data.lum"));
         return t.File("out.exe");
       },
       Failure::SourceUnreadable},
      {"data is a folder",
       [](const TempDir& t) {
         fs::remove(t.File("data.lum"));
         fs::create_directory(t.File("data.lum"));
         return t.File("out.exe");
       },
       Failure::SourceUnreadable},
      {"stub too large for the scan",
       [](const TempDir& t) {
         // 1048560 bytes plus the 16-byte marker make 1048576 bytes, and the test expects this
         // stub to be refused.
         WriteAll(t.File("Turnsee.exe"), Pattern(1048560, 3));
         return t.File("out.exe");
       },
       Failure::StubTooLarge},
      {"stub already a bundle",
       [](const TempDir& t) {
         auto bytes = Pattern(5000, 3);
         const auto marker = NarrowMarker();
         // The marker at offset 3000 makes the stub look like a bundle already.
         std::copy(marker.begin(), marker.end(), bytes.begin() + 3000);
         WriteAll(t.File("Turnsee.exe"), bytes);
         return t.File("out.exe");
       },
       Failure::StubHoldsMarker},
      {"destination is the data", [](const TempDir& t) { return t.File("data.lum"); },
       Failure::DestinationIsInput},
      {"destination is the data by another name",
       [](const TempDir& t) {
         // The link leads to the data file, so the destination is caught by the file it reaches,
         // not by its name.
         fs::create_symlink(t.File("data.lum"), t.File("link.exe"));
         return t.File("link.exe");
       },
       Failure::DestinationIsInput},
      {"destination is the stub", [](const TempDir& t) { return t.File("Turnsee.exe"); },
       Failure::DestinationIsInput},
      {"destination in a missing folder",
       [](const TempDir& t) { return t.File("missing/out.exe"); }, Failure::CannotCreate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"Turnsee.exe", "data.lum", "link.exe", "out.exe"})
      fs::remove_all(dir.File(name));
    Make(3000, 2000);
    const std::string dest = c.arrange(dir);
    // A stub that was removed gives an empty vector, and the comparison below is then skipped.
    const auto stubBefore =
        fs::exists(dir.File("Turnsee.exe")) && fs::is_regular_file(dir.File("Turnsee.exe"))
            ? ReadAll(dir.File("Turnsee.exe"))
            : std::vector<uint8_t>{};
    SelfExtractJob job = Job(dest);
    size_t steps = 0;
    RunStepJob(job, [&](const StepJob&) {
      ++steps;
      return true;
    });
    EXPECT_EQ(job.GetFailure(), c.failure);
    EXPECT_EQ(steps, 1u);  // the first step finds it
    EXPECT_FALSE(job.IsFinished());
    // No empty destination is left behind, and no input is emptied.
    EXPECT_FALSE(fs::exists(dir.File("out.exe")));
    if (fs::is_regular_file(dir.File("data.lum"))) {
      EXPECT_EQ(ReadAll(dir.File("data.lum")), data);
    }
    if (!stubBefore.empty()) {
      EXPECT_EQ(ReadAll(dir.File("Turnsee.exe")), stubBefore);
    }
  }
}

TEST_F(SelfExtractTest, DestinationIsNeverTheRunningProgram) {
  Make(3000, 2000);
  // The destination is the test binary that is running, which the job must refuse.
  SelfExtractJob job(dir.File("data.lum"), ExecutablePath(), dir.File("Turnsee.exe"));
  RunStepJob(job);
  EXPECT_EQ(job.GetFailure(), Failure::DestinationIsInput);
}

TEST_F(SelfExtractTest, AFullDiskEndsTheJobAndRemovesThePartialBundle) {
  Make(300000, 300000);
  // The file-size limit stands in for a full disk: writes past it fail.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // When a write passes the file-size limit, SIGXFSZ would end the process by default; ignoring it
  // makes the write fail with an error instead.
  auto* oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // 200000 bytes is less than the 300000-byte stub, so writing fails while the stub is still being
  // copied.
  small.rlim_cur = 200000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  SelfExtractJob job = Job();
  RunStepJob(job);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(job.GetFailure(), Failure::WriteFailed);
  EXPECT_FALSE(job.IsFinished());
  EXPECT_FALSE(fs::exists(dir.File("out.exe")));
}

TEST_F(SelfExtractTest, ByteCountsBeyondFourGigabytesKeepTheirValueAndTheBarItsShape) {
  Make(400000, 0);
  // A sparse data file of 5 GiB: only its length is read here.
  ASSERT_EQ(::truncate(dir.File("data.lum").c_str(), 5LL << 30), 0);
  SelfExtractJob job = Job();
  ASSERT_TRUE(job.Start());
  // 5368709120 + 400000 + 16 = 5369109136, a count that 32 bits cannot hold.
  EXPECT_EQ(job.Total(), (5ULL << 30) + 400016);
  EXPECT_EQ(job.ProgressText(), "0/" + std::to_string((5ULL << 30) + 400016));
  // The bar's range stays within a positive 32-bit int, yet above 2^30.
  EXPECT_LE(job.ProgressRange(), 0x7FFFFFFFu);
  EXPECT_GT(job.ProgressRange(), 0x3FFFFFFFu);  // scaled, not cut off
  // The job was only started, so no data is read.
  job.Cancel();
}

TEST_F(SelfExtractTest, LumtoolBundleBuildsWithTheStubBesideItOrAGivenOne) {
  Make(5000, 7000);
  // Paths are put in single quotes for the shell; "a b.exe" checks that a space survives.
  std::string out;
  ASSERT_EQ(RunCommand(LumtoolPath() + " bundle '" + dir.File("data.lum") + "' '" +
                           dir.File("a b.exe") + "' --stub '" + dir.File("Turnsee.exe") + "'",
                       &out),
            0)
      << out;
  // lumtool reports the marker at the stub's length, 5000, and the data 16 bytes after it.
  EXPECT_NE(out.find("marker at:   5000 (data at 5016)"), std::string::npos) << out;
  EXPECT_EQ(fs::file_size(dir.File("a b.exe")), 5000u + 16 + 7000);
  EXPECT_EQ(FindMarkerInFile(dir.File("a b.exe")), 5000);

  // By default the stub is "Turnsee.exe" beside lumtool.
  const std::string stub = fs::path(LumtoolPath()).parent_path() / "Turnsee.exe";
  ASSERT_EQ(RunCommand(LumtoolPath() + " bundle '" + dir.File("data.lum") + "' '" +
                           dir.File("viewer bundle") + "'",
                       &out),
            0)
      << out;
  // With no --stub option, the marker lands at the length of the Turnsee.exe found beside lumtool.
  EXPECT_EQ(FindMarkerInFile(dir.File("viewer bundle")), int64_t(fs::file_size(stub)));

  struct Case {
    const char* args;
    int status;
    const char* message;
  };
  // Input failures exit with status 1 and usage errors with status 2; running in the folder lets
  // the relative names find data.lum there.
  for (const Case c :
       {Case{"bundle 'missing.lum' 'x.exe'", 1, "the data file cannot be read"},
        Case{"bundle 'data.lum' 'data.lum'", 1, "the output is the data file"},
        Case{"bundle 'data.lum' 'y.exe' --stub 'none'", 1, "the stub cannot be read"},
        Case{"bundle 'data.lum'", 2, "usage: lumtool bundle"},
        Case{"bundle 'data.lum' 'z.exe' --fast", 2, "unknown option"}}) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(
        RunCommand("cd '" + dir.Path().string() + "' && " + LumtoolPath() + " " + c.args, &out),
        c.status);
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
  // The data file is unchanged, and failed runs leave no output file.
  EXPECT_EQ(ReadAll(dir.File("data.lum")), data);
  EXPECT_FALSE(fs::exists(dir.File("x.exe")));
  EXPECT_FALSE(fs::exists(dir.File("y.exe")));
}
