/*
 * Builds a self-extracting bundle by copying the stub, the marker and the data file, in that
 * order, into a private output that m_out puts under the destination's name only when it commits.
 * Start opens and checks the inputs, totals their lengths and records any problem in m_failure.
 * The first Step reports that problem, and later steps copy one read of at most kStepBytes each,
 * written in pieces of kWriteBytes. The last stage checks that every byte was read, adds the
 * executable bits and commits. Progress is shown as byte counts, scaled down so they fit a signed
 * 32-bit bar.
 */
#include "core/datafile/self_extract_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <utility>

#include "core/datafile/self_extract_job_internal.h"
#include "core/platform/process.h"
#include "core/platform/startup.h"

namespace {
// Called with each piece's size just before that piece is written; it stays empty unless
// SetSelfExtractWriteObserver has set it.
std::function<void(size_t)> g_writeObserver;

// Opens a regular file for reading; -1 for anything else.
int OpenRegular(const std::string& path, uint64_t& size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  // Checks the open descriptor, so the check and the later reads concern the same file;
  // directories and devices give -1.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  size = uint64_t(st.st_size);
  return fd;
}

// Same device and inode means the same file, even when it is reached through another path or a
// hard link.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Leaves -1 behind, so a later CloseAll, for example from the destructor after Fail, closes
// nothing twice.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}
}  // namespace

void SetSelfExtractWriteObserver(std::function<void(size_t)> observer) {
  g_writeObserver = std::move(observer);
}

std::string StubPathBesideProgram() {
  return DirectoryOf(ExecutablePath()) + kStubFileName;
}

SelfExtractJob::SelfExtractJob(std::string source, std::string dest, std::string stub)
    : m_strSource(std::move(source)), m_strDest(std::move(dest)), m_strStub(std::move(stub)) {}

SelfExtractJob::~SelfExtractJob() {
  CloseAll();
}

void SelfExtractJob::CloseAll() {
  CloseFd(m_fdSource);
  CloseFd(m_fdStub);
  // The destination descriptor came from m_out.Fd(), so it is only forgotten here; m_out is
  // abandoned right after.
  m_fdDest = -1;
  m_out.Abandon();
}

// Always returns true and resets every counter and flag, so the job can be started again; a
// failure stays in m_failure until the first Step reports it.
bool SelfExtractJob::Start() {
  CloseAll();
  m_nStage = 0;
  m_nCopied = 0;
  m_nTotal = 0;
  m_failure = Failure::None;
  m_bStubEnded = m_bMarkerEnded = m_bSourceEnded = false;
  m_bFinished = m_bCancelled = false;

  uint64_t sourceSize = 0;
  uint64_t stubSize = 0;
  m_fdSource = OpenRegular(m_strSource, sourceSize);
  // Only inputs that opened are counted, and the marker always is: a 200,000-byte stub and a
  // 5,000,000-byte data file give 5,200,000 plus kMarkerLength.
  if (m_fdSource >= 0) m_nTotal += sourceSize;
  m_fdStub = OpenRegular(m_strStub, stubSize);
  if (m_fdStub >= 0) m_nTotal += stubSize;
  m_nStubSize = stubSize;
  m_nTotal += kMarkerLength;

  if (m_fdSource < 0) {
    m_failure = Failure::SourceUnreadable;
  } else if (m_fdStub < 0) {
    m_failure = Failure::StubMissing;
  } else if (stubSize >= kMarkerScanLimit) {
    m_failure = Failure::StubTooLarge;
  } else if (FindMarkerInFile(m_strStub) >= 0) {
    m_failure = Failure::StubHoldsMarker;
  } else {
    // Creating the destination empties it: it must be none of the files the
    // bundle is made from, nor the running program.
    struct stat dest {};
    // The inputs are only compared with a destination that already exists; when stat finds
    // nothing, the check is skipped.
    if (::stat(m_strDest.c_str(), &dest) == 0) {
      struct stat other {};
      const std::string self = ExecutablePath();
      if ((::fstat(m_fdSource, &other) == 0 && SameFile(dest, other)) ||
          (::fstat(m_fdStub, &other) == 0 && SameFile(dest, other)) ||
          (!self.empty() && ::stat(self.c_str(), &other) == 0 && SameFile(dest, other))) {
        m_failure = Failure::DestinationIsInput;
      }
    }
    if (m_failure == Failure::None) {
      if (m_out.Open(m_strDest))
        m_fdDest = m_out.Fd();
      else
        m_failure = Failure::CannotCreate;
    }
  }
  return true;
}

void SelfExtractJob::Fail(Failure failure) {
  m_failure = failure;
  // A bundle cut short by an error would start with part of its data: only
  // the private file goes, the destination is as it was.
  CloseAll();
}

// A write that returns 0, or fails with anything but EINTR, fails the whole call; a short write
// goes on inside its piece. For 10,000 bytes the pieces are 4,096, 4,096 and 1,808.
bool SelfExtractJob::WriteAllPieces(const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const size_t piece = std::min<size_t>(kWriteBytes, size - done);
    if (g_writeObserver) g_writeObserver(piece);
    size_t written = 0;
    while (written < piece) {
      const ssize_t n = ::write(m_fdDest, data + done + written, piece - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      written += size_t(n);
    }
    done += piece;
  }
  return true;
}

bool SelfExtractJob::CopyStep(int fd, bool& reachedEnd) {
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kStepBytes]);
  size_t got = 0;
  // Reads until the buffer is full or a read returns 0, so a short read does not end the input
  // early.
  while (got < kStepBytes) {
    const ssize_t n = ::read(fd, buffer.get() + got, kStepBytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Fail(Failure::ReadFailed);
      return false;
    }
    if (n == 0) break;
    got += size_t(n);
  }
  m_nCopied += got;
  // An input whose length is an exact multiple of kStepBytes needs one more step that reads 0
  // bytes: a 2,097,152-byte stub takes reads of 1,048,576, 1,048,576 and 0.
  reachedEnd = got < kStepBytes;
  if (!WriteAllPieces(buffer.get(), got)) {
    Fail(Failure::WriteFailed);
    return false;
  }
  return true;
}

bool SelfExtractJob::Step() {
  // Once the job has finished, been cancelled or failed past stage 0, further steps do nothing.
  if (m_bFinished || m_bCancelled || (m_nStage > 0 && m_failure != Failure::None)) return false;
  switch (m_nStage) {
    case 0:
      if (m_failure != Failure::None) {
        CloseAll();
        return false;
      }
      m_nStage = 1;
      return true;
    case 1:
      if (m_bStubEnded) {
        m_nStage = 2;
        return true;
      }
      return CopyStep(m_fdStub, m_bStubEnded);
    case 2: {
      if (m_bMarkerEnded) {
        m_nStage = 3;
        return true;
      }
      // The marker is written in one step and counted in m_nCopied like input bytes, so the total
      // can be reached.
      const auto marker = NarrowMarker();
      m_nCopied += marker.size();
      m_bMarkerEnded = true;
      if (!WriteAllPieces(reinterpret_cast<const uint8_t*>(marker.data()), marker.size())) {
        Fail(Failure::WriteFailed);
        return false;
      }
      return true;
    }
    case 3:
      if (m_bSourceEnded) {
        m_nStage = 4;
        return true;
      }
      return CopyStep(m_fdSource, m_bSourceEnded);
    default: {
      // An input that shrank while it was copied would leave a bundle with
      // its data cut short.
      if (m_nCopied < m_nTotal) {
        Fail(Failure::ReadFailed);
        return false;
      }
      // The whole bundle is a program: the executable bits as "chmod +x"
      // gives them, under the user's umask (a cancelled one gets none).
      const mode_t mask = ::umask(0);
      ::umask(mask);
      struct stat st {};
      if (::fstat(m_fdDest, &st) != 0 ||
          ::fchmod(m_fdDest, (st.st_mode | (0111 & ~mask)) & 07777) != 0) {
        CloseAll();
        m_failure = Failure::CannotMarkExecutable;
        return false;
      }
      CloseFd(m_fdSource);
      CloseFd(m_fdStub);
      m_fdDest = -1;
      if (!m_out.Commit()) {
        Fail(Failure::WriteFailed);
        return false;
      }
      m_bFinished = true;
      // Ends the job; m_bFinished tells success apart from the failure returns.
      return false;
    }
  }
}

void SelfExtractJob::Cancel() {
  // What was copied so far is kept, as whole pieces: each step writes its
  // piece completely or fails.
  m_fdDest = -1;
  // The destination descriptor is forgotten first, then the partial bundle is committed without
  // the executable bits.
  if (m_out.IsOpen() && !m_out.Commit()) m_failure = Failure::WriteFailed;
  CloseAll();
  m_bCancelled = true;
}

void SelfExtractJob::Abandon() {
  CloseAll();
  m_bCancelled = true;
}

namespace {
// Shift that brings a byte count into a signed 32-bit progress bar.
int ProgressShift(uint64_t total) {
  // Finds the smallest shift that fits the total: 5,000,000,000 needs 2, because 2,500,000,000 is
  // still above 2,147,483,647.
  int shift = 0;
  while ((total >> shift) > uint64_t(std::numeric_limits<int32_t>::max())) ++shift;
  return shift;
}
}  // namespace

uint32_t SelfExtractJob::ProgressPosition() const {
  // Uses the shift from m_nTotal, like ProgressRange, so position and range scale together.
  const uint64_t pos = m_nCopied >> ProgressShift(m_nTotal);
  return uint32_t(std::min<uint64_t>(pos, std::numeric_limits<uint32_t>::max()));
}

uint32_t SelfExtractJob::ProgressRange() const {
  return uint32_t(m_nTotal >> ProgressShift(m_nTotal));
}

std::string SelfExtractJob::ProgressText() const {
  return std::to_string(m_nCopied) + "/" + std::to_string(m_nTotal);
}
