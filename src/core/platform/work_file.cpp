/*
 * Keeps a scratch file that has no name on disk and lives only as long as its descriptor. Create
 * clears any leftover name, opens the path exclusively, then unlinks it at once. Read and Write
 * use the position m_nPos, which Seek64 and SetLength set. WriteAt uses its own offset and leaves
 * m_nPos alone. Every call checks m_fd first and returns 0 or false when no file is open.
 */
#include "core/platform/work_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "core/platform/message_hook.h"
#include "core/platform/messages.h"
#include "core/platform/positioned_io.h"

namespace {
void SeekError() {
  ShowMessage(Text(MessageId::SeekError), "Error", MessageIcon::Error);
}
}  // namespace

CWorkFile::~CWorkFile() {
  Close();
}

bool CWorkFile::Create(const std::string& path) {
  Close();
  ::unlink(path.c_str());
  // O_EXCL with O_NOFOLLOW makes the open fail rather than reuse a file or link that appeared at
  // the path after the first unlink, so false means the path could not be taken fresh.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  ::unlink(path.c_str());
  m_fd = fd;
  m_nPos = 0;
  m_strPath = path;
  return true;
}

void CWorkFile::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_nPos = 0;
}

int CWorkFile::Seek64(int64_t offset, int origin) {
  if (origin != kBegin || offset < 0) {
    ShowMessage(Text(MessageId::NotSupported), "Error", MessageIcon::Error);
    return 0;
  }
  if (m_fd < 0) {
    SeekError();
    return 0;
  }
  // Only the stored position moves here; the descriptor's own offset is never used, as every
  // transfer passes an explicit position.
  m_nPos = static_cast<uint64_t>(offset);
  return 0;
}

bool CWorkFile::SetLength(uint64_t len) {
  if (m_fd < 0 || len > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) ||
      ::ftruncate(m_fd, static_cast<off_t>(len)) != 0) {
    SeekError();
    return false;
  }
  m_nPos = len;
  return true;
}

uint64_t CWorkFile::Length() const {
  struct stat st {};
  if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

uint32_t CWorkFile::Read(void* dst, uint32_t len) {
  if (m_fd < 0) return 0;
  const auto done = static_cast<uint32_t>(ReadAt(m_fd, dst, len, m_nPos));
  m_nPos += done;
  return done;
}

uint32_t CWorkFile::WriteAt(uint64_t pos, const void* src, uint32_t len) const {
  if (m_fd < 0) return 0;
  return static_cast<uint32_t>(::WriteAt(m_fd, src, len, pos));
}

uint32_t CWorkFile::Write(const void* src, uint32_t len) {
  if (m_fd < 0) return 0;
  const auto done = static_cast<uint32_t>(::WriteAt(m_fd, src, len, m_nPos));
  m_nPos += done;
  return done;
}
