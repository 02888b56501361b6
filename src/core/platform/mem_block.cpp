#include "platform/mem_block.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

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
  if (size == 0 || size > MemoryBudget()) return nullptr;
  void* p = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  // Large pages where the system offers them: filling fresh memory 4 KiB at a
  // time costs more page faults than the decode that fills it. Without them
  // the block works the same with ordinary pages.
#ifdef MADV_HUGEPAGE
  ::madvise(p, static_cast<size_t>(size), MADV_HUGEPAGE);
#endif
  m_pBase = static_cast<uint8_t*>(p);
  return m_pBase;
}

void CMemBlock::Release() {
  if (m_pBase) ::munmap(m_pBase, static_cast<size_t>(m_nSize));
  m_pBase = nullptr;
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
  std::memcpy(m_pBase + m_nPosition, src, len);
  m_nPosition += len;
  return true;
}
