// Expansion of a data file's images into the frame store, one image chunk per
// step: the chunk's image file goes to a temporary file in the work directory,
// is decoded from there and deleted, turned upright unless the data says it
// already is, and appended to the store with its FrameEntry. With more than
// one thread a pool decodes, turns and writes the images ahead, every thread
// a whole image at a time, and each step places the next image in file order.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/datafile/lum_format.h"
#include "core/datafile/viewer_info.h"
#include "core/imaging/frame_surface.h"
#include "core/imaging/packed_dib.h"
#include "core/platform/step_job.h"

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
  // The data could not be reopened or its header or section chunk read again.
  bool StartFailed() const { return m_bStartFailed; }
  uint32_t ProgressRange() const override { return m_nDeclaredCount; }

  // "%3d / %3d" of the chunks handled and the declared count.
  std::string ProgressText() const;
  // True when the store is the memory block (caption "To memory"), false for
  // the work file ("To HDD").
  bool IsInMemory() const;
  // Threads of the expansion. 1: each step reads, decodes, turns and places
  // its image on the calling thread alone. n > 1: the calling thread and
  // n - 1 pool threads take whole images in file order, each decoding,
  // turning and writing its image into the store where it will lie, and each
  // step places (or, if need be, writes) the next image in order, helping
  // with the images ahead while it waits. Unset (0): as many as the machine
  // has cores. The frames, the counts and the steps are the same either way.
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
  // An image of the pool: handed out in file order, made by one thread.
  struct PoolImage : Ahead {
    uint64_t seq = 0;  // its place in the file's order of image chunks
    enum class State { Free, Taken, Ready } state = State::Free;
    uint64_t offset = 0;        // of the payload in the data file
    bool tempBusy = false;      // its temporary file exists
    bool resolved = false;      // whether it has the header's size is known
    bool fits = false;          // decoded with the header's size
    uint64_t slot = 0;          // frames of fitting images before it
    std::vector<uint8_t> band;  // rows turned on their way to the store
    bool written = false;       // written to the store at writtenAt
    bool writeOk = false;
    uint64_t writtenAt = 0;
  };
  // Reads the next image chunk and decodes it through its temporary file; a
  // picture too large for memory is lost, not thrown.
  void ReadAndDecode(Ahead& ahead);
  // Turns and places the decoded current image; false when it was not placed.
  // A pool image may come written where it belongs.
  bool Place(const ChunkHeader& chunk, DibBuffer& dib, const PoolImage* made = nullptr);
  // The pool: its threads, one image made by the caller, and its end.
  void StartPool(int threads, uint32_t imagesAhead);
  void PoolLoop();
  // Under the lock: hands the next image out, or null when none may be
  // taken now (the window of images ahead is full, the images ended, or the
  // pool stops).
  PoolImage* TakeImage(std::unique_lock<std::mutex>& lock);
  // Makes a taken image (decodes, turns, writes); takes and gives back the lock.
  void MakeImage(PoolImage& image, std::unique_lock<std::mutex>& lock);
  // Under the lock: gives every image whose predecessors are all decoded its
  // slot among the frames.
  void ResolveInOrder();
  // Waits (helping) for the next image in order; the pool's part of Step.
  PoolImage& NextPoolImage();
  void StopPool();
  // Writes the frame of a decoded picture of the header's size into the
  // store at pos, turned (band by band) unless the data is upright; band is
  // the turning's buffer. False when the store refused a write.
  bool WriteFrameAt(uint64_t pos, int angle, const DibBuffer& dib,
                    std::vector<uint8_t>& band) const;
  void Close();
  // Counts what became of an image and places it; the end of a step.
  void Handle(Ahead& image, const PoolImage* made);

  LumReader m_reader;  // the data file, at the next chunk header while running
  std::string m_strWorkDir;
  DataInfo m_info;
  std::string m_strDataPath;
  uint64_t m_nStartOffset;
  FrameStore& m_store;
  ViewerInfo& m_viewerInfo;
  // The image being placed on the one-thread path.
  Ahead m_current;
  // The step's band of turned rows on their way to the store.
  std::vector<uint8_t> m_band;
  int m_nTurnThreads = 0;  // 0: chosen by the machine

  // The pool. m_mutex guards the reader and the images' hand-out states;
  // an image's own data belong to the thread that makes it until it is Ready,
  // then to the step. It is never held while an image is decoded, turned or
  // written.
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<std::thread> m_workers;
  std::vector<std::unique_ptr<PoolImage>> m_ring;  // image seq at seq % size
  bool m_bPool = false;
  bool m_bPoolChosen = false;  // the first step chose the threads
  bool m_bPoolStop = false;
  bool m_bPoolEnded = false;   // the reader has no image left to hand out
  uint64_t m_nTaken = 0;       // images handed out
  uint64_t m_nConsumed = 0;    // images the steps have placed or counted
  uint64_t m_nResolved = 0;    // images whose slot is known
  uint64_t m_nFitting = 0;     // fitting images among those
  uint64_t m_nFrameBytes = 0;  // of a frame of the header's size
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
};

// The frame the expansion stores for a decoded packed 24-bit picture w x h
// taken at the given stage angle: turned by 360 minus the angle about its
// centre, interpolating, into out (a frame of the same size, apart from dib).
void TurnFrameUpright(const uint8_t* dib, int w, int h, int angle, uint8_t* out, int threads = 1);

// The same frame handed to sink piece by piece with ascending offsets in the
// frame (the 40-byte header, then bands of rows drawn in band, which is
// resized as needed); false when the sink refused a piece.
bool TurnFrameUprightInBands(const uint8_t* dib, int w, int h, int angle,
                             std::vector<uint8_t>& band, const BandSink& sink);

// Extension of the temporary image file for a format code ("" for none).
const char* ImageExtension(unsigned format);

// Whether a decoded picture may be placed: it must have the header's size,
// and only imageCount frames are laid out in the store.
enum class ImageFit { Fits, WrongSize, Surplus };
ImageFit JudgeImage(const uint8_t* dib, const DataInfo& info, uint32_t placedSoFar);

// What an expansion would make of one image chunk.
enum class ImageOutcome : uint8_t { Readable, Undecodable, WrongSize, Surplus };

// What an expansion of a file would make of its images, found by decoding
// each one (without turning or storing it).
struct ImageSurvey {
  LumReader::Status status = LumReader::Status::CannotOpen;
  uint32_t declared = 0;               // imageCount
  uint32_t present = 0;                // image chunks in the file
  uint32_t readable = 0;               // would be placed
  uint32_t undecodable = 0;            // cannot be decoded
  uint32_t wrongSize = 0;              // decoded, but not of the header's size
  uint32_t surplus = 0;                // beyond imageCount
  uint32_t missing = 0;                // declared, but the file ends before them
  std::vector<ImageOutcome> outcomes;  // one for each image chunk, in the file's order
};
ImageSurvey SurveyImages(const std::string& path, uint64_t startOffset);

// Threads an expansion decodes on unless told otherwise: the cores this
// process may run on.
int ExpansionThreads();
// Frame-sized buffers an expansion on that many threads holds at most beside
// the store: on one thread the decoded picture and the one read ahead; in the
// pool the decoded pictures of the images ahead of the step (twice the
// threads; their frames are turned in bands straight into the store).
uint32_t ExpansionFramesHeld(int threads);
// The pool an expansion runs with: as many threads as asked for, each image
// ahead holding one decoded picture of frameBytes, twice the threads ahead;
// all within a quarter of memoryLeft (the memory beside the store), with at
// least one image ahead per thread, so where little memory is left fewer
// threads decode (1: the one-thread path).
struct PoolSize {
  int threads = 1;
  uint32_t imagesAhead = 2;
};
PoolSize ExpansionPoolSize(int threads, uint64_t frameBytes, uint64_t memoryLeft);
