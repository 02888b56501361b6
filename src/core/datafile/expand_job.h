// Expansion of a data file's images into the frame store, one image chunk per
// step: the chunk's image file goes to a temporary file in the work directory,
// is decoded from there and deleted, turned upright unless the data says it
// already is, and appended to the store with its FrameEntry. With two threads
// the next image is read and decoded while this one is placed.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "datafile/lum_format.h"
#include "datafile/viewer_info.h"
#include "imaging/packed_dib.h"
#include "platform/step_job.h"
#include "platform/worker_thread.h"

class FrameStore;

class ExpandJob : public StepJob {
 public:
  // The store must have been prepared for the data; frames and the header's
  // information go into info, whose workDir receives the temporary files.
  ExpandJob(std::string dataPath, uint64_t startOffset, FrameStore& store, ViewerInfo& info);
  ~ExpandJob() override;
  ExpandJob(const ExpandJob&) = delete;
  ExpandJob& operator=(const ExpandJob&) = delete;

  // Reopens the data, reads its header and section chunk again and publishes
  // the header's information. ViewerInfo.frames is emptied first, so a start
  // that fails leaves no stale entries over a freshly prepared store. Fails
  // also without a work directory for the temporary files.
  bool Start() override;
  // Handles one image chunk; false when the images have ended.
  bool Step() override;
  void Cancel() override;
  bool IsFinished() const override { return m_bFinished; }
  bool IsCancelled() const override { return m_bCancelled; }
  // The data could not be reopened or its header or section chunk read again.
  bool StartFailed() const { return m_bStartFailed; }
  uint32_t ProgressPosition() const override { return m_nDone; }
  uint32_t ProgressRange() const override { return m_nDeclaredCount; }

  // "%3d / %3d" of the chunks handled and the declared count.
  std::string ProgressText() const;
  // True when the store is the memory block (caption "To memory"), false for
  // the work file ("To HDD").
  bool IsInMemory() const;
  // Threads of the expansion (1 or 2: the second reads and decodes the next
  // image while this one is turned and placed). Unset, 2 when the machine has
  // a second core: on a quiet machine it shortens the wait for memory and the
  // work file alike, at some extra processor time. The frames and the steps
  // are the same either way.
  void SetTurnThreads(int threads) { m_nTurnThreads = threads; }
  // True once a frame has been placed (the caption changes from then on).
  bool HasPlacedFrame() const { return m_nPlaced > 0; }

  const DataInfo& Info() const { return m_info; }
  // Bytes of the frame placed last (40 + height x stride); 0 before the first.
  uint32_t LastFrameSize() const { return m_nLastFrameSize; }
  // DataInfo.imageCount, read back by the document as its frame count.
  uint32_t DeclaredCount() const { return m_nDeclaredCount; }

  // Image chunks handled so far, and what became of them.
  uint32_t Done() const { return m_nDone; }
  uint32_t Placed() const { return m_nPlaced; }
  // Could not be decoded (corrupt or foreign image file).
  uint32_t Undecodable() const { return m_nUndecodable; }
  // Decoded, but their size differs from the header's width and height: the
  // store has no room laid out for them, so they are not placed.
  uint32_t WrongSize() const { return m_nWrongSize; }
  // Came after imageCount frames were placed: not placed either.
  uint32_t Surplus() const { return m_nSurplus; }
  // The frame could not be written to the frame store (a failed disk write).
  uint32_t StoreWriteFailed() const { return m_nStoreWriteFailed; }
  // The temporary file could not be written; the payload was skipped.
  uint32_t NotWritten() const { return m_nNotWritten; }
  // Decoding or turning it took more memory than could be had.
  uint32_t NoMemory() const { return m_nNoMemory; }
  // Declared images the file does not hold: the images ended (the file cut
  // short, or a chunk running past its end) before imageCount were handled.
  uint32_t Missing() const {
    return m_bFinished && m_nDone < m_nDeclaredCount ? m_nDeclaredCount - m_nDone : 0;
  }

 private:
  // One image chunk read from the data and decoded, ready to be placed.
  struct Ahead {
    bool present = false;  // an image chunk was found
    ChunkHeader chunk{};
    bool noDecoder = false;   // the format has none: the payload was skipped
    bool notWritten = false;  // the temporary file could not be made
    bool noMemory = false;    // decoding it ran out of memory
    bool wrongSize = false;   // its own header declares another size: not decoded
    bool decoded = false;
    DibBuffer dib;  // reused from image to image
  };
  // Reads the next image chunk and decodes it through its temporary file; a
  // picture too large for memory is lost, not thrown.
  void ReadAndDecode(Ahead& ahead);
  // Turns and places the decoded current image; false when it was not placed.
  bool Place(const ChunkHeader& chunk, DibBuffer& dib);
  // Writes the packed 24-bit DIB's picture turned upright to out (a frame of
  // the same size, apart from dib).
  void TurnUpright(const uint8_t* dib, int w, int h, int angle, uint8_t* out) const;
  void Close();

  LumReader m_reader;  // the data file, at the next chunk header while running
  std::string m_strWorkDir;
  DataInfo m_info;
  std::string m_strDataPath;
  uint64_t m_nStartOffset;
  FrameStore& m_store;
  ViewerInfo& m_viewerInfo;
  // The image being placed, and the one read ahead while it is.
  Ahead m_current;
  Ahead m_next;
  WorkerThread m_ahead;   // reads and decodes the next image into m_next
  bool m_bAhead = false;  // m_ahead is filling m_next
  // The turned picture on its way to the store, reused from image to image.
  std::vector<uint8_t> m_turned;
  int m_nTurnThreads = 0;  // 0: chosen by the machine
  const bool m_bSecondCore = std::thread::hardware_concurrency() >= 2;

  uint32_t m_nDone = 0;
  uint32_t m_nDeclaredCount = 0;
  uint32_t m_nLastFrameSize = 0;
  uint32_t m_nPlaced = 0;
  uint32_t m_nUndecodable = 0;
  uint32_t m_nWrongSize = 0;
  uint32_t m_nSurplus = 0;
  uint32_t m_nStoreWriteFailed = 0;
  uint32_t m_nNotWritten = 0;
  uint32_t m_nNoMemory = 0;
  bool m_bStarted = false;
  bool m_bStartFailed = false;
  bool m_bFinished = false;
  bool m_bCancelled = false;
};

// The frame the expansion stores for a decoded packed 24-bit picture w x h
// taken at the given stage angle: turned by 360 minus the angle about its
// centre, interpolating, into out (a frame of the same size, apart from dib).
void TurnFrameUpright(const uint8_t* dib, int w, int h, int angle, uint8_t* out, int threads = 1);

// Extension of the temporary image file for a format code ("" for none).
const char* ImageExtension(unsigned format);

// Whether a decoded picture may be placed: it must have the header's size,
// and only imageCount frames are laid out in the store.
enum class ImageFit { Fits, WrongSize, Surplus };
ImageFit JudgeImage(const uint8_t* dib, const DataInfo& info, uint32_t placedSoFar);

// What an expansion of a file would make of its images, found by decoding
// each one (without turning or storing it).
struct ImageSurvey {
  LumReader::Status status = LumReader::Status::CannotOpen;
  uint32_t declared = 0;     // imageCount
  uint32_t present = 0;      // image chunks in the file
  uint32_t readable = 0;     // would be placed
  uint32_t undecodable = 0;  // cannot be decoded
  uint32_t wrongSize = 0;    // decoded, but not of the header's size
  uint32_t surplus = 0;      // beyond imageCount
  uint32_t missing = 0;      // declared, but the file ends before them
};
ImageSurvey SurveyImages(const std::string& path, uint64_t startOffset);
