#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/imaging/frame_store.h"
#include "core/platform/mem_block.h"
#include "core/platform/message_hook.h"
#include "core/platform/process.h"
#include "core/platform/step_rate.h"
#include "core/platform/text_encoding.h"
#include "core/platform/work_file.h"
#include "core/platform/worker_thread.h"
#include "test_util.h"

namespace {
// Collects the messages raised while it lives.
struct MessageCatcher {
  std::vector<std::pair<std::string, std::string>> seen;
  MessageHook previous;
  MessageCatcher() {
    previous = SetMessageHook([this](const std::string& t, const std::string& c, MessageIcon) {
      seen.emplace_back(t, c);
    });
  }
  ~MessageCatcher() { SetMessageHook(previous); }
};
}  // namespace

TEST(WorkFile, Seek64SupportsOnlyNonNegativeOffsetsFromTheStart) {
  TempDir dir;
  CWorkFile f;
  ASSERT_TRUE(f.Create(dir.File("$view.dat")));
  ASSERT_TRUE(f.SetLength(5000000000ull));  // beyond 32 bits, sparse
  EXPECT_EQ(f.Length(), 5000000000ull);
  MessageCatcher catcher;
  EXPECT_EQ(f.Seek64(4294967400ll, CWorkFile::kBegin), 0);
  const char data[] = "frame";
  EXPECT_EQ(f.Write(data, 5), 5u);
  EXPECT_EQ(f.Position(), 4294967405ull);
  struct Case {
    int64_t offset;
    int origin;
  };
  for (Case c : {Case{10, CWorkFile::kCurrent}, Case{0, CWorkFile::kEnd}, Case{-1, 0}}) {
    EXPECT_EQ(f.Seek64(c.offset, c.origin), 0);
    EXPECT_EQ(f.Position(), 4294967405ull);
  }
  ASSERT_EQ(catcher.seen.size(), 3u);
  for (const auto& m : catcher.seen) {
    EXPECT_EQ(m.first, "サポートされていません");
    EXPECT_EQ(m.second, "Error");
  }
  f.Seek64(4294967400ll, CWorkFile::kBegin);
  char back[6] = {};
  EXPECT_EQ(f.Read(back, 5), 5u);
  EXPECT_STREQ(back, "frame");
}

TEST(WorkFile, SeekOnAClosedFileReportsASeekError) {
  CWorkFile f;
  MessageCatcher catcher;
  f.Seek64(0, CWorkFile::kBegin);
  EXPECT_FALSE(f.SetLength(10));
  ASSERT_EQ(catcher.seen.size(), 2u);
  EXPECT_EQ(catcher.seen[0].first, "シークエラー");
}

TEST(MemBlock, ReadWithoutMemoryReturnsTheLengthAndLeavesTheBufferAlone) {
  CMemBlock m;
  char buf[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(m.Read(buf, 4), 4u);
  EXPECT_EQ(buf[0], 'a');
  EXPECT_FALSE(m.Write(buf, 4));
}

TEST(MemBlock, AccessStaysInsideTheBlock) {
  CMemBlock m;
  ASSERT_NE(m.Allocate(100), nullptr);
  std::vector<uint8_t> src(60, 7), dst(60, 0);
  EXPECT_TRUE(m.Write(src.data(), 60));
  EXPECT_FALSE(m.Write(src.data(), 60));  // would end at 120
  EXPECT_EQ(m.Position(), 60u);
  m.SeekTo(0);
  EXPECT_EQ(m.Read(dst.data(), 60), 60u);
  EXPECT_EQ(dst, src);
  m.SeekTo(90);
  EXPECT_EQ(m.Read(dst.data(), 20), 0u);
  // A write over bytes already written and on past them into fresh bytes.
  std::vector<uint8_t> over(40);
  for (size_t i = 0; i < over.size(); ++i) over[i] = uint8_t(100 + i);
  m.SeekTo(40);
  EXPECT_TRUE(m.Write(over.data(), 40));
  std::vector<uint8_t> all(80), expected(80);
  for (size_t i = 0; i < 80; ++i) expected[i] = i < 40 ? src[i] : over[i - 40];
  m.SeekTo(0);
  EXPECT_EQ(m.Read(all.data(), 80), 80u);
  EXPECT_EQ(all, expected);
  EXPECT_EQ(std::memcmp(m.Base(), expected.data(), 80), 0);
  m.Release();
  EXPECT_FALSE(m.HasMemory());
  EXPECT_EQ(m.Size(), 0u);
}

TEST(MemBlock, BudgetSettingLowersTheBudget) {
  const char* old = std::getenv("TURNSIGHT_MEMORY_BUDGET");
  std::string saved = old ? old : "";
  uint64_t natural = MemoryBudget();
  ASSERT_GT(natural, 1000u);
  setenv("TURNSIGHT_MEMORY_BUDGET", "1000", 1);
  EXPECT_EQ(MemoryBudget(), 1000u);
  FrameStore store;
  EXPECT_NE(store.Prepare(1001), FrameStore::Placement::Memory);
  EXPECT_FALSE(store.IsInMemory());
  EXPECT_EQ(store.Prepare(1000), FrameStore::Placement::Memory);
  EXPECT_TRUE(store.IsInMemory());
  // The setting cannot raise the budget (the free memory itself may have
  // changed since it was read).
  setenv("TURNSIGHT_MEMORY_BUDGET", "999999999999999999", 1);
  EXPECT_LT(MemoryBudget(), 999999999999999999u);
  if (old)
    setenv("TURNSIGHT_MEMORY_BUDGET", saved.c_str(), 1);
  else
    unsetenv("TURNSIGHT_MEMORY_BUDGET");
}

TEST(MemBlock, TheRoomUnderTheControlGroupsMemoryLimitsIsRead) {
  TempDir dir;
  const std::string root = dir.File("cg");
  auto put = [](const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::vector<uint8_t> bytes(text.begin(), text.end());
    WriteAll(path, bytes);
  };
  // Version 2: the lower room of the group and its parent.
  put(root + "/app/job/memory.max", "max\n");
  put(root + "/app/job/memory.current", "100\n");
  put(root + "/app/memory.max", "5000\n");
  put(root + "/app/memory.current", "1000\n");
  EXPECT_EQ(CgroupMemoryRoom(root, "0::/app/job\n"), 4000u);
  put(root + "/app/job/memory.max", "2100\n");
  EXPECT_EQ(CgroupMemoryRoom(root, "0::/app/job\n"), 2000u);
  // Version 1: the memory controller's folder.
  put(root + "/memory/box/memory.limit_in_bytes", "3000\n");
  put(root + "/memory/box/memory.usage_in_bytes", "2500\n");
  EXPECT_EQ(CgroupMemoryRoom(root, "5:cpu:/\n4:memory:/box\n0::/\n"), 500u);
  // No limit anywhere, or nothing readable: no room taken away.
  EXPECT_EQ(CgroupMemoryRoom(root, "0::/elsewhere\n"), UINT64_MAX);
  EXPECT_EQ(CgroupMemoryRoom(root, ""), UINT64_MAX);
  EXPECT_EQ(CgroupMemoryRoom(root, "0::/../../etc\n"), UINT64_MAX);
}

TEST(Process, RawCommandLineQuotesArgumentsWithBlanks) {
  const char* argv[] = {"/opt/turn sight/turnsight", "/self=12", "/tmp/a b.lum", ""};
  EXPECT_EQ(RawCommandLine(4, argv),
            "\"/opt/turn sight/turnsight\" /self=12 \"/tmp/a b.lum\" \"\"");
  EXPECT_EQ(DirectoryOf("/a/b/c"), "/a/b/");
  EXPECT_EQ(DirectoryOf("c"), "");
  EXPECT_FALSE(ExecutablePath().empty());
}

TEST(Process, SingleInstanceLockIsExclusive) {
  std::string name = "ts-test-lock-" + std::to_string(::getpid());
  SingleInstanceLock a, b;
  ASSERT_TRUE(a.Acquire(name));
  EXPECT_FALSE(b.Acquire(name));
  a.Release();
  EXPECT_TRUE(b.Acquire(name));
  b.Release();
  std::filesystem::remove(SingleInstanceLock::LockPath(name));
}

TEST(Process, SpawnDetachedRunsWithoutAShell) {
  TempDir dir;
  // A file name with shell metacharacters reaches the program as one argument.
  std::string target = dir.File("a b;$(echo x).txt");
  ASSERT_TRUE(SpawnDetached("/usr/bin/touch", {target}));
  for (int i = 0; i < 200 && !std::filesystem::exists(target); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(std::filesystem::exists(target));
  EXPECT_FALSE(SpawnDetached(dir.File("no-such-program"), {}));
}

TEST(TextEncoding, Cp932RoundTrip) {
  const std::string utf8 = "試料 ｶﾅ x50 ①";
  std::string cp = Utf8ToCp932(utf8);
  EXPECT_EQ(cp.substr(0, 4), "\x8E\x8E\x97\xBF");
  EXPECT_EQ(Cp932ToUtf8(cp), utf8);
  // A broken sequence is replaced, never dropped silently or crashed on.
  EXPECT_EQ(Cp932ToUtf8("a\x81"), "a?");
}

// Texts from data files shown in a terminal or a line-based field: every
// control character escaped, Japanese kept, the original recoverable.
TEST(TextEncoding, EscapeControlsLeavesNoControlCharacter) {
  const struct {
    std::string in, terminal, ascii;
  } cases[] = {
      {"試料 x50", "試料 x50", "\\u8A66\\u6599 x50"},
      // A title change and a colour: ESC, BEL and CSI in both their forms.
      {"\x1b]0;pwned\x07\x1b[31mred\xc2\x9b"
       "2J",
       "\\x1B]0;pwned\\x07\\x1B[31mred\\u009B2J", "\\x1B]0;pwned\\x07\\x1B[31mred\\u009B2J"},
      {"a\nimages=1\r\tb\x7f", "a\\nimages=1\\r\\tb\\x7F", "a\\nimages=1\\r\\tb\\x7F"},
      // A backslash is escaped itself, so "\n" typed in the data stays two
      // characters apart from a line feed.
      {"C:\\new", "C:\\\\new", "C:\\\\new"},
      // Bytes that are not UTF-8 (a lone lead byte, an overlong slash, a
      // surrogate) are escaped byte by byte.
      {"\xe3\x81"
       "x\xc0\xaf\xed\xa0\x80",
       "\\xE3\\x81x\\xC0\\xAF\\xED\\xA0\\x80", "\\xE3\\x81x\\xC0\\xAF\\xED\\xA0\\x80"},
      {std::string("nul\0end", 7), "nul\\x00end", "nul\\x00end"},
      {"\xf0\x9f\x94\xac", "\xf0\x9f\x94\xac", "\\U0001F52C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.terminal);
    EXPECT_EQ(EscapeControls(c.in), c.terminal);
    EXPECT_EQ(EscapeControls(c.in, true), c.ascii);
  }
}

TEST(StepRate, StepsPerSecondSinceTheStartAndNothingBeforeTimeHasPassed) {
  using namespace std::chrono_literals;
  StepRate rate;
  const StepRate::Clock::time_point t0{};  // any point: the clock is not read
  rate.Start(t0 + 5s);
  EXPECT_EQ(rate.Update(3, t0 + 5s), 0.0);  // no time yet
  EXPECT_DOUBLE_EQ(rate.Update(10, t0 + 7s), 5.0);
  EXPECT_DOUBLE_EQ(rate.Update(289, t0 + 5s + 1250ms), 231.2);
  EXPECT_DOUBLE_EQ(rate.PerSecond(), 231.2);
  rate.Start(t0 + 9s);  // a new run starts over
  EXPECT_EQ(rate.PerSecond(), 0.0);
}

TEST(WorkerThread, RunsEachTaskOnItsThreadAndPassesOnWhatItThrew) {
  WorkerThread worker;
  worker.Wait();  // nothing posted: returns at once
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<std::thread::id> ranOn;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(worker.Post([&] { ranOn.push_back(std::this_thread::get_id()); }));
    worker.Wait();
  }
  ASSERT_EQ(ranOn.size(), 3u);
  EXPECT_NE(ranOn[0], caller);
  EXPECT_EQ(ranOn[1], ranOn[0]);  // one thread kept between tasks
  EXPECT_EQ(ranOn[2], ranOn[0]);

  ASSERT_TRUE(worker.Post([] { throw std::runtime_error("task failed"); }));
  EXPECT_THROW(worker.Wait(), std::runtime_error);
  int after = 0;
  ASSERT_TRUE(worker.Post([&] { after = 1; }));
  worker.Wait();
  EXPECT_EQ(after, 1);
}

TEST(WorkerThread, StopWaitsForTheTaskAndAnotherPostStartsAgain) {
  WorkerThread worker;
  std::atomic<bool> finished{false};
  // A task that outlasts the spinning, so both sides go to sleep on the way.
  ASSERT_TRUE(worker.Post([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    finished = true;
  }));
  worker.Stop();
  EXPECT_TRUE(finished);
  ASSERT_TRUE(worker.Post([] { throw std::runtime_error("dropped by Stop"); }));
  worker.Stop();  // what the task threw is dropped with the thread
  int ran = 0;
  ASSERT_TRUE(worker.Post([&] { ran = 1; }));
  worker.Wait();
  // Past the spinning the worker has gone to sleep; a post wakes it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(worker.Post([&] { ran = 2; }));
  worker.Wait();
  EXPECT_EQ(ran, 2);
}
