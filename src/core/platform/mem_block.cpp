/*
 * Estimates the memory the process may use: MemAvailable, capped by its control groups' limits.
 * Three quarters of that is the budget, which an environment variable can only lower. CMemBlock
 * holds one block, preferably a mapped memory file, used through a cursor. m_nFilled marks how far
 * the block has been written, and bytes past it go through the file rather than the mapping.
 */
#include "core/platform/mem_block.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "core/platform/positioned_io.h"

namespace {
// The first number in a file; false when it holds none (or "max").
bool ReadNumber(const std::string& path, uint64_t& value) {
  std::ifstream in(path);
  std::string text;
  // Only plain digits count, so a file holding "max" returns false and leaves that level out of
  // the minimum.
  if (!(in >> text) || text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  value = std::strtoull(text.c_str(), nullptr, 10);
  return true;
}

// The room under the limits of dir and of every folder above it up to root.
uint64_t RoomUpFrom(const std::string& root, std::string dir, const char* limitName,
                    const char* usageName) {
  uint64_t room = UINT64_MAX;
  while (true) {
    uint64_t limit = 0, usage = 0;
    if (ReadNumber(dir + "/" + limitName, limit) && ReadNumber(dir + "/" + usageName, usage))
      room = std::min(room, limit > usage ? limit - usage : 0);
    if (dir.size() <= root.size()) break;
    // Removes one folder at a time, for example /sys/fs/cgroup/a/b, then /sys/fs/cgroup/a, then
    // the root, where the loop stops.
    dir = dir.substr(0, dir.rfind('/'));
  }
  return room;
}
}  // namespace

uint64_t CgroupMemoryRoom(const std::string& cgroupRoot, const std::string& selfCgroup) {
  uint64_t room = UINT64_MAX;
  size_t pos = 0;
  while (pos < selfCgroup.size()) {
    size_t end = selfCgroup.find('\n', pos);
    if (end == std::string::npos) end = selfCgroup.size();
    const std::string line = selfCgroup.substr(pos, end - pos);
    pos = end + 1;
    // "ID:CONTROLLERS:PATH"; version 2 has ID 0 and no controllers.
    const size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    // A path containing .. is skipped, so the walk cannot start above the cgroup root.
    if (path.find("..") != std::string::npos) continue;
    while (!path.empty() && path.back() == '/') path.pop_back();
    // With trailing slashes gone, the line "0::/" gives an empty path, so the walk starts and ends
    // at the root itself.
    if (controllers.empty()) {
      room =
          std::min(room, RoomUpFrom(cgroupRoot, cgroupRoot + path, "memory.max", "memory.current"));
    } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
      // A version 1 line lists its controllers, as in "4:cpu,memory:/app". The added commas keep a
      // longer name from matching, and these groups live under the memory folder.
      const std::string root = cgroupRoot + "/memory";
      room = std::min(
          room, RoomUpFrom(root, root + path, "memory.limit_in_bytes", "memory.usage_in_bytes"));
    }
  }
  return room;
}

uint64_t AvailableMemory() {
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
  // MemAvailable is given in kB. When the line is missing, available stays 0, and so does the
  // result.
  uint64_t available = availableKb * 1024;
  std::ifstream self("/proc/self/cgroup");
  const std::string groups((std::istreambuf_iterator<char>(self)),
                           std::istreambuf_iterator<char>());
  return std::min(available, CgroupMemoryRoom("/sys/fs/cgroup", groups));
}

uint64_t MemoryBudget() {
  // Dividing first keeps the product from overflowing; for example, 8 GiB available gives a 6 GiB
  // budget.
  uint64_t budget = AvailableMemory() / 4 * 3;
  if (const char* env = std::getenv("TURNSIGHT_MEMORY_BUDGET"); env && *env) {
    char* end = nullptr;
    unsigned long long forced = std::strtoull(env, &end, 10);
    // The variable is used only when the whole of it parses as a number below the computed budget.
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
  if (size == 0 || size > uint64_t(SIZE_MAX)) return nullptr;
  const size_t bytes = static_cast<size_t>(size);
  void* p = MAP_FAILED;
  int fd = ::memfd_create("turnsight-frames", MFD_CLOEXEC);
  if (fd >= 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0)
    p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // If the memory file or its mapping fails, an anonymous private mapping is used instead, and
  // m_nFd = -1 marks that case.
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
  // len is compared with the room left, so position + len is never computed and cannot overflow.
  if (m_nPosition > m_nSize || len > m_nSize - m_nPosition) return 0;
  std::memcpy(dst, m_pBase + m_nPosition, len);
  m_nPosition += len;
  return len;
}

bool CMemBlock::WriteAt(uint64_t pos, const void* src, uint32_t len) const {
  if (!m_pBase || pos > m_nSize || len > m_nSize - pos) return false;
  // Without a memory file, the mapping is written directly. Either way, neither the cursor nor
  // m_nFilled moves.
  if (m_nFd < 0) {
    std::memcpy(m_pBase + pos, src, len);
    return true;
  }
  return ::WriteAt(m_nFd, src, len, pos) == len;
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
    if (::WriteAt(m_nFd, static_cast<const uint8_t*>(src) + mapped, rest, m_nPosition + mapped) !=
        rest)
      return false;  // no memory left for the pages
  }
  m_nPosition += len;
  m_nFilled = std::max(m_nFilled, m_nPosition);
  return true;
}
