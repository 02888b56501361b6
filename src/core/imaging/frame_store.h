// All frames of the open data in one memory block or, when memory is short,
// in the work file; frame i lies at i x frame size.
#pragma once
#include <cstdint>
#include <string>

#include "core/platform/mem_block.h"
#include "core/platform/work_file.h"

class FrameStore {
 public:
  // Where Prepare put the frames, or why it could not: the memory block was
  // refused and the work file could not be created, or the disk cannot hold
  // the frames either.
  enum class Placement { Memory, WorkFile, NoWorkFile, TooLarge };

  FrameStore() = default;
  FrameStore(const FrameStore&) = delete;
  FrameStore& operator=(const FrameStore&) = delete;

  // Opens (creating, truncating) the work file at path.
  bool OpenWorkFile(const std::string& path);
  CMemBlock& MemBlock() { return m_memBlock; }
  CWorkFile& WorkFile() { return m_workFile; }

  // Releases the memory block and puts capacity bytes where
  // ChooseFramePlacement says: the memory block, or the work file set to that
  // length (also when the memory block cannot be mapped). NoWorkFile or
  // TooLarge when neither can take them (the work file is then left empty).
  // Positions both stores at 0.
  Placement Prepare(uint64_t capacity);
  // Empties the store as a new document does: the work file is cut to 0.
  void Reset();

  bool IsInMemory() const { return m_memBlock.HasMemory(); }
  uint64_t Capacity() const { return m_nCapacity; }
  uint64_t Used() const { return m_nPosition; }

  // True when len more bytes fit the capacity at the running position.
  bool HasRoomFor(uint32_t len) const { return Fits(m_nPosition, len); }
  // Appends at the running position; refused (false, nothing written) when the
  // bytes would not fit the capacity.
  bool AppendFrameBytes(const void* src, uint32_t len);
  // Writes len bytes at pos inside the capacity without moving the running
  // position: threads that each make a frame write them at once, to ranges
  // that do not overlap. False when the range leaves the capacity or the
  // write failed (some bytes may have been written).
  bool WriteAt(uint64_t pos, const void* src, uint32_t len) const;
  // Moves the running position past len bytes that WriteAt has put there, as
  // AppendFrameBytes would have; false (nothing moved) when they do not fit.
  bool AppendWritten(uint32_t len);
  // Frame i at i x frameSize; false when it lies outside the capacity.
  bool ReadFrame(uint32_t index, uint32_t frameSize, void* dst);
  bool WriteFrame(uint32_t index, uint32_t frameSize, const void* src);
  // Direct pointer to frame i when the store is in memory, else null.
  const uint8_t* FramePointer(uint32_t index, uint32_t frameSize) const;

  // Free bytes of the work file's disk plus what the work file holds (what
  // TooLarge found short), and the size of that disk.
  uint64_t WorkFileRoom() const;
  uint64_t WorkFileDiskBytes() const;

 private:
  bool Fits(uint64_t pos, uint64_t len) const {
    return pos <= m_nCapacity && len <= m_nCapacity - pos;
  }

  CMemBlock m_memBlock;
  CWorkFile m_workFile;
  uint64_t m_nCapacity = 0;
  uint64_t m_nPosition = 0;
};

// What decides where the frames go.
struct PlacementFacts {
  uint64_t capacity = 0;      // bytes of all frames
  uint64_t memoryBudget = 0;  // MemoryBudget() (platform/mem_block.h)
  bool workFileOpen = false;
  uint64_t workFileRoom = 0;  // free bytes of the work file's disk plus its length
};
// The one rule for where the frames of a data set go: in memory when they fit
// the memory budget (an empty store takes no memory), else in the work file when it is open and its
// disk can hold them, else nowhere (NoWorkFile, TooLarge).
FrameStore::Placement ChooseFramePlacement(const PlacementFacts& facts);

// Free bytes on the file system that holds path (0 when unknown).
uint64_t FreeDiskBytes(const std::string& path);
// The size of the file system that holds path (0 when unknown).
uint64_t DiskBytes(const std::string& path);
