// The work file: a read/write file with 64-bit positioning.
#pragma once
#include <cstdint>
#include <string>

class CWorkFile {
 public:
  static constexpr int kBegin = 0;
  static constexpr int kCurrent = 1;
  static constexpr int kEnd = 2;

  CWorkFile() = default;
  ~CWorkFile();
  CWorkFile(const CWorkFile&) = delete;
  CWorkFile& operator=(const CWorkFile&) = delete;

  // Creates the file (a leftover of that name is removed first, a link never
  // followed), keeps it open for reading and writing and removes its name at
  // once: its space goes with the descriptor, even when the process is killed.
  bool Create(const std::string& path);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }
  const std::string& Path() const { return m_strPath; }

  // Only origin kBegin with a non-negative offset is supported; anything else
  // shows "サポートされていません". A refused move shows "シークエラー".
  // Always returns 0; the position stays where it was on failure.
  int Seek64(int64_t offset, int origin);
  // Ends the file at len bytes; shows "シークエラー" when that fails.
  bool SetLength(uint64_t len);
  uint64_t Position() const { return m_nPos; }
  uint64_t Length() const;

  // Read and write at the current position; return the bytes moved.
  uint32_t Read(void* dst, uint32_t len);
  uint32_t Write(const void* src, uint32_t len);
  // Writes at pos without moving the position; several threads may write
  // ranges that do not overlap at once. Returns the bytes written.
  uint32_t WriteAt(uint64_t pos, const void* src, uint32_t len) const;

 private:
  int m_fd = -1;
  uint64_t m_nPos = 0;
  std::string m_strPath;
};
