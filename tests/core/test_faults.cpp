// Faults from outside while the data jobs run: a full disk, a source cut
// short, a cancel at any step, and links planted in the work directory. Each
// job must fail clearly, never crash, never call a failure success, and leave
// no temporary file and no half chunk behind.
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/datafile/demo_data.h"
#include "core/datafile/expand_job.h"
#include "core/datafile/lum_format.h"
#include "core/datafile/pack_job.h"
#include "core/datafile/save_data_job.h"
#include "core/datafile/self_extract_job.h"
#include "core/datafile/turnsight_doc.h"
#include "core/datafile/viewer_info.h"
#include "core/export/export_job.h"
#include "core/imaging/frame_store.h"
#include "core/platform/message_hook.h"
#include "core/viewer/color_update_job.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {

// How a child process ended.
struct ChildResult {
  bool exited = false;  // ended by exit(), not by a signal
  int status = -1;      // exit status, or the signal's number
  std::string output;   // stdout and stderr
};

// Runs argv in a child process whose files may grow to at most fileLimit
// bytes; SIGXFSZ is ignored there, so a write past the limit fails with EFBIG
// as a write to a full disk fails.
ChildResult RunWithFileLimit(const std::vector<std::string>& argv, rlim_t fileLimit,
                             const std::vector<std::string>& env = {}) {
  ChildResult r;
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return r;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFds[1], 1);
    ::dup2(pipeFds[1], 2);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = fileLimit;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0) r.output.append(buf, size_t(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.exited = WIFEXITED(status);
  r.status = r.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  return r;
}

// A small demo data set: one top-down image and three stage positions at one
// tilt, 64 x 48 JPEG, stored turned (upright 0).
std::string MakeSmallDemo(const std::string& path, int format = 1) {
  DemoOptions o;
  o.width = 64;
  o.height = 48;
  o.angleStep = 120;
  o.tilts = {0, 25};
  o.format = unsigned(format);
  DemoJob job(path, o);
  EXPECT_EQ(RunStepJob(job), StepRunResult::Finished) << job.Error();
  return path;
}
constexpr uint32_t kSmallDemoImages = 4;

// Messages of the core go to a list instead of stderr.
// Exports every image of src as PNG into folder; the files, sorted.
std::vector<std::string> ExportPngs(const std::string& src, const std::string& folder) {
  ExportOptions o;
  o.folder = folder;
  o.format = 2;
  fs::create_directories(o.folder);
  ExportJob job(src, o);
  RunStepJob(job);
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(o.folder)) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(m_dir.File("out")); }

  TempDir m_dir;
  MessageLog m_log;
  std::vector<std::string>& m_messages = m_log.texts;
};

}  // namespace

// ---------------------------------------------------------------------------
// A full disk, as lumtool meets it in a child process with a small file-size
// limit. Every file the command writes is held to the limit (temporary image
// files too), so the limit is chosen above one image and below the output.

TEST_F(FaultTest, AFullDiskEndsEveryCommandWithItsFailureAndNoHalfChunk) {
  // 48 images of 160 x 120 BMP: each about 57 KB, the data about 2.7 MB.
  DemoOptions o;
  o.width = 160;
  o.height = 120;
  o.angleStep = 30;
  o.tilts = {0, 25, 35, 45, 55};
  o.format = 0;
  const std::string src = m_dir.File("src.lum");
  DemoJob demo(src, o);
  ASSERT_EQ(RunStepJob(demo), StepRunResult::Finished);
  const std::string out = m_dir.File("out");
  const std::string lumtool = LumtoolPath();
  fs::create_directories(m_dir.File("frames"));
  // A few images for pack, exported beforehand without a limit.
  fs::create_directories(m_dir.File("png"));
  ASSERT_EQ(RunCommand(lumtool + " export '" + src + "' '" + m_dir.File("png") + "' --format png"),
            0);
  std::vector<std::string> packArgs = {lumtool, "pack", out + "/packed.lum"};
  for (const auto& e : fs::directory_iterator(m_dir.File("png")))
    packArgs.push_back(e.path().string());

  struct Case {
    const char* name;
    std::vector<std::string> argv;
    rlim_t limit;
    std::string dest;     // the data file written, "" for none; it is never left
    const char* message;  // the job's own failure text, in its output
    std::vector<std::string> env = {};
  };
  const std::vector<Case> cases = {
      // A failed write of the data file loses no image: nothing is written.
      {"convert",
       {lumtool, "convert", src, out + "/c.lum", "--format", "bmp"},
       400000,
       out + "/c.lum",
       "could not be written: File too large; nothing written"},
      {"convert 1 thread",
       {lumtool, "convert", src, out + "/c1.lum", "--format", "bmp", "--threads", "1"},
       400000,
       out + "/c1.lum",
       "could not be written: File too large; nothing written"},
      {"tone (save)",
       {lumtool, "tone", src, out + "/t.lum", "--hue", "40"},
       400000,
       out + "/t.lum",
       "could not be written: File too large; nothing written"},
      {"export",
       {lumtool, "export", src, out, "--format", "bmp", "--size", "640x480"},
       400000,
       "",
       "could not be encoded or written whole"},
      // The sparse work file cannot even be sized: the data is refused whole.
      {"expand (work file)",
       {lumtool, "expand", src, m_dir.File("frames")},
       400000,
       "",
       "データが大きすぎる",
       {"TURNSIGHT_MEMORY_BUDGET=0"}},
      {"pack", packArgs, 400000, out + "/packed.lum", "writing failed"},
      {"bundle",
       {lumtool, "bundle", src, out + "/b.exe"},
       400000,
       out + "/b.exe",
       "writing the output failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildResult r = RunWithFileLimit(c.argv, c.limit, c.env);
    EXPECT_TRUE(r.exited) << "ended by signal " << r.status << "\n" << r.output;
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    if (!c.dest.empty()) {
      EXPECT_FALSE(fs::exists(c.dest));
    }
    // Nothing but finished files in the destination folder.
    for (const std::string& n : Names(out)) {
      EXPECT_EQ(n.find(".part"), std::string::npos) << n;
      if (n.size() > 4 && n.substr(n.size() - 4) == ".bmp") {
        EXPECT_EQ(fs::file_size(out + "/" + n), 640u * 480 * 3 + 54) << n;
      }
    }
  }
}

// A data file whose very first chunk cannot be written leaves an existing
// destination as it was (it is written under a private name and put in place
// only when the job ends) and says it could not be created.
TEST_F(FaultTest, AConversionThatCannotWriteLeavesTheDestinationAsItWas) {
  const std::string src = MakeSmallDemo(m_dir.File("src.lum"));
  const std::string dst = m_dir.File("out/dst.lum");
  const std::vector<uint8_t> before(5000, 0xAB);
  WriteAll(dst, before);
  const ChildResult r = RunWithFileLimit({LumtoolPath(), "convert", src, dst}, 300);
  EXPECT_TRUE(r.exited) << r.output;
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("cannot create"), std::string::npos) << r.output;
  EXPECT_EQ(ReadAll(dst), before);
  EXPECT_EQ(Names(m_dir.File("out")), (std::set<std::string>{"dst.lum"}));
}

namespace {

// Makes every later write (or sync) of fd on the calling thread fail with
// error, as a full or failing disk makes it fail, through a seccomp filter
// on the system calls: the code under test runs unchanged. OtherWrite fails
// the writes of every file but fd and the standard output and error (the
// job's temporary files). Only this thread is bound, for the rest of its
// life. False where the system refuses.
enum class FailedCall { Write, Sync, OtherWrite };
bool FailCallsOnThisThread(int fd, FailedCall which, int error) {
#if defined(__x86_64__) || defined(__aarch64__)
#if defined(__x86_64__)
  constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#else
  constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#endif
  const std::vector<uint32_t> calls =
      which == FailedCall::Sync
          ? std::vector<uint32_t>{SYS_fsync, SYS_fdatasync}
          : std::vector<uint32_t>{SYS_write, SYS_writev, SYS_pwrite64, SYS_pwritev, SYS_pwritev2};
  std::vector<sock_filter> f;
  f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
  f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0));
  f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
  // Each listed call jumps to the descriptor check after the ALLOW below.
  for (size_t i = 0; i < calls.size(); ++i)
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, calls[i], uint8_t(calls.size() - i), 0));
  f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  const sock_filter fail =
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (uint32_t(error) & SECCOMP_RET_DATA));
  const sock_filter allow = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])));
  if (which == FailedCall::OtherWrite) {
    for (uint32_t spared : {uint32_t(fd), 1u, 2u}) {
      f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, spared, 0, 1));
      f.push_back(allow);
    }
    f.push_back(fail);
  } else {
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(fd), 0, 1));
    f.push_back(fail);
    f.push_back(allow);
  }
  sock_fprog program{uint16_t(f.size()), f.data()};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
#else
  (void)fd, (void)which, (void)error;
  return false;
#endif
}

// The descriptor of the private file an output to dest is written into, or -1.
int PrivateFileOf(const std::string& dest) {
  const std::string prefix = "." + fs::path(dest).filename().string() + ".";
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(e.path(), ec);
    if (!ec && target.parent_path() == fs::weakly_canonical(fs::path(dest).parent_path()) &&
        target.filename().string().rfind(prefix, 0) == 0)
      return std::stoi(e.path().filename().string());
  }
  return -1;
}

}  // namespace

// A write of the output that fails (a full disk, a quota, an I/O error), or
// its final sync, after the first image: no image is counted lost for it;
// the job ends at once, the existing destination stays byte for byte, the
// private file goes, and the message names a full disk apart from other
// errors. A full disk under the temporary files (the payload's while
// converting, the image file's while saving) ends the job the same way.
TEST_F(FaultTest, AFailedWriteOfTheOutputKeepsTheDestinationAndNamesTheCause) {
  const std::string src = MakeSmallDemo(m_dir.File("src.lum"));
  ViewerInfo viewer;
  CTurnsightDoc doc(viewer, m_dir.File("doc"));
  ASSERT_TRUE(doc.OnOpenDocument(src));
  const std::string work = m_dir.File("work");
  fs::create_directories(work);
  const std::string dst = m_dir.File("out/c.lum");
  const std::vector<uint8_t> before(3000, 0xAB);
  const char* const kFull = "ディスクの空き容量が足りないため";
  const char* const kOther = "保存先のファイルを書き終えることができませんでした。";
  struct Case {
    const char* name;
    FailedCall call;
    int error;
    const char* told;
  };
  const Case cases[] = {
      {"full disk", FailedCall::Write, ENOSPC, kFull},
      {"quota", FailedCall::Write, EDQUOT, kFull},
      {"I/O error", FailedCall::Write, EIO, kOther},
      {"full disk at the sync", FailedCall::Sync, ENOSPC, kFull},
      {"I/O error at the sync", FailedCall::Sync, EIO, kOther},
      {"full disk under the temporary files", FailedCall::OtherWrite, ENOSPC, kFull},
  };
  for (bool conversion : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(conversion ? "conversion, " : "save, ") + c.name);
      WriteAll(dst, before);
      std::unique_ptr<SaveDataJob> job =
          conversion ? std::make_unique<SaveDataJob>(src, dst, work, SaveDataOptions{})
                     : std::make_unique<SaveDataJob>(doc, dst, SaveDataOptions{});
      // One thread, so that the payload files are written on the bound one.
      job->SetWorkThreads(c.call == FailedCall::OtherWrite ? 1 : 2);
      bool injected = false;
      uint32_t stepsAfter = 0;  // steps that went on after the failing one
      std::thread([&] {
        if (!job->Start()) return;
        job->Step();  // the first image is written whole
        injected = FailCallsOnThisThread(PrivateFileOf(dst), c.call, c.error);
        if (!job->Step()) return;
        while (job->Step()) ++stepsAfter;
      }).join();
      if (!injected) GTEST_SKIP() << "no system call filter here";
      EXPECT_TRUE(job->OutputFailed());
      EXPECT_EQ(job->OutputError(), c.error);
      EXPECT_EQ(job->Losses().Total(), 0u);
      if (c.call != FailedCall::Sync) {
        EXPECT_EQ(stepsAfter, 0u) << "the job went on after the output failed";
      }
      EXPECT_EQ(SaveDataFailureMessage(*job).rfind(c.told, 0), 0u) << SaveDataFailureMessage(*job);
      EXPECT_EQ(ReadAll(dst), before);
      EXPECT_EQ(Names(m_dir.File("out")), std::set<std::string>{"c.lum"});
      EXPECT_EQ(Names(work), std::set<std::string>{});
    }
  }
}

// The work file is sized, sparse, before the expansion: a disk that fills up
// shows only while the frames are written. This test runs itself again in a
// private mount namespace with a small file system under the work directory,
// and fills that disk after a few frames; where no such namespace can be had
// it is skipped.
TEST_F(FaultTest, ADiskFillingUpUnderTheWorkFileIsToldAndTheFramesBeforeItStay) {
  DemoOptions o;
  o.width = 160;
  o.height = 120;
  o.angleStep = 30;
  o.tilts = {0, 25};
  const uint32_t images = uint32_t(DemoShots(o).size());  // 13
  if (const char* disk = std::getenv("TS_FULL_DISK_DIR")) {
    const std::string src = std::string(disk) + "/../src.lum";
    setenv("TURNSIGHT_MEMORY_BUDGET", "0", 1);
    ViewerInfo viewer;
    CTurnsightDoc doc(viewer, std::string(disk) + "/work");
    doc.SetExpansionRunner([&](ExpandJob& job) {
      RunStepJob(job, [&](const StepJob& j) {
        if (j.ProgressPosition() == 4) {
          // Another program takes the rest of the disk.
          const int fd = ::open((std::string(disk) + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
          std::vector<char> block(65536, 1);
          while (::write(fd, block.data(), block.size()) > 0) {
          }
          ::close(fd);
        }
        return true;
      });
    });
    ASSERT_TRUE(doc.OnOpenDocument(src));
    unsetenv("TURNSIGHT_MEMORY_BUDGET");
    EXPECT_FALSE(doc.IsInMemory());
    EXPECT_GE(viewer.frames.size(), 3u);
    EXPECT_LT(viewer.frames.size(), images);
    const ExpandSummary& sum = doc.LastExpansion();
    EXPECT_GT(sum.storeWriteFailed + sum.notWritten, 0u);
    ASSERT_EQ(m_messages.size(), 1u);
    std::printf("told: %s\n", m_messages[0].c_str());
    return;
  }
  if (RunCommand("unshare -rm true") != 0) GTEST_SKIP() << "no private mount namespace here";
  const std::string src = m_dir.File("src.lum");
  DemoJob demo(src, o);
  ASSERT_EQ(RunStepJob(demo), StepRunResult::Finished);
  const std::string disk = m_dir.File("out");
  std::string output;
  // 1 MiB holds the whole sparse work file of about 1 MB, and no more.
  const int rc = RunCommand(
      "unshare -rm sh -c 'mount -t tmpfs -o size=1m tmpfs \"" + disk + "\" && TS_FULL_DISK_DIR=\"" +
          disk + "\" exec \"" + fs::read_symlink("/proc/self/exe").string() + "\"" +
          " --gtest_filter=FaultTest." +
          ::testing::UnitTest::GetInstance()->current_test_info()->name() + "' ",
      &output);
  EXPECT_EQ(rc, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// ---------------------------------------------------------------------------
// A source that is cut short after the job has started.

TEST_F(FaultTest, ASourceCutShortDuringAJobIsToldNotTakenAsTheEnd) {
  const std::string src = MakeSmallDemo(m_dir.File("src.lum"));
  DataInfo info;
  std::vector<ImageChunkInfo> chunks;
  ASSERT_EQ(ListImageChunks(src, 0, info, chunks), LumReader::Status::Ok);
  ASSERT_EQ(chunks.size(), kSmallDemoImages);
  // Cut inside the third image's payload, after one step.
  const uint64_t cutAt = fs::file_size(src) - chunks[3].length - chunks[2].length / 2 - 16;
  auto cut = [&] { ASSERT_EQ(::truncate(src.c_str(), off_t(cutAt)), 0); };
  const std::vector<uint8_t> whole = ReadAll(src);
  auto restore = [&] { WriteAll(src, whole); };
  const std::string work = m_dir.File("work");
  fs::create_directories(work);

  {
    SCOPED_TRACE("conversion");
    SaveDataJob job(src, m_dir.File("out/c.lum"), work, {});
    RunStepJob(job, [&](const StepJob& j) {
      if (j.ProgressPosition() == 1) cut();
      return true;
    });
    EXPECT_EQ(job.CutShort(), 1u);
    EXPECT_EQ(job.NotCopied(), 0u);  // no temporary file failed
    EXPECT_NE(SaveDataFailureMessage(job).find("途中で切れている"), std::string::npos);
    uint32_t written = 0;
    EXPECT_TRUE(HoldsWholeChunks(m_dir.File("out/c.lum"), &written));
    EXPECT_LT(written, kSmallDemoImages);
    EXPECT_TRUE(Names(work).empty());
    restore();
  }
  {
    SCOPED_TRACE("export");
    ExportOptions o;
    o.folder = m_dir.File("out");
    o.format = 2;
    ExportJob job(src, o);
    job.SetThreads(1);
    RunStepJob(job, [&](const StepJob& j) {
      if (j.ProgressPosition() == 1) cut();
      return true;
    });
    EXPECT_EQ(job.CutShort(), 1u);
    EXPECT_GT(job.Failed(), 0u);
    EXPECT_LT(job.Written(), kSmallDemoImages);
    restore();
  }
  {
    SCOPED_TRACE("expansion");
    ViewerInfo viewer;
    CTurnsightDoc doc(viewer, m_dir.File("docwork"));
    doc.SetExpansionRunner([&](ExpandJob& job) {
      // One thread: a read-ahead thread could read the next image before the cut.
      job.SetTurnThreads(1);
      RunStepJob(job, [&](const StepJob& j) {
        if (j.ProgressPosition() == 1) cut();
        return true;
      });
    });
    m_messages.clear();
    doc.OnOpenDocument(src);
    EXPECT_EQ(viewer.frames.size(), 2u);
    // The image the file ends inside is missing, not a temporary file failure.
    EXPECT_EQ(doc.LastExpansion().missing, 2u);
    EXPECT_EQ(doc.LastExpansion().notWritten, 0u);
    EXPECT_EQ(m_messages.size(), 1u);
    restore();
  }
  {
    // Image files to pack, one of them cut short or removed once under way.
    const std::vector<std::string> files = ExportPngs(src, m_dir.File("png"));
    ASSERT_EQ(files.size(), size_t(kSmallDemoImages));
    const std::vector<uint8_t> third = ReadAll(files[2]);
    for (const bool removed : {false, true}) {
      SCOPED_TRACE(removed ? "pack, a file removed" : "pack, a file cut short");
      PackJob job(m_dir.File("out/p.lum"), files, work, {});
      RunStepJob(job, [&](const StepJob& j) {
        if (j.ProgressPosition() == 1) {
          if (removed) {
            fs::remove(files[2]);
          } else {
            ::truncate(files[2].c_str(), off_t(third.size() / 2));
          }
        }
        return true;
      });
      EXPECT_FALSE(job.IsFinished());
      EXPECT_NE(job.Error().find(files[2]), std::string::npos) << job.Error();
      EXPECT_FALSE(fs::exists(m_dir.File("out/p.lum")));
      EXPECT_FALSE(fs::exists(m_dir.File("out/p.lum.part")));
      EXPECT_TRUE(Names(work).empty());
      WriteAll(files[2], third);
    }
  }
  {
    SCOPED_TRACE("bundle");
    WriteAll(m_dir.File("stub"), std::vector<uint8_t>(5000, 0x5a));
    SelfExtractJob job(src, m_dir.File("out/b.exe"), m_dir.File("stub"));
    ASSERT_TRUE(job.Start());
    ASSERT_TRUE(job.Step());
    cut();
    while (job.Step()) {
    }
    EXPECT_FALSE(job.IsFinished() && job.GetFailure() == SelfExtractJob::Failure::None);
    EXPECT_EQ(job.GetFailure(), SelfExtractJob::Failure::ReadFailed);
    EXPECT_FALSE(fs::exists(m_dir.File("out/b.exe")));
    restore();
  }
}

// ---------------------------------------------------------------------------
// Cancel at every step index of every job on a small data set.

namespace {

class CancelEveryStep : public FaultTest,
                        public ::testing::WithParamInterface<std::tuple<const char*, uint32_t>> {};

}  // namespace

TEST_P(CancelEveryStep, LeavesNoTemporaryFileAndNoHalfChunk) {
  const std::string jobName = std::get<0>(GetParam());
  const uint32_t steps = std::get<1>(GetParam());
  const std::string src = MakeSmallDemo(m_dir.File("src.lum"));
  const std::string out = m_dir.File("out");
  const std::string area = m_dir.File("work/$ts_temp");
  setenv("TURNSIGHT_MEMORY_BUDGET", "0", 1);  // frames in the work file
  ViewerInfo viewer;
  auto doc = std::make_unique<CTurnsightDoc>(viewer, area);
  const std::string workDir = doc->WorkDir();
  unsetenv("TURNSIGHT_MEMORY_BUDGET");
  const bool expanding = jobName == "expand";
  if (expanding) {
    doc->SetExpansionRunner([&](ExpandJob& job) { RunStepJobFor(job, steps); });
    setenv("TURNSIGHT_MEMORY_BUDGET", "0", 1);
    doc->OnOpenDocument(src);
    unsetenv("TURNSIGHT_MEMORY_BUDGET");
    EXPECT_EQ(viewer.frames.size(), std::min(steps, kSmallDemoImages));
    EXPECT_TRUE(m_messages.empty());  // a cancel is the user's choice
  } else {
    setenv("TURNSIGHT_MEMORY_BUDGET", "0", 1);
    ASSERT_TRUE(doc->OnOpenDocument(src));
    unsetenv("TURNSIGHT_MEMORY_BUDGET");
    ASSERT_EQ(viewer.frames.size(), kSmallDemoImages);
  }
  ASSERT_FALSE(doc->IsInMemory());
  const uint32_t frameSize = doc->FrameSize();
  std::vector<std::vector<uint8_t>> before(kSmallDemoImages, std::vector<uint8_t>(frameSize));
  for (uint32_t i = 0; i < kSmallDemoImages && !expanding; ++i)
    ASSERT_TRUE(doc->ReadFrame(i, before[i].data()));

  std::string dest;          // a data file the job writes
  bool destKept = false;     // a cancelled job keeps what it wrote
  uint32_t wholeImages = 0;  // image chunks a kept destination holds
  const uint32_t done = std::min(steps, kSmallDemoImages);
  if (jobName == "colour") {
    ColorTone tone;
    tone.hue = 90;
    ColorUpdateJob job(&doc->Store(), frameSize, doc->FrameCount(), viewer, tone);
    RunStepJobFor(job, steps);
    // Frames before the cancel are toned whole, those after it untouched.
    std::vector<uint8_t> frame(frameSize);
    for (uint32_t i = 0; i < kSmallDemoImages; ++i) {
      ASSERT_TRUE(doc->ReadFrame(i, frame.data()));
      EXPECT_EQ(frame == before[i], i >= done) << "frame " << i;
    }
  } else if (jobName == "save") {
    dest = out + "/s.lum";
    SaveDataJob job(*doc, dest, {});
    RunStepJobFor(job, steps);
    destKept = true;
    wholeImages = done;
  } else if (jobName == "convert") {
    dest = out + "/c.lum";
    SaveDataJob job(src, dest, workDir, {});
    RunStepJobFor(job, steps);
    destKept = true;
    wholeImages = done;
  } else if (jobName == "export") {
    ExportOptions o;
    o.folder = out;
    o.format = 2;
    ExportJob job(src, o);
    RunStepJobFor(job, steps);
    EXPECT_EQ(Names(out).size(), done);
  } else if (jobName == "pack") {
    // The files of an export, packed again.
    const std::vector<std::string> files = ExportPngs(src, m_dir.File("png"));
    ASSERT_EQ(files.size(), size_t(kSmallDemoImages));
    dest = out + "/p.lum";
    {
      PackJob job(dest, files, workDir, {});
      RunStepJobFor(job, steps);
    }
    // Put in place only when every image went in.
    if (steps > kSmallDemoImages) {
      destKept = true;
      wholeImages = kSmallDemoImages;
    }
  } else if (jobName == "bundle") {
    const std::vector<uint8_t> stub(3000, 0x5a);
    WriteAll(m_dir.File("stub"), stub);
    dest = out + "/b.exe";
    {
      SelfExtractJob job(src, dest, m_dir.File("stub"));
      RunStepJobFor(job, steps);
    }
    // A cancelled bundle stays, holding a beginning of what it is made of.
    const std::vector<uint8_t> got = ReadAll(dest);
    std::vector<uint8_t> whole = stub;
    const std::vector<uint8_t> data = ReadAll(src);
    whole.resize(whole.size() + 16);  // the marker, not compared
    whole.insert(whole.end(), data.begin(), data.end());
    ASSERT_LE(got.size(), whole.size());
    EXPECT_TRUE(std::equal(got.begin(),
                           got.begin() + std::ptrdiff_t(std::min<size_t>(got.size(), stub.size())),
                           whole.begin()));
    if (got.size() > stub.size() + 16) {
      EXPECT_TRUE(std::equal(got.begin() + std::ptrdiff_t(stub.size() + 16), got.end(),
                             whole.begin() + std::ptrdiff_t(stub.size() + 16)));
    }
  }

  if (!dest.empty() && jobName != "bundle") {
    if (destKept) {
      uint32_t images = 0;
      ASSERT_TRUE(fs::exists(dest));
      EXPECT_TRUE(HoldsWholeChunks(dest, &images));
      EXPECT_EQ(images, wholeImages);
    } else {
      EXPECT_FALSE(fs::exists(dest));
    }
  }
  // Only the job's own output in the destination folder, nothing in the work
  // directory (the work file has no name).
  for (const std::string& n : Names(out)) {
    if (!dest.empty()) {
      EXPECT_EQ(out + "/" + n, dest);
    }
  }
  EXPECT_EQ(Names(workDir), std::set<std::string>{});
  doc.reset();
  EXPECT_FALSE(fs::exists(area));
}

INSTANTIATE_TEST_SUITE_P(JobsTimesSteps, CancelEveryStep,
                         ::testing::Combine(::testing::Values("expand", "colour", "save", "convert",
                                                              "export", "pack", "bundle"),
                                            ::testing::Range(0u, kSmallDemoImages + 3)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param)) + "_after_" +
                                  std::to_string(std::get<1>(info.param));
                         });

// ---------------------------------------------------------------------------
// The work directory's removal and symbolic links.

TEST_F(FaultTest, WorkDirectoryCleanupNeverFollowsALink) {
  // A folder outside with a file in it, linked from inside the work directory.
  const std::string outside = m_dir.File("outside");
  fs::create_directories(outside);
  WriteAll(outside + "/keep.txt", {'k'});
  WriteAll(m_dir.File("file.txt"), {'f'});
  {
    ViewerInfo viewer;
    CTurnsightDoc doc(viewer, m_dir.File("work"));
    const std::string work = doc.WorkDir();
    ASSERT_EQ(fs::path(work).parent_path(), m_dir.File("work"));
    fs::create_directory_symlink(outside, work + "/dirlink");
    fs::create_symlink(m_dir.File("file.txt"), work + "/filelink");
    fs::create_directories(work + "/sub");
    fs::create_directory_symlink(outside, work + "/sub/deeper");
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(m_dir.File("work"))));
  EXPECT_TRUE(fs::exists(outside + "/keep.txt"));
  EXPECT_TRUE(fs::exists(m_dir.File("file.txt")));

  // The work directory itself a link to a folder: the folder is not used as
  // the work directory, and neither it nor its files are removed.
  fs::create_directory_symlink(outside, m_dir.File("linked"));
  {
    ViewerInfo viewer;
    CTurnsightDoc doc(viewer, m_dir.File("linked"));
    EXPECT_NE(doc.WorkDir().rfind(m_dir.File("linked"), 0), 0u);
    EXPECT_FALSE(doc.WorkDir().empty());
  }
  EXPECT_TRUE(fs::is_symlink(m_dir.File("linked")));
  EXPECT_TRUE(fs::exists(outside + "/keep.txt"));
  // DeleteTree on a link removes the link alone.
  EXPECT_TRUE(CTurnsightDoc::DeleteTree(m_dir.File("linked")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(m_dir.File("linked"))));
  EXPECT_TRUE(fs::exists(outside + "/keep.txt"));
}
