// lumtool's outputs under faults from outside, run as real child processes:
// destinations that are not the run's own files (read-only, folders, device
// nodes, planted links), two jobs writing one destination at once, signals at
// a chosen step, a full disk while frames are written, and images that share
// a file name. After each case the source is as it was, the destination is
// absent, whole or the job's kept partial form, and no temporary, scratch or
// work file is left.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/datafile/demo_data.h"
#include "core/datafile/lum_format.h"
#include "lum_test_data.h"
#include "sanitizer_build.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {

// A lumtool run in a child process, its stdout and stderr read through one
// pipe.
class Child {
 public:
  struct Options {
    std::vector<std::string> env;
    uid_t uid = 0;           // run as this user when not 0
    rlim_t fileLimit = 0;    // largest file the child may write, when not 0
    rlim_t memoryLimit = 0;  // largest address space of the child, when not 0
  };

  Child(const std::vector<std::string>& argv, const Options& options) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(fds[1], 1);
      ::dup2(fds[1], 2);
      ::close(fds[0]);
      ::close(fds[1]);
      if (options.fileLimit) {
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails as on a full disk
        struct rlimit limit {};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = options.fileLimit;
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (options.memoryLimit) {
        struct rlimit limit {};
        ::getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = options.memoryLimit;
        ::setrlimit(RLIMIT_AS, &limit);
      }
      if (options.uid && !BecomeUser(options.uid)) ::_exit(126);
      for (const std::string& e : options.env) ::putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    m_fd = fds[0];
  }
  ~Child() {
    if (m_pid > 0 && !m_waited) {
      ::kill(m_pid, SIGKILL);
      Wait();
    }
    if (m_fd >= 0) ::close(m_fd);
  }

  // Reads the output until it holds text; false after 30 s or at its end.
  bool WaitFor(const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (m_output.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      pollfd p{m_fd, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0 && !ReadSome()) return m_output.find(text) != std::string::npos;
    }
    return true;
  }
  void Signal(int sig) const { ::kill(m_pid, sig); }
  pid_t Pid() const { return m_pid; }

  // Reads the rest and waits: the exit status, or -signal when killed.
  int Wait() {
    while (ReadSome()) {
    }
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_waited = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  const std::string& Output() const { return m_output; }

 private:
  bool ReadSome() {
    char buf[4096];
    const ssize_t n = ::read(m_fd, buf, sizeof buf);
    if (n <= 0) return false;
    m_output.append(buf, size_t(n));
    return true;
  }

  pid_t m_pid = -1;
  int m_fd = -1;
  bool m_waited = false;
  std::string m_output;
};

int RunLumtool(const std::vector<std::string>& argv, const Child::Options& options,
               std::string* out) {
  Child c(argv, options);
  const int status = c.Wait();
  if (out) *out = c.Output();
  return status;
}

constexpr uid_t kNobody = 65534;

class OutputFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(m_dir.File("out"));
    fs::create_directories(m_dir.File("tmp"));
    // Another user may write here too (the runs as "nobody").
    fs::permissions(m_dir.Path(), fs::perms::all);
    fs::permissions(m_dir.File("out"), fs::perms::all);
    fs::permissions(m_dir.File("tmp"), fs::perms::all);
    DemoOptions o;
    o.width = 64;
    o.height = 48;
    o.angleStep = 60;
    o.tilts = {0, 25};
    m_images = uint32_t(DemoShots(o).size());  // 7
    m_src = m_dir.File("src.lum");
    DemoJob demo(m_src, o);
    ASSERT_EQ(RunStepJob(demo), StepRunResult::Finished);
    fs::permissions(m_src, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read);
    m_srcBytes = ReadAll(m_src);
    // A stub for bundles: any small file without the marker.
    m_stub = m_dir.File("stub");
    WriteAll(m_stub, std::vector<uint8_t>(5000, 0x7F));
    fs::permissions(m_stub, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    // PNG files for pack.
    fs::create_directories(m_dir.File("png"));
    ASSERT_EQ(RunCommand(LumtoolPath() + " export '" + m_src + "' '" + m_dir.File("png") +
                         "' --format png"),
              0);
    for (const std::string& n : Names(m_dir.File("png"))) m_pngs.push_back(m_dir.File("png/" + n));
  }

  // Every command that writes one output file, writing to dest.
  std::vector<std::pair<std::string, std::vector<std::string>>> Writers(
      const std::string& dest) const {
    const std::string lumtool = LumtoolPath();
    std::vector<std::string> pack = {lumtool, "pack", dest};
    pack.insert(pack.end(), m_pngs.begin(), m_pngs.end());
    return {
        {"demo", {lumtool, "demo", dest, "--size", "32x24", "--step", "120"}},
        {"convert", {lumtool, "convert", m_src, dest}},
        {"tone", {lumtool, "tone", m_src, dest, "--hue", "30"}},
        {"pack", pack},
        {"bundle", {lumtool, "bundle", m_src, dest, "--stub", m_stub}},
        {"thumbnail", {lumtool, "thumbnail", m_src, dest}},
        {"animate", {lumtool, "animate", m_src, dest}},
    };
  }

  Child::Options Env() const { return {{"TMPDIR=" + m_dir.File("tmp")}, 0, 0}; }

  // The user a read-only file binds (root is bound by none: then "nobody")
  // and a lumtool that user can run: for "nobody" a copy in a folder of the
  // test's own, since the build may live where only its owner may pass (a
  // clone in a private home folder). The path is empty when that user cannot
  // enter the test's folder either.
  std::pair<uid_t, std::string> ReadOnlyRunner() {
    if (::geteuid() != 0) return {0, LumtoolPath()};
    const std::string bin = m_dir.File("bin");
    if (!fs::exists(bin)) {
      const fs::perms readAndRun = fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec;
      fs::create_directories(bin);
      fs::permissions(bin, readAndRun);
      fs::copy_file(LumtoolPath(), bin + "/lumtool");
      fs::permissions(bin + "/lumtool", readAndRun);
    }
    return {kNobody, UserCanEnter(kNobody, bin) ? bin + "/lumtool" : std::string()};
  }
  std::string NoRunnerReason() const {
    return "user " + std::to_string(kNobody) + " cannot enter " + m_dir.Path().string() +
           ", so the read-only case, run as that user, could not run here (the others ran)";
  }

  // The source as it was, no scratch folder left, and in the output folder
  // nothing but the expected names.
  void ExpectClean(const std::set<std::string>& outNames) {
    EXPECT_EQ(ReadAll(m_src), m_srcBytes);
    EXPECT_EQ(Names(m_dir.File("tmp")), std::set<std::string>{});
    EXPECT_EQ(Names(m_dir.File("out")), outNames);
  }

  TempDir m_dir;
  std::string m_src;
  std::string m_stub;
  std::vector<uint8_t> m_srcBytes;
  std::vector<std::string> m_pngs;
  uint32_t m_images = 0;
};

}  // namespace

// A destination lumtool may not replace stays as it was: a file the user
// may not write, a folder with its content, a device node; the job fails.
// (The names end in ".gif", which animate needs to take them as its output.)
TEST_F(OutputFaultTest, ADestinationThatIsNotTheRunsToReplaceIsKept) {
  const std::string out = m_dir.File("out");
  const std::string readOnly = out + "/keep.gif";
  WriteAll(readOnly, {1, 2, 3});
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string folder = out + "/d.gif";
  fs::create_directories(folder);
  WriteAll(folder + "/inside", {4});
  // A device node of our own (the null device's numbers), never a real one.
  const std::string device = out + "/n.gif";
  const bool haveDevice = ::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;

  struct Dest {
    const char* name;
    std::string path;
    uid_t uid;  // a read-only file binds every user but root
  };
  const auto [readOnlyUser, readOnlyLumtool] = ReadOnlyRunner();
  std::vector<Dest> dests = {{"folder", folder, 0}};
  if (!readOnlyLumtool.empty()) dests.push_back({"read-only file", readOnly, readOnlyUser});
  if (haveDevice) dests.push_back({"device node", device, 0});
  for (const Dest& d : dests) {
    for (auto [command, argv] : Writers(d.path)) {
      SCOPED_TRACE(std::string(d.name) + ", " + command);
      Child::Options options = Env();
      options.uid = d.uid;
      if (d.uid) argv[0] = readOnlyLumtool;
      std::string output;
      EXPECT_EQ(RunLumtool(argv, options, &output), 1) << output;
      EXPECT_EQ(ReadAll(readOnly), (std::vector<uint8_t>{1, 2, 3}));
      EXPECT_TRUE(fs::is_directory(folder));
      EXPECT_EQ(Names(folder), std::set<std::string>{"inside"});
      if (haveDevice) {
        EXPECT_TRUE(fs::is_character_file(device));
      }
      std::set<std::string> names = {"keep.gif", "d.gif"};
      if (haveDevice) names.insert("n.gif");
      ExpectClean(names);
    }
  }
  if (readOnlyLumtool.empty()) GTEST_SKIP() << NoRunnerReason();
}

// A link planted at an output's name is never written through: the file it
// points to is untouched, for names the user gave and names lumtool makes.
TEST_F(OutputFaultTest, ALinkAtAnOutputNameIsNeverWrittenThrough) {
  const std::string victim = m_dir.File("victim");
  WriteAll(victim, {9, 9, 9});
  const std::string out = m_dir.File("out");
  const std::string lumtool = LumtoolPath();
  // The first frame's and the first exported image's names.
  fs::create_symlink(victim, out + "/0001_00_000.bmp");
  for (const auto& argv : std::vector<std::vector<std::string>>{
           {lumtool, "expand", m_src, out},
           {lumtool, "export", m_src, out, "--format", "bmp"},
       }) {
    SCOPED_TRACE(argv[1]);
    std::string output;
    EXPECT_EQ(RunLumtool(argv, Env(), &output), 1) << output;
    EXPECT_EQ(ReadAll(victim), (std::vector<uint8_t>{9, 9, 9}));
    EXPECT_TRUE(fs::is_symlink(out + "/0001_00_000.bmp"));
    EXPECT_EQ(Names(out).size(), m_images) << output;  // the others written, the link kept
    for (const std::string& n : Names(out))
      if (n != "0001_00_000.bmp") fs::remove(out + "/" + n);
  }
  fs::remove(out + "/0001_00_000.bmp");
  for (const auto& [command, argv] : Writers(out + "/link.gif")) {
    SCOPED_TRACE(command);
    fs::create_symlink(victim, out + "/link.gif");
    std::string output;
    EXPECT_EQ(RunLumtool(argv, Env(), &output), 1) << output;
    EXPECT_EQ(ReadAll(victim), (std::vector<uint8_t>{9, 9, 9}));
    EXPECT_EQ(fs::status(victim).permissions() & fs::perms::owner_exec, fs::perms::none);
    ExpectClean({"link.gif"});
    fs::remove(out + "/link.gif");
  }
}

// A video is put in place like every other output: never over a link (the
// link stays), a file the user may not write or a device node.
TEST_F(OutputFaultTest, AVideoReplacesOnlyARegularFileTheUserMayWrite) {
  const auto [readOnlyUser, readOnlyLumtool] = ReadOnlyRunner();
  const std::string out = m_dir.File("out");
  const std::string victim = m_dir.File("victim");
  WriteAll(victim, {9, 9, 9});
  for (const char* ext : {".mp4", ".webm"}) {
    SCOPED_TRACE(ext);
    const std::string link = out + "/link" + ext;
    fs::create_symlink(victim, link);
    const std::string readOnly = out + "/keep" + ext;
    WriteAll(readOnly, {1, 2, 3});
    fs::permissions(readOnly,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string device = out + "/n" + ext;
    const bool haveDevice = ::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    std::vector<std::pair<std::string, uid_t>> dests = {{link, 0}};
    if (!readOnlyLumtool.empty()) dests.emplace_back(readOnly, readOnlyUser);
    if (haveDevice) dests.emplace_back(device, 0);
    for (const auto& [dest, uid] : dests) {
      SCOPED_TRACE(dest);
      Child::Options options = Env();
      options.uid = uid;
      std::string output;
      EXPECT_EQ(RunLumtool({uid ? readOnlyLumtool : LumtoolPath(), "animate", m_src, dest}, options,
                           &output),
                1)
          << output;
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadAll(victim), (std::vector<uint8_t>{9, 9, 9}));
    EXPECT_EQ(ReadAll(readOnly), (std::vector<uint8_t>{1, 2, 3}));
    if (haveDevice) {
      EXPECT_TRUE(fs::is_character_file(device));
    }
    std::set<std::string> names = {std::string("link") + ext, std::string("keep") + ext};
    if (haveDevice) names.insert(std::string("n") + ext);
    ExpectClean(names);
    for (const std::string& n : names) fs::remove(out + "/" + n);
  }
  if (readOnlyLumtool.empty()) GTEST_SKIP() << NoRunnerReason();
}

// Two runs writing one destination at once: the second runs whole while the
// first is held after a few steps; both succeed and the file is whole.
TEST_F(OutputFaultTest, TwoJobsToOneDestinationLeaveAWholeFile) {
  const std::string lumtool = LumtoolPath();
  const std::string dest = m_dir.File("out/same");
  const std::vector<uint8_t> stub = ReadAll(m_stub);
  for (const char* command : {"convert", "bundle"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> argv = {lumtool, command, m_src, dest};
    if (std::string(command) == "bundle") {
      argv.push_back("--stub");
      argv.push_back(m_stub);
    }
    Child::Options held = Env();
    held.env.push_back("TURNSIGHT_TEST_PAUSE_AFTER_STEP=3");
    Child first(argv, held);
    ASSERT_TRUE(first.WaitFor("paused after step 3")) << first.Output();
    std::string output;
    EXPECT_EQ(RunLumtool(argv, Env(), &output), 0) << output;
    first.Signal(SIGUSR1);
    EXPECT_EQ(first.Wait(), 0) << first.Output();
    if (std::string(command) == "convert") {
      uint32_t images = 0;
      EXPECT_TRUE(HoldsWholeChunks(dest, &images));
      EXPECT_EQ(images, m_images);
    } else {
      std::vector<uint8_t> whole = stub;
      whole.resize(stub.size() + 16);
      const std::vector<uint8_t> got = ReadAll(dest);
      ASSERT_EQ(got.size(), stub.size() + 16 + m_srcBytes.size());
      EXPECT_TRUE(std::equal(stub.begin(), stub.end(), got.begin()));
      EXPECT_TRUE(std::equal(m_srcBytes.begin(), m_srcBytes.end(), got.begin() + 5016));
    }
    ExpectClean({"same"});
    fs::remove(dest);
  }
}

// Two web pages written into one folder at once never mix: a run that finds
// the folder held by another says so, ends with 1 and leaves the folder as
// it was, and the run that holds it ends with its own page whole.
TEST_F(OutputFaultTest, ASecondWebPageIntoAFolderBeingWrittenIsRefused) {
  const std::string lumtool = LumtoolPath();
  const std::string out = m_dir.File("out");
  Child::Options options = Env();
  options.env.push_back("TURNSIGHT_LANG=en");
  std::string output;
  ASSERT_EQ(RunLumtool({lumtool, "web", m_src, out, "--size", "32x24"}, options, &output), 0)
      << output;
  const auto earlier = FolderSnapshot(out);
  auto refused = [&](const char* what) {
    SCOPED_TRACE(what);
    const auto before = FolderSnapshot(out);
    std::string second;
    EXPECT_EQ(RunLumtool({lumtool, "web", m_src, out}, options, &second), 1) << second;
    EXPECT_NE(second.find("another export is writing this folder"), std::string::npos) << second;
    EXPECT_EQ(FolderSnapshot(out), before);
  };
  {
    // The folder held as a run holds it.
    const int held = ::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    refused("held by the test");
    ::close(held);
    EXPECT_EQ(FolderSnapshot(out), earlier);
  }
  // A run held after two of its pictures, while a second one starts.
  Child::Options held = options;
  held.env.push_back("TURNSIGHT_TEST_PAUSE_AFTER_STEP=2");
  Child first({lumtool, "web", m_src, out, "--size", "48x36"}, held);
  ASSERT_TRUE(first.WaitFor("paused after step 2")) << first.Output();
  refused("held by a run");
  first.Signal(SIGUSR1);
  EXPECT_EQ(first.Wait(), 0) << first.Output();
  const std::vector<uint8_t> page = ReadAll(out + "/index.html");
  EXPECT_NE(std::string(page.begin(), page.end()).find("\"width\":48,\"height\":36"),
            std::string::npos);
  // Every picture is the held run's: of its size, none the earlier run's.
  const auto now = FolderSnapshot(out);
  std::set<std::string> names;
  for (const auto& [name, bytes] : earlier) {
    names.insert(name);
    EXPECT_NE(now.at(name), bytes) << name;
  }
  ExpectClean(names);
}

// SIGINT, SIGTERM and SIGHUP at a chosen step: the job stops between steps,
// exits with 128 + the signal, and leaves no output, scratch folder or
// temporary file; frames and exported images already written stay whole.
TEST_F(OutputFaultTest, AStopSignalEndsTheJobAndLeavesNothingUnfinished) {
  const std::string lumtool = LumtoolPath();
  const std::string out = m_dir.File("out");
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::vector<std::string> env;
  };
  std::vector<std::string> pack = {lumtool, "pack", out + "/p.lum"};
  pack.insert(pack.end(), m_pngs.begin(), m_pngs.end());
  const std::vector<Case> cases = {
      {"demo", {lumtool, "demo", out + "/d.lum", "--size", "32x24"}, {}},
      {"convert", {lumtool, "convert", m_src, out + "/c.lum"}, {}},
      {"tone", {lumtool, "tone", m_src, out + "/t.lum"}, {}},
      {"pack", pack, {}},
      {"bundle", {lumtool, "bundle", m_src, out + "/b", "--stub", m_stub}, {}},
      {"export", {lumtool, "export", m_src, out}, {}},
      {"expand (work file)",
       {lumtool, "expand", m_src, out + "/frames"},
       {"TURNSIGHT_MEMORY_BUDGET=0"}},
  };
  for (const Case& c : cases) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(c.name) + ", signal " + std::to_string(sig));
      Child::Options options = Env();
      options.env.insert(options.env.end(), c.env.begin(), c.env.end());
      options.env.push_back("TURNSIGHT_TEST_PAUSE_AFTER_STEP=2");
      Child child(c.argv, options);
      ASSERT_TRUE(child.WaitFor("paused after step 2")) << child.Output();
      child.Signal(sig);
      EXPECT_EQ(child.Wait(), 128 + sig) << child.Output();
      // An export keeps the images written before the signal, each whole.
      for (const std::string& n : Names(out)) {
        if (n == "frames") {
          EXPECT_EQ(Names(out + "/frames"), std::set<std::string>{});
        } else {
          EXPECT_EQ(std::string(c.name), "export") << n;
          EXPECT_EQ(n.substr(n.size() - 4), ".jpg") << n;
          EXPECT_EQ(n[0], '0') << n;
        }
      }
      EXPECT_EQ(ReadAll(m_src), m_srcBytes);
      EXPECT_EQ(Names(m_dir.File("tmp")), std::set<std::string>{});
      fs::remove_all(out);
      fs::create_directories(out);
    }
  }
}

// A disk that fills up while frames are written: a frame not written whole
// leaves no file, and the failure is told.
TEST_F(OutputFaultTest, ExpandOnAFullDiskLeavesNoFrameNotWrittenWhole) {
  // 7 frames of 64 x 48 BMP, 9270 bytes each; the store is in memory.
  Child::Options options = Env();
  options.fileLimit = 5000;
  std::string output;
  EXPECT_EQ(RunLumtool({LumtoolPath(), "expand", m_src, m_dir.File("out")}, options, &output), 1)
      << output;
  EXPECT_NE(output.find("cannot write"), std::string::npos) << output;
  ExpectClean({});
}

// convert and tone onto a real full disk (a 300 KB file system in a private
// mount namespace) over an existing file: the run fails and says the disk is
// full, the file stays byte for byte and no private file is left there.
// Skipped where no such namespace can be had.
TEST_F(OutputFaultTest, ConvertAndToneOnAFullDiskKeepTheDestination) {
  if (RunCommand("unshare -rm true") != 0) GTEST_SKIP() << "no private mount namespace here";
  const std::string disk = m_dir.File("out");
  // Every image 640 x 480 BMP (900 KB): the first one no longer fits.
  std::string script = "mount -t tmpfs -o size=300k tmpfs '" + disk + "' || exit 99\ncd '" + disk +
                       "'\nexport TMPDIR='" + m_dir.File("tmp") + "'\n";
  for (const char* command : {"convert", "tone"}) {
    const std::string dest = std::string(command) + ".lum";
    script += "cp '" + m_src + "' " + dest + "\necho '## " + command + "'\n'" + LumtoolPath() +
              "' " + command + " '" + m_src + "' " + dest + " --format bmp --size 640x480 2>&1\n" +
              "echo \"exit $?\"\ncmp '" + m_src + "' " + dest + " && echo kept\n" +
              "echo files: $(LC_ALL=C ls -A)\n";
  }
  WriteAll(m_dir.File("full-disk.sh"), std::vector<uint8_t>(script.begin(), script.end()));
  std::string output;
  const int rc = RunCommand("unshare -rm sh '" + m_dir.File("full-disk.sh") + "'", &output);
  if (rc == 99) GTEST_SKIP() << "no tmpfs can be mounted here: " << output;
  ASSERT_EQ(rc, 0) << output;
  for (const char* command : {"convert", "tone"}) {
    SCOPED_TRACE(command);
    const size_t at = output.find(std::string("## ") + command);
    ASSERT_NE(at, std::string::npos) << output;
    const std::string part = output.substr(at, output.find("## ", at + 3) - at);
    EXPECT_NE(part.find("no space left on the disk; nothing written"), std::string::npos) << part;
    EXPECT_NE(part.find("exit 1\nkept\n"), std::string::npos) << part;
    // No private file of the failed run is left beside the kept ones.
    EXPECT_NE(part.find(std::string(command) == "convert" ? "files: convert.lum\n"
                                                          : "files: convert.lum tone.lum\n"),
              std::string::npos)
        << part;
  }
  EXPECT_EQ(Names(m_dir.File("tmp")), std::set<std::string>{});
}

// Two images of the same serial, tilt and angle share a file name: expand
// and export say so and fail rather than count one file twice.
TEST_F(OutputFaultTest, ImagesSharingAFileNameAreTold) {
  TestSet set = MakeTestSet(3, 32, 24, 0, true);
  const std::string src = m_dir.File("same.lum");
  {
    // Serials 1, 1, 2 with the first two at the same tilt and angle.
    std::vector<uint8_t> file;
    auto put = [&](const void* p, size_t n) {
      file.insert(file.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    };
    const ChunkHeader info = MakeChunkHeader(kChunkInfo, 0, 0, 0, sizeof(DataInfo));
    put(&info, sizeof info);
    put(&set.info, sizeof set.info);
    const ChunkHeader section = MakeChunkHeader(kChunkSection, 0, 0, 0, 0);
    put(&section, sizeof section);
    const uint32_t serials[3] = {1, 1, 2};
    for (size_t i = 0; i < 3; ++i) {
      const std::vector<uint8_t> image = EncodedImage(set, i);
      const ChunkHeader h =
          MakeChunkHeader(kChunkImage, serials[i], 25, i == 2 ? 30 : 0, uint32_t(image.size()));
      put(&h, sizeof h);
      put(image.data(), image.size());
    }
    WriteAll(src, file);
  }
  const std::string out = m_dir.File("out");
  for (const char* command : {"expand", "export"}) {
    SCOPED_TRACE(command);
    std::string output;
    EXPECT_EQ(RunLumtool({LumtoolPath(), command, src, out}, Env(), &output), 1) << output;
    EXPECT_NE(output.find("same serial, tilt and angle"), std::string::npos) << output;
    EXPECT_EQ(Names(out), (std::set<std::string>{"0001_25_000.bmp", "0002_25_030.bmp"}));
    fs::remove_all(out);
    fs::create_directories(out);
  }
}

// The work file's name is removed as soon as it is open: a run killed with
// SIGKILL mid-expansion leaves no work file taking space (its scratch folder
// goes with the next run).
TEST_F(OutputFaultTest, AKilledExpansionLeavesNoWorkFileBehind) {
  Child::Options options = Env();
  options.env.push_back("TURNSIGHT_MEMORY_BUDGET=0");
  options.env.push_back("TURNSIGHT_TEST_PAUSE_AFTER_STEP=3");
  Child child({LumtoolPath(), "expand", m_src, m_dir.File("out")}, options);
  ASSERT_TRUE(child.WaitFor("paused after step 3")) << child.Output();
  // While it runs, the work file is reached through its descriptor only.
  bool open = false;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(child.Pid()) + "/fd")) {
    std::error_code ec;
    const std::string target = fs::read_symlink(e.path(), ec).string();
    if (target.find("$view.dat") != std::string::npos) {
      open = true;
      EXPECT_NE(target.find("(deleted)"), std::string::npos) << target;
      EXPECT_GT(fs::file_size(e.path()), 0u);
    }
  }
  EXPECT_TRUE(open);
  // Images decoded ahead pass through named temporary files for an image's
  // time each; once the decoders are waiting for the paused step, only the
  // nameless work file remains.
  auto named = [&] {
    uint64_t bytes = 0;
    std::error_code ec;  // a file may go while it is counted
    for (const auto& e : fs::recursive_directory_iterator(m_dir.File("tmp"), ec)) {
      const uintmax_t size = e.is_regular_file(ec) ? e.file_size(ec) : 0;
      if (!ec) bytes += size;
    }
    return bytes;
  };
  for (int i = 0; i < 100 && named() != 0; ++i) ::usleep(50 * 1000);
  child.Signal(SIGKILL);
  EXPECT_EQ(child.Wait(), -SIGKILL);
  EXPECT_EQ(named(), 0u);
  EXPECT_EQ(ReadAll(m_src), m_srcBytes);
}

namespace {
// Every path below folder, at any depth.
std::set<std::string> Tree(const std::string& folder) {
  std::set<std::string> paths;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec)) paths.insert(e.path());
  return paths;
}
}  // namespace

// A run killed with SIGKILL cannot remove its scratch folder: the next run
// does, and never the folder of a run that is still going.
TEST_F(OutputFaultTest, TheNextRunRemovesTheScratchFolderOfAKilledRunOnly) {
  const std::string tmp = m_dir.File("tmp");
  Child::Options held = Env();
  held.env.push_back("TURNSIGHT_MEMORY_BUDGET=0");
  held.env.push_back("TURNSIGHT_TEST_PAUSE_AFTER_STEP=2");
  std::set<std::string> killedTree;
  {
    Child killed({LumtoolPath(), "expand", m_src, m_dir.File("out/k")}, held);
    ASSERT_TRUE(killed.WaitFor("paused after step 2")) << killed.Output();
    killed.Signal(SIGKILL);
    EXPECT_EQ(killed.Wait(), -SIGKILL);
    killedTree = Tree(tmp);
    ASSERT_FALSE(killedTree.empty());
  }
  Child live({LumtoolPath(), "expand", m_src, m_dir.File("out/l")}, held);
  ASSERT_TRUE(live.WaitFor("paused after step 2")) << live.Output();
  std::set<std::string> liveTree;
  for (const std::string& p : Tree(tmp))
    if (!killedTree.count(p)) liveTree.insert(p);
  ASSERT_FALSE(liveTree.empty());

  // The live run's own folder: the files in it come and go as its decoders
  // work ahead, so what is kept is judged by the folder.
  std::string liveRun;
  for (const std::string& p : liveTree)
    if (fs::path(p).filename().string().rfind("run-", 0) == 0) liveRun = p;
  ASSERT_FALSE(liveRun.empty());

  std::string output;
  EXPECT_EQ(RunLumtool({LumtoolPath(), "expand", m_src, m_dir.File("out/n")}, Env(), &output), 0)
      << output;
  // What is left is the live run's and the folders that hold it.
  for (const std::string& p : Tree(tmp))
    EXPECT_TRUE(p == liveRun || p.rfind(liveRun + "/", 0) == 0 || liveRun.rfind(p + "/", 0) == 0)
        << p << " is left";
  EXPECT_TRUE(fs::is_directory(liveRun)) << liveRun;
  live.Signal(SIGUSR1);
  EXPECT_EQ(live.Wait(), 0) << live.Output();
  EXPECT_EQ(Names(tmp), std::set<std::string>{});
}

// Expanding into a work file on a full disk names the disk's free space,
// not the data's size.
TEST_F(OutputFaultTest, ExpandIntoAFullTemporaryDiskSaysTheDiskIsFull) {
  if (RunCommand("unshare -rm true") != 0) GTEST_SKIP() << "no private mount namespace here";
  const std::string disk = m_dir.File("tmp");
  std::string output;
  EXPECT_EQ(RunCommand("unshare -rm sh -c 'mount -t tmpfs -o size=1m tmpfs \"" + disk +
                           "\" && (dd if=/dev/zero of=\"" + disk +
                           "/fill\" bs=64k 2>/dev/null; true) && TMPDIR=\"" + disk +
                           "\" TURNSIGHT_MEMORY_BUDGET=0 exec \"" + LumtoolPath() + "\" expand \"" +
                           m_src + "\" \"" + m_dir.File("out") + "\"' 2>&1",
                       &output),
            1);
  EXPECT_NE(output.find("作業ファイルのディスクの空き容量 (0 MB) が、データの展開に必要な 1 MB "
                        "に足りません。"),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find("大きすぎる"), std::string::npos) << output;
  ExpectClean({});
}

namespace {
// An all-black grey PNG of w x h, written row by row in little memory.
std::vector<uint8_t> BlackPng(uint32_t w, uint32_t h) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        v->insert(v->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(w, 0);
  for (uint32_t y = 0; y < h; ++y) png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}
}  // namespace

// A picture whose own header declares another size than the data's is
// refused from that header: a 9000 x 9000 picture in 64 x 48 data is told as
// of the wrong size even where there is no memory to decode it.
TEST_F(OutputFaultTest, APictureOfTheWrongSizeIsRefusedBeforeItIsDecoded) {
  TestSet set = MakeTestSet(3, 64, 48, 2, true);
  set.images[1].raw = BlackPng(9000, 9000);
  const std::string src = m_dir.File("big.lum");
  ASSERT_TRUE(WriteTestSet(src, set));
  Child::Options options = Env();
#if !TS_ADDRESS_SANITIZER                   // that build reserves far more address space itself
  options.memoryLimit = rlim_t{200} << 20;  // the picture alone needs 243 MB
#endif
  std::string output;
  EXPECT_EQ(RunLumtool({LumtoolPath(), "expand", src, m_dir.File("out")}, options, &output), 1)
      << output;
  EXPECT_NE(output.find("wrong size:  1"), std::string::npos) << output;
  EXPECT_EQ(Names(m_dir.File("out")).size(), 2u) << output;
  // The commands that read pictures as they are shown refuse it the same way.
  output.clear();
  EXPECT_EQ(RunLumtool({LumtoolPath(), "info", src}, options, &output), 0) << output;
  EXPECT_NE(output.find("2 of 3 images: 1 of another size"), std::string::npos) << output;
  output.clear();
  EXPECT_EQ(RunLumtool({LumtoolPath(), "animate", src, m_dir.File("a.gif"), "--tilt", "25"},
                       options, &output),
            1)
      << output;
  EXPECT_NE(output.find("frames:      2 written"), std::string::npos) << output;
}

// A picture the codec libraries refuse is told in lumtool's own words: no
// raw library text reaches the terminal.
TEST_F(OutputFaultTest, CodecLibraryTextsNeverReachTheTerminal) {
  struct Case {
    const char* name;
    unsigned format;
    std::function<void(std::vector<uint8_t>&)> spoil;
  };
  const std::vector<Case> cases = {
      // Cut in the middle of its picture data.
      {"jpeg", 1, [](std::vector<uint8_t>& b) { b.resize(b.size() / 2); }},
      // A picture data byte changed: its chunk's check sum fails.
      {"png", 2, [](std::vector<uint8_t>& b) { b[b.size() - 20] ^= 0x55; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestSet set = MakeTestSet(3, 64, 48, c.format, true);
    set.images[1].raw = EncodedImage(set, 1);
    c.spoil(set.images[1].raw);
    const std::string src = m_dir.File(std::string("spoilt-") + c.name + ".lum");
    ASSERT_TRUE(WriteTestSet(src, set));
    for (const char* command : {"info", "expand"}) {
      std::vector<std::string> argv = {LumtoolPath(), command, src};
      if (std::string(command) == "expand") argv.push_back(m_dir.File("out"));
      std::string output;
      RunLumtool(argv, Env(), &output);
      if (argv.size() == 4) {
        EXPECT_NE(output.find("undecodable: 1"), std::string::npos) << output;
      }
      for (const char* raw : {"libpng", "Corrupt JPEG", "CRC", "Premature end"})
        EXPECT_EQ(output.find(raw), std::string::npos) << raw << "\n" << output;
    }
    fs::remove_all(m_dir.File("out"));
    fs::create_directories(m_dir.File("out"));
  }
}
