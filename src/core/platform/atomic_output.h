// An output file written under a private name in its destination's folder
// and put in place whole: a reader of the destination sees the old file or
// the new one, never part of one, and a failure or cancel leaves the
// destination as it was. Only the private file this object created is ever
// removed, and only an absent name or a regular file is ever replaced.
//
//   AtomicOutput out;
//   if (!out.Open("/data/a.lum")) ...        // out.Problem() tells why
//   write(out.Fd(), ...);                     // or std::fwrite(.., out.Stream())
//   bool ok = out.Commit();                   // fsync, rename over the name
#pragma once
#include <sys/types.h>

#include <cstdio>
#include <string>

class AtomicOutput {
 public:
  enum class Problem {
    None,
    // The destination is a folder, a device, a link or anything but a
    // regular file: it is never replaced.
    NotAFile,
    // The destination is a file the user may not write.
    ReadOnly,
    // The private file could not be made in the destination's folder.
    CannotCreate,
    // Writing, syncing or renaming failed.
    WriteFailed,
  };

  AtomicOutput() = default;
  // An output neither committed nor kept is abandoned.
  ~AtomicOutput();
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  // Makes the private file (O_CREAT|O_EXCL|O_NOFOLLOW) beside dest with the
  // mode 0666, or 0777 for an executable, under the umask. False, with
  // Problem() set, when dest may not be replaced or nothing could be made.
  bool Open(const std::string& dest, bool executable = false);
  bool IsOpen() const { return m_fd >= 0; }
  int Fd() const { return m_fd; }
  // A buffered stream on the file, made on first use and owned by this
  // object; null when it cannot be made.
  std::FILE* Stream();
  const std::string& Destination() const { return m_strDest; }
  const std::string& TempPath() const { return m_strTemp; }

  // Cuts the private file back to length bytes (the end of its last whole
  // piece) before it is kept.
  bool Truncate(uint64_t length);
  // Flushes and syncs the file and renames it over the destination, which
  // must still be absent or a regular file. False when any of that failed;
  // the private file is then removed.
  bool Commit();
  // Closes and removes the private file; the destination is untouched.
  void Abandon();
  Problem GetProblem() const { return m_problem; }
  // The system's error number of the last failure: the private file could
  // not be made (Open), or the flush, sync or rename of Commit failed
  // (ENOSPC for a full disk). 0 when none is known.
  int Error() const { return m_nError; }

 private:
  bool CloseFile();

  std::string m_strDest;
  std::string m_strTemp;
  int m_fd = -1;
  std::FILE* m_fp = nullptr;
  Problem m_problem = Problem::None;
  int m_nError = 0;
};

// True for the error numbers of a disk that has no room left: ENOSPC, and
// EDQUOT for a user's quota.
bool IsDiskFullError(int error);

// Whether a name may be replaced by an output: absent, or a regular file
// (not a link) that the user may write. Problem::None when it may.
AtomicOutput::Problem CheckReplaceable(const std::string& dest);
