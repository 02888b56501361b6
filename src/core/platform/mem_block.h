// One contiguous block of memory for all frames. Linux overcommits, so whether
// the frames go here is decided beforehand by a budget (MemoryBudget, used by
// ChooseFramePlacement in imaging/frame_store.h), not by an allocation failing.
//
// The bytes live in an anonymous memory file, mapped once. Writes that reach
// fresh pages go through the file: the kernel fills them without clearing
// them first and without a page fault per page, which is where filling fresh
// anonymous memory spent most of its time. Everything else (reads, rewriting
// filled pages) copies through the mapping, which costs less per page than
// the file once the pages are there. Where no memory file can be made, the
// block is ordinary anonymous memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The memory available to this process: what the system reports available,
// or the room left under the memory limit of its control group when that is
// lower.
uint64_t AvailableMemory();
// Bytes the block may take: three quarters of AvailableMemory, lowered by
// TURNSIGHT_MEMORY_BUDGET (bytes) when that is set.
uint64_t MemoryBudget();
// The room left under the memory limits of the control group a process is
// in, and of every group above it: cgroupRoot is where the control groups are
// mounted ("/sys/fs/cgroup"), selfCgroup the text of /proc/self/cgroup.
// Version 2 (memory.max, memory.current) and version 1 (memory/...
// memory.limit_in_bytes, memory.usage_in_bytes) are read. UINT64_MAX when no
// limit is set.
uint64_t CgroupMemoryRoom(const std::string& cgroupRoot, const std::string& selfCgroup);

class CMemBlock {
 public:
  CMemBlock() = default;
  ~CMemBlock();
  CMemBlock(const CMemBlock&) = delete;
  CMemBlock& operator=(const CMemBlock&) = delete;

  // Maps size bytes in one piece; null (and position 0) when the system
  // refuses. It does not look at the budget.
  void* Allocate(uint64_t size);
  void Release();
  bool HasMemory() const { return m_pBase != nullptr; }
  uint64_t Size() const { return m_nSize; }
  uint64_t Position() const { return m_nPosition; }
  // The whole block, readable and writable in place.
  uint8_t* Base() const { return m_pBase; }

  uint64_t SeekTo(uint64_t pos);
  // Copies len bytes out when memory is held and the range lies inside the
  // block; returns len without touching dst when no memory is held, and 0
  // when the range would leave the block.
  uint32_t Read(void* dst, uint32_t len);
  // Copies len bytes in; false (nothing written) when the range would leave
  // the block or no memory is held, or when the system has no page left for
  // them (some bytes may then have been written).
  bool Write(const void* src, uint32_t len);
  // Copies len bytes in at pos without moving the position, as Write does
  // for fresh pages; several threads may write ranges that do not overlap at
  // once. The pages it fills are not counted as filled until NoteFilled.
  bool WriteAt(uint64_t pos, const void* src, uint32_t len) const;
  // Bytes [0, end) have their pages (written by WriteAt).
  void NoteFilled(uint64_t end) {
    if (end > m_nFilled) m_nFilled = end;
  }

 private:
  uint8_t* m_pBase = nullptr;
  int m_nFd = -1;          // the memory file, or -1 for anonymous memory
  uint64_t m_nFilled = 0;  // bytes [0, m_nFilled) have their pages
  uint64_t m_nSize = 0;
  uint64_t m_nPosition = 0;
};
