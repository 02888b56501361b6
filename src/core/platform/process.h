// Process-level services: own path, raw command line, single instance lock,
// detached relaunch.
#pragma once
#include <string>
#include <vector>

// Full path of the running executable (from /proc/self/exe).
std::string ExecutablePath();
// Directory part of a path including its trailing '/'; empty without a '/'.
std::string DirectoryOf(const std::string& path);

// A real directory (not a link) owned by this user.
bool IsOwnDirectory(const std::string& path);
// The user's runtime directory: $XDG_RUNTIME_DIR when it is this user's own
// and closed to everyone else, else a closed folder "turnsight" in it,
// otherwise UserCacheDir() (work_area.h).
std::string UserRuntimeDir();

// argv joined back into one line; arguments that are empty or contain blanks
// are put in double quotes, so the line scans like a raw command line.
std::string RawCommandLine(int argc, const char* const* argv);

// Starts exe with args (argv[0] = exe) directly, without a shell, in its own
// session so it outlives this process. True when the process was started.
bool SpawnDetached(const std::string& exe, const std::vector<std::string>& args);

// An advisory lock on a file named after the lock in the user's runtime
// directory (UserRuntimeDir); held until Release or destruction.
class SingleInstanceLock {
 public:
  SingleInstanceLock() = default;
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  // False when another process holds the lock of that name, or when its
  // lock file cannot be opened at all (Unusable() tells which).
  bool Acquire(const std::string& name);
  void Release();
  bool IsHeld() const { return m_fd >= 0; }
  // True when the last Acquire failed because the lock file could not be
  // opened (something else stands at its name), not because it is held.
  bool Unusable() const { return m_bUnusable; }
  // Path of the lock file used for a name (for tests and messages).
  static std::string LockPath(const std::string& name);

 private:
  int m_fd = -1;
  bool m_bUnusable = false;
};
