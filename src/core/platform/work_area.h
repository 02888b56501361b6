// Where the work file and the temporary image files live.
//
// The work area is one folder that several processes may use at once: "$ts_temp"
// beside the program when that folder can be written, otherwise
// "turnsight/$ts_temp" in the user's cache folder (on disk, never the runtime
// folder, which is memory). Each process works in a folder of its own inside
// it, "view-XXXXXX", which it keeps locked for its whole life. Nothing removes
// a folder whose lock a live process holds: the cleanup takes only folders
// left by processes that are gone, and the area itself goes with its last
// folder.
#pragma once
#include <string>

// Creates every missing directory of a '/'-separated path (mode 0700); 0 for
// an empty path, else 1. Failures (the directory exists) are ignored.
int MakeDirectoryPath(const std::string& path);
// Removes a directory and everything below it. Symbolic links are removed as
// links, never followed, so nothing outside the tree is touched. True when
// the tree is gone.
bool RemoveTree(const std::string& path);

// The program's folder in the user's cache: $XDG_CACHE_HOME/turnsight,
// ~/.cache/turnsight or /tmp/turnsight-UID, the first that is this user's own
// (created, mode 0700); empty when none can be had.
std::string UserCacheDir();

// The work area to use for wanted: wanted itself (created if missing, mode
// 0700) when it is a real directory of this user's own that can be written;
// otherwise "$ts_temp" in UserCacheDir(), else a fresh folder under the
// temporary directory. Empty only when no folder at all can be had.
std::string UsableWorkArea(const std::string& wanted);
// UsableWorkArea of "$ts_temp" beside the executable.
std::string DefaultWorkArea();
// A work area of this user's own in the temporary directory ($TMPDIR, else
// /tmp), for programs that keep apart from the viewer's: "name-UID" there
// (created if missing, mode 0700) when it is a real directory of this user's
// own, otherwise a fresh folder "name-XXXXXX". Empty when none can be had.
std::string TempWorkArea(const std::string& name);

// One process's own folder inside a work area, locked while it exists. Its
// name is a prefix and six random characters: "view-" for the viewer's; the
// cleanups of one prefix never touch the folders of another.
class WorkFolder {
 public:
  static constexpr const char* kViewPrefix = "view-";

  WorkFolder() = default;
  ~WorkFolder() { Remove(); }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  // Removes the folders that processes which are gone left in area, then
  // makes and locks a new folder of this process's own. False when area
  // cannot hold one.
  bool Create(const std::string& area, const std::string& prefix = kViewPrefix);
  // Removes the folder with everything in it, the folders of processes that
  // are gone, and the area when no live process's folder is left in it.
  void Remove();
  const std::string& Path() const { return m_strPath; }

  // Removes every folder in area whose owner is gone; returns how many.
  static int RemoveAbandoned(const std::string& area, const std::string& prefix = kViewPrefix);

 private:
  int m_fd = -1;  // the folder, open and locked
  std::string m_strPath;
  std::string m_strArea;
  std::string m_strPrefix;
};
