/*
 * Writes an output to a hidden private file beside its destination. Commit closes and syncs that
 * file, checks the destination again and renames the file over it. Any failure, and Abandon (which
 * the destructor also runs), removes the private file.
 */
#include "core/platform/atomic_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {
// The folder part of a path ("." for a bare name) and the name part.
void SplitPath(const std::string& path, std::string& dir, std::string& name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    dir = ".";
    name = path;
  } else {
    dir = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

int MakeTemp(std::string& tmpl) {
  // mkostemp replaces the XXXXXX in tmpl itself, so afterwards tmpl holds the created file's name.
  return ::mkostemp(tmpl.data(), O_CLOEXEC | O_NOFOLLOW);
}
}  // namespace

AtomicOutput::Problem CheckReplaceable(const std::string& dest) {
  struct stat st {};
  // lstat, not stat, so a symbolic link is reported as NotAFile rather than followed. Any error
  // other than a missing name counts as CannotCreate.
  if (::lstat(dest.c_str(), &st) != 0)
    return errno == ENOENT ? AtomicOutput::Problem::None : AtomicOutput::Problem::CannotCreate;
  if (!S_ISREG(st.st_mode)) return AtomicOutput::Problem::NotAFile;
  // Truncating it would fail, so replacing it may not succeed either.
  if (::access(dest.c_str(), W_OK) != 0) return AtomicOutput::Problem::ReadOnly;
  return AtomicOutput::Problem::None;
}

AtomicOutput::~AtomicOutput() {
  Abandon();
}

bool AtomicOutput::Open(const std::string& dest, bool executable) {
  Abandon();
  m_nError = 0;
  m_strDest = dest;
  m_problem = dest.empty() ? Problem::CannotCreate : CheckReplaceable(dest);
  if (m_problem != Problem::None) return false;
  std::string dir, name;
  SplitPath(dest, dir, name);
  std::string tmpl = dir + "/." + name + ".XXXXXX";
  int fd = MakeTemp(tmpl);
  // A long name may not fit once the dot and suffix are added, so a short fixed name is tried in
  // the same folder, which keeps the rename within that folder.
  if (fd < 0 && errno == ENAMETOOLONG) {
    tmpl = dir + "/.turnsight-XXXXXX";
    fd = MakeTemp(tmpl);
  }
  if (fd < 0) {
    m_nError = errno;
    m_problem = Problem::CannotCreate;
    return false;
  }
  m_fd = fd;
  m_strTemp = tmpl;
  // The umask can only be read by setting it, so it is put back at once. fchmod then gives the
  // file the mode a plain create would, instead of mkostemp's 0600.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, (executable ? 0777 : 0666) & ~mask);
  return true;
}

std::FILE* AtomicOutput::Stream() {
  // Once made, the stream owns the descriptor, so closing goes through fclose and never also
  // through close.
  if (!m_fp && m_fd >= 0) m_fp = ::fdopen(m_fd, "wb");
  return m_fp;
}

bool AtomicOutput::Truncate(uint64_t length) {
  if (m_fd < 0) return false;
  // Buffered bytes are flushed first, or they would land past the cut later. The position then
  // moves to length, so writing goes on from there.
  if (m_fp && std::fflush(m_fp) != 0) return false;
  if (::ftruncate(m_fd, off_t(length)) != 0) return false;
  if (m_fp) return fseeko(m_fp, off_t(length), SEEK_SET) == 0;
  return ::lseek(m_fd, off_t(length), SEEK_SET) >= 0;
}

bool AtomicOutput::CloseFile() {
  // The first failure's error number is kept: a full disk may show only here.
  auto keep = [this](bool done) {
    if (!done && m_nError == 0) m_nError = errno;
    return done;
  };
  bool ok = true;
  if (m_fp) {
    ok = keep(std::fflush(m_fp) == 0);
    // Each call sits before && ok, so every step runs even after one has failed, and the file is
    // always closed.
    ok = keep(::fsync(m_fd) == 0) && ok;
    ok = keep(std::fclose(m_fp) == 0) && ok;
  } else if (m_fd >= 0) {
    ok = keep(::fsync(m_fd) == 0);
    ok = keep(::close(m_fd) == 0) && ok;
  }
  m_fp = nullptr;
  m_fd = -1;
  return ok;
}

bool AtomicOutput::Commit() {
  if (m_strTemp.empty()) return false;
  m_nError = 0;
  bool ok = CloseFile();
  if (!ok) {
    m_problem = Problem::WriteFailed;
  } else {
    // Something may have been put at the name while the file was written.
    m_problem = CheckReplaceable(m_strDest);
    ok = m_problem == Problem::None;
  }
  if (ok && std::rename(m_strTemp.c_str(), m_strDest.c_str()) != 0) {
    m_problem = Problem::WriteFailed;
    m_nError = errno;
    ok = false;
  }
  if (!ok) ::unlink(m_strTemp.c_str());
  m_strTemp.clear();
  return ok;
}

void AtomicOutput::Abandon() {
  if (m_fp)
    std::fclose(m_fp);
  else if (m_fd >= 0)
    ::close(m_fd);
  m_fp = nullptr;
  m_fd = -1;
  if (!m_strTemp.empty()) ::unlink(m_strTemp.c_str());
  m_strTemp.clear();
}

bool IsDiskFullError(int error) {
  return error == ENOSPC || error == EDQUOT;
}
