// An output made of several files in one folder (a web page and its
// pictures), written into a private staging folder inside that folder and put
// in place as one unit: every name is moved in, each old file of that name
// kept aside under a private name until the last one is in place, and on any
// failure the new files go back and the old ones return, so the folder is
// left as it was. While the object is open the output folder is locked
// (flock on the folder itself, so no file is left behind): a second writer
// of the same folder is refused rather than mixed in.
//
//   StagedFolder out;
//   if (!out.Open("/data/page")) ...       // out.GetProblem(): Busy, CannotCreate
//   write out.Staged("t25_0000.jpg"), out.Staged("index.html") (synced)
//   bool ok = out.Commit({"t25_0000.jpg", "index.html"});  // last name last
//
// Only absent names and regular files the user may write are replaced, as
// for AtomicOutput; the rules for a single file live in atomic_output.h.
#pragma once
#include <string>
#include <vector>

class StagedFolder {
 public:
  enum class Problem {
    None,
    // Another writer holds the folder's lock.
    Busy,
    // The staging folder could not be made in the folder.
    CannotCreate,
    // A name is taken by a folder, a device, a link or anything but a
    // regular file: it is left alone.
    NotAFile,
    // A name is a file the user may not write.
    ReadOnly,
    // Moving a file failed (errno is kept in Errno()).
    MoveFailed,
  };

  StagedFolder() = default;
  // An open folder neither committed nor abandoned is abandoned.
  ~StagedFolder();
  StagedFolder(const StagedFolder&) = delete;
  StagedFolder& operator=(const StagedFolder&) = delete;

  // Locks folder (which must exist) and makes the staging folder in it.
  // False, with GetProblem(), when another writer holds the lock or nothing
  // can be made there. On a file system without locks (some network file
  // systems refuse flock on a folder) the folder is used unlocked.
  bool Open(const std::string& folder);
  bool IsOpen() const { return !m_strStaging.empty(); }
  // Where the file of name is written before Commit.
  std::string Staged(const std::string& name) const { return m_strStaging + "/" + name; }

  // Puts the staged files of names in place, in order, and removes the
  // staging folder with the old files. False, with GetProblem() and
  // ProblemName() (the name in the output folder it is about), when a name
  // may not be replaced or a move failed: the folder is then as it was
  // before Commit and the staged files are removed.
  bool Commit(const std::vector<std::string>& names);
  // Removes the staging folder and releases the lock; the output folder is
  // untouched.
  void Abandon();

  Problem GetProblem() const { return m_problem; }
  const std::string& ProblemName() const { return m_strProblemName; }
  int Errno() const { return m_nErrno; }

 private:
  struct Move {
    std::string name;
    bool keptOld = false;  // the old file of the name is in the staging folder's "old"
    bool placed = false;   // the new file is in the output folder
  };
  bool Refuse(Problem problem, const std::string& name, int error);
  // Takes back the moves of a failed Commit, the last first; false when a
  // move back failed (the old files are then kept in the staging folder).
  bool Undo(const std::vector<Move>& moves);
  void Unlock();

  std::string m_strFolder;
  std::string m_strStaging;
  int m_fdLock = -1;  // the output folder, open and locked
  // A failed Undo left old files in the staging folder: it is not removed.
  bool m_bKeepStaging = false;
  Problem m_problem = Problem::None;
  std::string m_strProblemName;
  int m_nErrno = 0;
};
