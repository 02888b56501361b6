// The message a second process sends to the running viewer, the checks on
// the path it carries, and where the socket and lock live.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "core/platform/hand_off.h"
#include "core/platform/process.h"
#include "test_util.h"

namespace {
// Sets XDG_RUNTIME_DIR for one test and puts the old value back.
struct RuntimeDirScope {
  explicit RuntimeDirScope(const std::string& dir) {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) previous = old, had = true;
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  }
  ~RuntimeDirScope() {
    if (had)
      ::setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
  }
  std::string previous;
  bool had = false;
};
}  // namespace

TEST(HandOff, MessageCarriesOnePathAndRefusesOversizedLengths) {
  const std::string path = "/home/u/データ 1.lum";
  const std::string message = EncodeHandOff(path);
  std::string got;
  // Arriving in pieces: nothing until the whole path is there.
  for (size_t n = 0; n < message.size(); ++n)
    EXPECT_EQ(ParseHandOff(message.substr(0, n), &got), HandOffParse::NeedMore) << n;
  ASSERT_EQ(ParseHandOff(message, &got), HandOffParse::Complete);
  EXPECT_EQ(got, path);
  // Bytes after the message are not part of the path.
  ASSERT_EQ(ParseHandOff(message + "junk", &got), HandOffParse::Complete);
  EXPECT_EQ(got, path);

  EXPECT_EQ(ParseHandOff(EncodeHandOff(std::string(kHandOffMaxPath, 'a')), &got),
            HandOffParse::Complete);
  EXPECT_EQ(ParseHandOff(std::string("\x01\x10\x00\x00", 4), &got), HandOffParse::TooLong);
  EXPECT_EQ(ParseHandOff(std::string("\xff\xff\xff\xff", 4), &got), HandOffParse::TooLong);
  EXPECT_EQ(ParseHandOff(std::string(4, '\0'), &got), HandOffParse::TooLong);
}

TEST(HandOff, OnlyAnAbsolutePathToARegularFileIsOpened) {
  TempDir dir;
  const std::string file = dir.File("a.lum");
  std::ofstream(file) << "x";
  const std::string fifo = dir.File("pipe.lum");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::symlink(file.c_str(), dir.File("link.lum").c_str());

  const struct {
    std::string path;
    int error;
  } cases[] = {
      {file, 0},
      {dir.File("link.lum"), 0},  // a link to a data file is that file
      {"a.lum", ENOENT},          // relative: the sender's folder is not ours
      {"", ENOENT},
      {dir.File("missing.lum"), ENOENT},
      {file + "/x", ENOENT},
      {dir.Path().string(), EISDIR},
      {fifo, EINVAL},  // opening a pipe would wait for a writer forever
      {"/dev/zero", EINVAL},
      {file + std::string(1, '\0') + "x", ENOENT},
      {"/" + std::string(kHandOffMaxPath, 'a'), ENAMETOOLONG},
  };
  for (const auto& c : cases) EXPECT_EQ(HandOffPathError(c.path), c.error) << c.path;
}

TEST(HandOff, SocketAndLockLiveInAPrivateRuntimeDirectory) {
  TempDir dir;
  const std::string runtime = dir.File("run");
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  {
    RuntimeDirScope scope(runtime);
    EXPECT_EQ(HandOffSocketPath(), runtime + "/PX-2000_TurnsightApp.socket");
    EXPECT_EQ(SingleInstanceLock::LockPath("L"), runtime + "/L.lock");
  }
  // A runtime directory others can enter is not used: a private folder is.
  ASSERT_EQ(::chmod(runtime.c_str(), 0755), 0);
  {
    RuntimeDirScope scope(runtime);
    const std::string socket = HandOffSocketPath();
    EXPECT_EQ(socket, runtime + "/turnsight/PX-2000_TurnsightApp.socket");
    struct stat st {};
    ASSERT_EQ(::stat((runtime + "/turnsight").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
}

TEST(HandOff, APeerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
  // Otherwise the peer never connects and the accept below waits for ever.
  if (!UserCanEnter(65534, dir.Path()))
    GTEST_SKIP() << "user 65534 cannot enter " << dir.Path() << ", so it cannot connect here";
  const std::string path = dir.File("s");
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Another user, "nobody", connects.
    if (!BecomeUser(65534)) ::_exit(3);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool connected =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    char byte = 0;
    const bool waited = ::read(fd, &byte, 1) >= 0;  // until the test has looked
    ::_exit(connected && waited ? 0 : 4);
  }
  const int accepted = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  EXPECT_FALSE(PeerIsSameUser(accepted));
  ::close(accepted);
  ::close(listener);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(HandOff, PeerCredentialsAreThisUsersOwn) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  EXPECT_TRUE(PeerIsSameUser(fds[0]));
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_FALSE(PeerIsSameUser(-1));
}
