#include "core/platform/work_area.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/platform/process.h"

namespace {
constexpr const char* kAreaName = "$ts_temp";

bool RemoveTreeAt(int parentFd, const char* name) {
  struct stat st {};
  if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT;
  int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      names.emplace_back(e->d_name);
  }
  bool ok = true;
  for (const auto& n : names) ok = RemoveTreeAt(::dirfd(dir), n.c_str()) && ok;
  ::closedir(dir);
  return (::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT) && ok;
}

// A directory of this user's own that it can write: a link planted in its
// place, another user's folder or a file in the way never is.
bool UsableDirectory(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  MakeDirectoryPath(path);
  return IsOwnDirectory(path) && ::chmod(path.c_str(), 0700) == 0 &&
         ::access(path.c_str(), W_OK | X_OK) == 0;
}

// The area, open and locked for the short time in which folders are made or
// removed in it, so that no cleanup takes a folder between its making and
// its locking, and no process makes a folder in an area being removed.
class AreaLock {
 public:
  // create: make the area when it is missing.
  AreaLock(const std::string& area, bool create) {
    for (int attempt = 0; attempt < 3 && m_fd < 0; ++attempt) {
      if (create) MakeDirectoryPath(area);
      int fd = ::open(area.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) return;
      struct stat held {
      }, now{};
      // The area may have been removed while this process waited for it.
      if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &held) == 0 &&
          ::lstat(area.c_str(), &now) == 0 && held.st_ino == now.st_ino &&
          held.st_dev == now.st_dev) {
        m_fd = fd;
      } else {
        ::close(fd);
      }
    }
  }
  ~AreaLock() {
    if (m_fd >= 0) ::close(m_fd);
  }
  AreaLock(const AreaLock&) = delete;
  AreaLock& operator=(const AreaLock&) = delete;
  int Fd() const { return m_fd; }

 private:
  int m_fd = -1;
};

// Removes the folders of the prefix in the locked area whose lock nobody
// holds.
int RemoveAbandonedAt(int areaFd, const std::string& prefix) {
  int dupFd = ::dup(areaFd);
  if (dupFd < 0) return 0;
  DIR* dir = ::fdopendir(dupFd);
  if (!dir) {
    ::close(dupFd);
    return 0;
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  int removed = 0;
  for (const auto& name : names) {
    int fd = ::openat(areaFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    const bool own = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid();
    if (own && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && RemoveTreeAt(areaFd, name.c_str())) ++removed;
    ::close(fd);
  }
  return removed;
}
}  // namespace

int MakeDirectoryPath(const std::string& path) {
  if (path.empty()) return 0;
  size_t pos = 1;
  while (pos < path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    ::mkdir(path.substr(0, slash).c_str(), 0700);
    pos = slash + 1;
  }
  return 1;
}

bool RemoveTree(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty() || p == "/") return false;
  auto slash = p.rfind('/');
  std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  if (name == "." || name == "..") return false;
  int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) return false;
  bool ok = RemoveTreeAt(parentFd, name.c_str());
  ::close(parentFd);
  return ok;
}

std::string UserCacheDir() {
  std::vector<std::string> candidates;
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/') {
    MakeDirectoryPath(cache);
    candidates.push_back(std::string(cache) + "/turnsight");
  }
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    ::mkdir((std::string(home) + "/.cache").c_str(), 0700);
    candidates.push_back(std::string(home) + "/.cache/turnsight");
  }
  candidates.push_back("/tmp/turnsight-" + std::to_string(::geteuid()));
  for (const auto& base : candidates) {
    ::mkdir(base.c_str(), 0700);
    if (IsOwnDirectory(base) && ::chmod(base.c_str(), 0700) == 0) return base;
  }
  return {};
}

std::string UsableWorkArea(const std::string& wanted) {
  std::string dir = wanted;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (UsableDirectory(dir)) return dir;
  const std::string base = UserCacheDir();
  if (!base.empty() && UsableDirectory(base + "/" + kAreaName)) return base + "/" + kAreaName;
  // Every fixed name is taken: a fresh folder of its own.
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/turnsight-XXXXXX";
  if (const char* made = ::mkdtemp(tmpl.data()); made && UsableDirectory(made)) return made;
  return {};
}

std::string DefaultWorkArea() {
  const std::string exeDir = DirectoryOf(ExecutablePath());
  return UsableWorkArea(exeDir.empty() ? std::string() : exeDir + kAreaName);
}

std::string TempWorkArea(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
  const std::string own = base + "/" + name + "-" + std::to_string(::geteuid());
  if (UsableDirectory(own)) return own;
  // The name is taken by someone else: a fresh folder of its own.
  std::string tmpl = base + "/" + name + "-XXXXXX";
  if (const char* made = ::mkdtemp(tmpl.data()); made && UsableDirectory(made)) return made;
  return {};
}

bool WorkFolder::Create(const std::string& area, const std::string& prefix) {
  Remove();
  if (area.empty() || prefix.empty()) return false;
  AreaLock lock(area, true);
  if (lock.Fd() < 0) return false;
  RemoveAbandonedAt(lock.Fd(), prefix);
  std::string tmpl = area + "/" + prefix + "XXXXXX";
  if (!::mkdtemp(tmpl.data())) return false;
  int fd = ::open(tmpl.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (fd >= 0) ::close(fd);
    ::rmdir(tmpl.c_str());
    return false;
  }
  m_fd = fd;
  m_strPath = tmpl;
  m_strArea = area;
  m_strPrefix = prefix;
  return true;
}

void WorkFolder::Remove() {
  if (m_fd < 0) return;
  {
    AreaLock lock(m_strArea, false);
    RemoveTree(m_strPath);
    // Only an empty area goes: live processes' folders keep it.
    if (lock.Fd() >= 0) {
      RemoveAbandonedAt(lock.Fd(), m_strPrefix);
      ::rmdir(m_strArea.c_str());
    }
  }
  ::close(m_fd);
  m_fd = -1;
  m_strPath.clear();
  m_strArea.clear();
  m_strPrefix.clear();
}

int WorkFolder::RemoveAbandoned(const std::string& area, const std::string& prefix) {
  AreaLock lock(area, false);
  return lock.Fd() < 0 || prefix.empty() ? 0 : RemoveAbandonedAt(lock.Fd(), prefix);
}
