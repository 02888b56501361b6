/*
 * Keeps the bytes of all frames in one region of fixed capacity, either a memory block or the work
 * file, and reads or writes them by byte offset. Prepare picks the place through
 * ChooseFramePlacement from the capacity, the memory budget and the room on the work file's disk,
 * then sizes that store. Prepare must run before frames go in, because every access is checked
 * against m_nCapacity by Fits. Appends move the running position m_nPosition; WriteAt leaves it
 * alone and AppendWritten moves it afterwards. Each access goes to the memory block when it holds
 * memory, else to the work file.
 */
#include "core/imaging/frame_store.h"

#include <sys/statvfs.h>

uint64_t FreeDiskBytes(const std::string& path) {
  struct statvfs vfs {};
  if (::statvfs(path.c_str(), &vfs) != 0) return 0;
  // f_bavail counts the blocks free to unprivileged users, in units of f_frsize; widening to 64
  // bits first keeps the product from wrapping on large disks.
  return uint64_t{vfs.f_bavail} * vfs.f_frsize;
}

uint64_t DiskBytes(const std::string& path) {
  struct statvfs vfs {};
  if (::statvfs(path.c_str(), &vfs) != 0) return 0;
  return uint64_t{vfs.f_blocks} * vfs.f_frsize;
}

bool FrameStore::OpenWorkFile(const std::string& path) {
  return m_workFile.Create(path);
}

FrameStore::Placement ChooseFramePlacement(const PlacementFacts& facts) {
  // A capacity of 0 never goes to memory. Example: 300 MB against a 512 MB budget is Memory;
  // against a 200 MB budget with the work file open, 1 GB of room gives WorkFile and 250 MB gives
  // TooLarge.
  if (facts.capacity != 0 && facts.capacity <= facts.memoryBudget)
    return FrameStore::Placement::Memory;
  if (!facts.workFileOpen) return FrameStore::Placement::NoWorkFile;
  if (facts.workFileRoom < facts.capacity) return FrameStore::Placement::TooLarge;
  return FrameStore::Placement::WorkFile;
}

namespace {
// The work file has no name left: its disk is that of its folder.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  // The slash is kept, so "/tmp/x" gives "/tmp/" and "/x" gives "/"; a bare name falls back to the
  // current folder.
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}
}  // namespace

uint64_t FrameStore::WorkFileRoom() const {
  // The file's own length counts as room, since setting it to the capacity can take over the bytes
  // it already holds.
  return FreeDiskBytes(FolderOf(m_workFile.Path())) + m_workFile.Length();
}

uint64_t FrameStore::WorkFileDiskBytes() const {
  return DiskBytes(FolderOf(m_workFile.Path()));
}

FrameStore::Placement FrameStore::Prepare(uint64_t capacity) {
  // Cleared first so that any refusal below leaves capacity 0, and Fits then refuses every access
  // of one or more bytes.
  m_memBlock.Release();
  m_nPosition = 0;
  m_nCapacity = 0;
  PlacementFacts facts;
  facts.capacity = capacity;
  facts.memoryBudget = MemoryBudget();
  facts.workFileOpen = m_workFile.IsOpen();
  facts.workFileRoom = facts.workFileOpen ? WorkFileRoom() : 0;
  Placement placement = ChooseFramePlacement(facts);
  // With the budget forced to 0 the second choice can only be WorkFile, NoWorkFile or TooLarge.
  if (placement == Placement::Memory && !m_memBlock.Allocate(capacity)) {
    // The budget allowed it but the system would not map it: as over budget.
    facts.memoryBudget = 0;
    placement = ChooseFramePlacement(facts);
  }
  if (placement == Placement::NoWorkFile) return placement;
  if (placement == Placement::TooLarge ||
      (placement == Placement::WorkFile && !m_workFile.SetLength(capacity))) {
    // Both TooLarge and a failed SetLength cut the file to 0, so no earlier length stays on disk.
    m_workFile.SetLength(0);
    return Placement::TooLarge;
  }
  m_nCapacity = capacity;
  m_memBlock.SeekTo(0);
  if (m_workFile.IsOpen()) m_workFile.Seek64(0, CWorkFile::kBegin);
  return placement;
}

void FrameStore::Reset() {
  if (m_workFile.IsOpen()) {
    m_workFile.SetLength(0);
    m_workFile.Seek64(0, CWorkFile::kBegin);
  }
  m_nPosition = 0;
  // A memory block still holds its memory and keeps its capacity; the work file was just cut, so
  // its capacity goes.
  if (!m_memBlock.HasMemory()) m_nCapacity = 0;
}

bool FrameStore::AppendFrameBytes(const void* src, uint32_t len) {
  if (!Fits(m_nPosition, len)) return false;
  bool ok;
  if (IsInMemory()) {
    // Seeking each time is needed because ReadFrame and WriteFrame move the same block or file
    // position.
    m_memBlock.SeekTo(m_nPosition);
    ok = m_memBlock.Write(src, len);
  } else {
    m_workFile.Seek64(static_cast<int64_t>(m_nPosition), CWorkFile::kBegin);
    ok = m_workFile.Write(src, len) == len;
  }
  if (ok) m_nPosition += len;
  return ok;
}

bool FrameStore::WriteAt(uint64_t pos, const void* src, uint32_t len) const {
  if (!Fits(pos, len)) return false;
  if (IsInMemory()) return m_memBlock.WriteAt(pos, src, len);
  return m_workFile.WriteAt(pos, src, len) == len;
}

bool FrameStore::AppendWritten(uint32_t len) {
  if (!Fits(m_nPosition, len)) return false;
  m_nPosition += len;
  if (IsInMemory()) m_memBlock.NoteFilled(m_nPosition);
  return true;
}

bool FrameStore::ReadFrame(uint32_t index, uint32_t frameSize, void* dst) {
  // Widened before multiplying: index 5 at 1,000,000 bytes gives pos 5,000,000, and with a
  // capacity of 5,500,000 Fits refuses because only 500,000 bytes remain.
  uint64_t pos = uint64_t{index} * frameSize;
  if (frameSize == 0 || !Fits(pos, frameSize)) return false;
  if (IsInMemory()) {
    m_memBlock.SeekTo(pos);
    return m_memBlock.Read(dst, frameSize) == frameSize;
  }
  m_workFile.Seek64(static_cast<int64_t>(pos), CWorkFile::kBegin);
  return m_workFile.Read(dst, frameSize) == frameSize;
}

bool FrameStore::WriteFrame(uint32_t index, uint32_t frameSize, const void* src) {
  uint64_t pos = uint64_t{index} * frameSize;
  if (frameSize == 0 || !Fits(pos, frameSize)) return false;
  if (IsInMemory()) {
    m_memBlock.SeekTo(pos);
    return m_memBlock.Write(src, frameSize);
  }
  m_workFile.Seek64(static_cast<int64_t>(pos), CWorkFile::kBegin);
  return m_workFile.Write(src, frameSize) == frameSize;
}

const uint8_t* FrameStore::FramePointer(uint32_t index, uint32_t frameSize) const {
  uint64_t pos = uint64_t{index} * frameSize;
  // The work file gives no pointer; its frames must be read through ReadFrame.
  if (!IsInMemory() || frameSize == 0 || !Fits(pos, frameSize)) return nullptr;
  return m_memBlock.Base() + pos;
}
