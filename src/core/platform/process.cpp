/*
 * Linux process helpers built on /proc, stat and posix_spawn, plus a single-instance lock held
 * through flock on a file in a per-user folder. UserRuntimeDir picks that folder, falling back to
 * the cache folder from work_area.h, and SingleInstanceLock builds its lock path there. The lock
 * lasts as long as its descriptor stays open.
 */
#include "core/platform/process.h"

#include "core/platform/work_area.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

std::string ExecutablePath() {
  std::string buf(4096, '\0');
  // readlink adds no terminator, so the string is cut to the length it returns; a failure gives an
  // empty path.
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  buf.resize(static_cast<size_t>(n));
  return buf;
}

std::string DirectoryOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  // E.g. "/usr/bin/app" gives "/usr/bin/".
  return path.substr(0, slash + 1);
}

bool IsOwnDirectory(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

std::string UserRuntimeDir() {
  // Another user must neither reach the socket nor hold the lock file.
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/') {
    struct stat st {};
    // Used as is only when it is a real folder of ours, closed to group and others (mode bits 077
    // all clear), and writable and searchable by us.
    if (IsOwnDirectory(xdg) && ::stat(xdg, &st) == 0 && (st.st_mode & 077) == 0 &&
        ::access(xdg, W_OK | X_OK) == 0)
      return xdg;
    // A runtime folder open to others still holds a closed folder of ours.
    const std::string own = std::string(xdg) + "/turnsight";
    ::mkdir(own.c_str(), 0700);
    // mkdir fails harmlessly when the folder already exists; the ownership check then refuses a
    // folder or link put there by someone else, and chmod closes one of ours that was left open.
    if (IsOwnDirectory(own) && ::chmod(own.c_str(), 0700) == 0) return own;
  }
  return UserCacheDir();
}

std::string RawCommandLine(int argc, const char* const* argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i] ? argv[i] : "";
    if (i > 0) line += ' ';
    // E.g. the arguments app, a b and an empty one give: app "a b" "".
    bool quote = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
    if (quote) {
      line += '"';
      line += arg;
      line += '"';
    } else {
      line += arg;
    }
  }
  return line;
}

bool SpawnDetached(const std::string& exe, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string argv0 = exe;
  argv.push_back(argv0.data());
  // posix_spawn takes pointers to writable characters, so exe and args are copied into strings
  // that outlive the call.
  std::vector<std::string> copies = args;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return false;
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, exe.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  return rc == 0;
}

std::string SingleInstanceLock::LockPath(const std::string& name) {
  const std::string dir = UserRuntimeDir();
  if (dir.empty()) return {};
  return dir + "/" + name + ".lock";
}

SingleInstanceLock::~SingleInstanceLock() {
  Release();
}

bool SingleInstanceLock::Acquire(const std::string& name) {
  Release();
  // O_NOFOLLOW refuses a symbolic link at the lock's name. When no runtime folder is found, the
  // path is empty and the open fails, which marks the lock unusable.
  int fd = ::open(LockPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // Set on every attempt, so it only ever describes the latest Acquire.
  m_bUnusable = fd < 0;
  if (fd < 0) return false;
  // LOCK_NB makes a lock that is already held fail at once instead of waiting, and that failure
  // leaves Unusable false.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  m_fd = fd;
  return true;
}

void SingleInstanceLock::Release() {
  if (m_fd >= 0) {
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
  }
  m_fd = -1;
}
