#include "platform/mem_block.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/positioned_io.h"

uint64_t MemoryBudget() {
  uint64_t availableKb = 0;
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  uint64_t value = 0;
  std::string unit;
  while (meminfo >> key >> value) {
    std::getline(meminfo, unit);
    if (key == "MemAvailable:") {
      availableKb = value;
      break;
    }
  }
  uint64_t budget = availableKb / 4 * 3 * 1024;
  if (const char* env = std::getenv("TURNSIGHT_MEMORY_BUDGET"); env && *env) {
    char* end = nullptr;
    unsigned long long forced = std::strtoull(env, &end, 10);
    if (end && *end == '\0' && forced < budget) budget = forced;
  }
  return budget;
}

CMemBlock::~CMemBlock() {
  Release();
}

void* CMemBlock::Allocate(uint64_t size) {
  Release();
  m_nSize = size;
  m_nPosition = 0;
  if (size == 0 || size > MemoryBudget() || size > uint64_t(SIZE_MAX)) return nullptr;
  const size_t bytes = static_cast<size_t>(size);
  void* p = MAP_FAILED;
  int fd = ::memfd_create("turnsight-frames", MFD_CLOEXEC);
  if (fd >= 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0)
    p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED && fd >= 0) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
    // Large pages where the system offers them: fewer faults while filling.
    ::madvise(p, bytes, MADV_HUGEPAGE);
#endif
  }
  m_nFd = fd;
  m_pBase = static_cast<uint8_t*>(p);
  return m_pBase;
}

void CMemBlock::Release() {
  if (m_pBase) ::munmap(m_pBase, static_cast<size_t>(m_nSize));
  if (m_nFd >= 0) ::close(m_nFd);
  m_pBase = nullptr;
  m_nFd = -1;
  m_nFilled = 0;
  m_nSize = 0;
  m_nPosition = 0;
}

uint64_t CMemBlock::SeekTo(uint64_t pos) {
  m_nPosition = pos;
  return m_nPosition;
}

uint32_t CMemBlock::Read(void* dst, uint32_t len) {
  if (!m_pBase) return len;
  if (m_nPosition > m_nSize || len > m_nSize - m_nPosition) return 0;
  std::memcpy(dst, m_pBase + m_nPosition, len);
  m_nPosition += len;
  return len;
}

bool CMemBlock::Write(const void* src, uint32_t len) {
  if (!m_pBase) return false;
  if (m_nPosition > m_nSize || len > m_nSize - m_nPosition) return false;
  // Bytes whose pages were filled before are copied through the mapping;
  // fresh pages are filled through the memory file.
  uint64_t mapped = len;
  if (m_nFd >= 0)
    mapped = m_nFilled > m_nPosition ? std::min<uint64_t>(m_nFilled - m_nPosition, len) : 0;
  std::memcpy(m_pBase + m_nPosition, src, mapped);
  if (mapped < len) {
    const uint64_t rest = len - mapped;
    if (WriteAt(m_nFd, static_cast<const uint8_t*>(src) + mapped, rest, m_nPosition + mapped) !=
        rest)
      return false;  // no memory left for the pages
  }
  m_nPosition += len;
  m_nFilled = std::max(m_nFilled, m_nPosition);
  return true;
}
