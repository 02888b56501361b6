/*
 * Replaces files in a folder in one step. New files are written into a hidden staging folder made
 * inside it. Commit moves each named file into place after setting the old file of that name aside
 * in the staging folder's .old folder. An exclusive flock on the folder, held from Open until
 * Commit or Abandon, keeps two stagings of the same folder apart. If any move fails, Undo puts
 * back what was moved, and the staging folder is kept when even that fails, so no file is lost.
 */
#include "core/platform/staged_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/platform/atomic_output.h"
#include "core/platform/work_area.h"

namespace {
// The folder in the staging folder where the old files wait.
constexpr const char* kOldFolder = "/.old";
}  // namespace

StagedFolder::~StagedFolder() {
  Abandon();
}

bool StagedFolder::Open(const std::string& folder) {
  Abandon();
  m_problem = Problem::None;
  m_strProblemName.clear();
  m_nErrno = 0;
  m_bKeepStaging = false;
  m_strFolder = folder;
  m_fdLock = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (m_fdLock < 0) return Refuse(Problem::CannotCreate, folder, errno);
  // Only EWOULDBLOCK, meaning another holder has the lock, refuses; any other flock failure goes
  // on without the lock.
  if (::flock(m_fdLock, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    Unlock();
    return Refuse(Problem::Busy, folder, EWOULDBLOCK);
  }
  // mkdtemp replaces the six X's with a unique suffix, so two stagings in one folder never share a
  // name.
  std::string tmpl = folder + "/.web-XXXXXX";
  if (!::mkdtemp(tmpl.data())) {
    const int error = errno;
    Unlock();
    return Refuse(Problem::CannotCreate, folder, error);
  }
  m_strStaging = tmpl;
  return true;
}

bool StagedFolder::Refuse(Problem problem, const std::string& name, int error) {
  m_problem = problem;
  m_strProblemName = name;
  m_nErrno = error;
  return false;
}

void StagedFolder::Unlock() {
  if (m_fdLock >= 0) ::close(m_fdLock);  // closing releases the lock
  m_fdLock = -1;
}

bool StagedFolder::Commit(const std::vector<std::string>& names) {
  if (!IsOpen()) return false;
  const std::string old = m_strStaging + kOldFolder;
  // The folder for old files lies inside the staging folder, which lies inside the target folder,
  // so every rename stays on one file system.
  bool ok = ::mkdir(old.c_str(), 0700) == 0;
  if (!ok) Refuse(Problem::MoveFailed, m_strFolder, errno);
  std::vector<Move> moves;
  for (size_t i = 0; ok && i < names.size(); ++i) {
    const std::string& name = names[i];
    const std::string placed = m_strFolder + "/" + name;
    const std::string kept = old + "/" + name;
    // Refused before anything of this name moves.
    if (const AtomicOutput::Problem p = CheckReplaceable(placed);
        p != AtomicOutput::Problem::None) {
      ok = Refuse(p == AtomicOutput::Problem::NotAFile ? Problem::NotAFile : Problem::ReadOnly,
                  placed, 0);
      break;
    }
    // Recorded before any rename so Undo knows every name it touched; the two flags say which of
    // the two moves succeeded.
    moves.push_back({name, false, false});
    if (std::rename(placed.c_str(), kept.c_str()) == 0) {
      moves.back().keptOld = true;
      // Something may have been put at the name since it was checked: what
      // was moved aside goes back unless it is a file that may be replaced.
      const AtomicOutput::Problem p = CheckReplaceable(kept);
      if (p != AtomicOutput::Problem::None) {
        ok = Refuse(p == AtomicOutput::Problem::NotAFile ? Problem::NotAFile : Problem::ReadOnly,
                    placed, 0);
        break;
      }
    } else if (errno != ENOENT) {
      ok = Refuse(Problem::MoveFailed, placed, errno);
      break;
    }
    if (std::rename(Staged(name).c_str(), placed.c_str()) != 0) {
      ok = Refuse(Problem::MoveFailed, placed, errno);
      break;
    }
    moves.back().placed = true;
  }
  if (!ok) {
    // If Undo could not put everything back, files remain in the staging folder, so Abandon is
    // told to leave it in place.
    m_bKeepStaging = !Undo(moves);
    Abandon();
    return false;
  }
  // Old files are deleted only once every new file is in place.
  RemoveTree(m_strStaging);
  m_strStaging.clear();
  Unlock();
  return true;
}

bool StagedFolder::Undo(const std::vector<Move>& moves) {
  bool ok = true;
  // Goes in reverse order; for each name the new file returns to staging before the old one
  // returns to its name.
  for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
    const std::string placed = m_strFolder + "/" + it->name;
    if (it->placed && std::rename(placed.c_str(), Staged(it->name).c_str()) != 0) {
      ok = false;
      continue;  // the old file stays aside rather than replace the new one
    }
    const std::string kept = m_strStaging + kOldFolder + "/" + it->name;
    if (it->keptOld && std::rename(kept.c_str(), placed.c_str()) != 0) ok = false;
  }
  return ok;
}

void StagedFolder::Abandon() {
  // Deletes the staging folder with any new files still in it, unless a failed Undo left files
  // there that must be kept.
  if (!m_strStaging.empty() && !m_bKeepStaging) RemoveTree(m_strStaging);
  m_strStaging.clear();
  Unlock();
}
