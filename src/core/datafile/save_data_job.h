// Writing a new data file, one image per step, with every image re-encoded in
// a chosen format and size. Save mode takes the open data's frames from the
// document's frame store (already upright, toned as shown); conversion mode
// reads another data file image by image through temporary files in a work
// directory. The output is an info chunk, a section chunk without payload and
// one image chunk per image written, serials counting 1, 2, 3 ... It is
// written under a private name beside the destination and put in place when
// the job ends (also after a cancel or lost images), its header's image count
// and tilt mask then saying what it holds. A failed write of the output (a
// full disk, an I/O error), or a temporary file that meets a full disk, loses
// no single image: it ends the job, the private file is removed and the
// destination stays as it was.
#pragma once
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/datafile/image_losses.h"
#include "core/datafile/lum_format.h"
#include "core/imaging/packed_dib.h"
#include "core/platform/atomic_output.h"
#include "core/platform/messages.h"
#include "core/platform/step_job.h"
#include "core/platform/worker_thread.h"

class CTurnsightDoc;

// The choices of the save-as options panel.
struct SaveDataOptions {
  int format = 0;      // image format code: 0 BMP, 1 JPEG, 2 PNG
  int sizeChoice = 0;  // row of kOutputSizes
  int resizeX = 0;     // output size for row 1 ("Resize ")
  int resizeY = 0;
};

class SaveDataJob : public StepJob {
 public:
  // Why the job could not start; None once it has.
  enum class StartFailure {
    None,
    DestIsSource,      // the destination is the file to be converted
    DestIsOpenData,    // the destination is the data file the viewer has open
    DestIsWorkFile,    // the destination is the work file that may hold the frame store
    SourceUnreadable,  // the source cannot be opened, or its header or section chunk is bad
    DestNotCreated,    // the destination cannot be created
  };

  // Save mode: the document's frames, in frame order, with its header.
  SaveDataJob(CTurnsightDoc& doc, std::string dest, const SaveDataOptions& options);
  // Conversion mode: the data file source; temporary files go to workDir.
  SaveDataJob(std::string source, std::string dest, std::string workDir,
              const SaveDataOptions& options);
  ~SaveDataJob() override;
  SaveDataJob(const SaveDataJob&) = delete;
  SaveDataJob& operator=(const SaveDataJob&) = delete;

  // The data file the viewer has open, which a conversion must not write over
  // (creating the destination empties it).
  void SetOpenDataPath(std::string path) { m_strOpenData = std::move(path); }
  // The document's work file, which no destination may be (in save mode the
  // document's own is taken).
  void SetWorkFilePath(std::string path) { m_strWorkFile = std::move(path); }
  // Whether the destination may be written; checked again by Start, before
  // anything is created.
  StartFailure CheckDestination() const;

  // Threads that share the work (1 or 2): with 2 the next image is read and
  // decoded while the current one is scaled, encoded and appended. Chunk order
  // and one image per step stay. 2 when the machine has a second core.
  void SetWorkThreads(int threads) { m_nThreads = threads < 2 ? 1 : 2; }

  // Reads the source's header (conversion), derives the output header and
  // creates the destination with its info and section chunks.
  bool Start() override;
  // Writes one image; false once there is none left.
  bool Step() override;
  void Cancel() override;
  void Abandon() override;
  uint32_t ProgressRange() const override { return m_nTotal; }

  bool IsConversion() const { return !m_strSource.empty(); }
  StartFailure Failure() const { return m_failure; }
  // "%3d / %3d": steps done and the source's image count (the document's
  // frame count in save mode).
  std::string ProgressText() const;
  // The header read from the source (or the document's, upright 1) and the
  // one written.
  const DataInfo& SourceInfo() const { return m_srcInfo; }
  const DataInfo& OutputInfo() const { return m_outInfo; }

  // What became of the images, each kind counted on its own.
  uint32_t Done() const { return m_nDone; }
  uint32_t Written() const { return m_nNextIndex - 1; }  // image chunks appended
  const ImageLosses& Losses() const { return m_losses; }
  uint32_t Undecodable() const { return m_losses[ImageLoss::Undecodable]; }  // or no decoder
  uint32_t NotCopied() const { return m_losses[ImageLoss::TempFile]; }  // temporary file failed
  uint32_t CutShort() const { return m_losses[ImageLoss::CutShort]; }   // the source ends inside
  // Declared by the source's header, but its images ended before them.
  uint32_t Missing() const { return m_losses[ImageLoss::Missing]; }
  uint32_t NoMemory() const { return m_losses[ImageLoss::NoMemory]; }  // too large for memory
  uint32_t NotReadFromStore() const { return m_losses[ImageLoss::StoreRead]; }
  uint32_t NotScaled() const { return m_losses[ImageLoss::NotScaled]; }  // 0 or too large
  uint32_t NotCreated() const { return m_losses[ImageLoss::NotCreated]; }
  uint32_t NotEncoded() const { return m_losses[ImageLoss::NotWritten]; }
  uint32_t NotAppended() const { return m_losses[ImageLoss::NotAppended]; }
  // Writing the data file failed (a chunk, its header, its closing or the
  // rename), or a temporary file met a full disk: the job ended there and
  // nothing was saved.
  bool OutputFailed() const { return m_bOutputFailed; }
  // The system's error number of that failure, or of a destination that
  // could not be created; 0 when none is known.
  int OutputError() const { return m_nOutputError; }
  // That error says a disk is full (or the quota used up).
  bool DiskFull() const { return IsDiskFullError(m_nOutputError); }
  // True when any image was lost, the output failed or the job could not
  // start.
  bool HasFailures() const;

 private:
  // One image of the source on its way through a step.
  struct Pending {
    // Copied: the payload is in its temporary file, not yet decoded.
    enum class Result { Unread, Copied, Decoded, Undecodable, NotCopied, CutShort, NoMemory };
    bool valid = false;  // an image chunk was announced
    Result result = Result::Unread;
    uint16_t tilt = 0;
    uint16_t angle = 0;
    uint32_t length = 0;
    std::string bmpPath;    // work directory + "/NNNN_TT_AAA.bmp"
    std::string tempPath;   // the payload's temporary file ("" without a decoder)
    bool diskFull = false;  // NotCopied: the temporary file met a full disk
    DibBuffer picture;
  };

  bool StartConversion();
  bool CreateOutput();
  bool ConversionStep();
  bool SaveStep();
  void Finish();
  // Reads the next image chunk header of the source into p; false once the
  // images have ended. A payload without a decoder is skipped here.
  bool ReadChunkHeader(Pending& p);
  // Copies p's payload to its temporary file, decodes and deletes it. Runs
  // on the worker thread while the main one appends the previous image. When
  // memory runs out it throws with p at its last finished stage (the payload
  // read at most once), so a second call goes on from there.
  void LoadImage(Pending& p);
  // LoadImage on this thread: an image too large for memory is lost, its
  // temporary file deleted.
  void LoadImageHere(Pending& p);
  // Counts what became of p and appends it when it was decoded.
  void Consume(Pending& p);
  // Scales the picture to the output size, writes it as an image file named
  // after bmpPath in the output format and appends that file as the next
  // image chunk with the given tilt and angle. -1 when no image file could
  // be made.
  int AppendImageChunk(const std::string& bmpPath, const uint8_t* picture, uint16_t tilt,
                       uint16_t angle);
  // The same for a picture that is not needed afterwards: one of the output
  // size is written as it is, without a scaled copy.
  int AppendImageChunk(const std::string& bmpPath, DibBuffer& picture, uint16_t tilt,
                       uint16_t angle);
  // Writes the output-sized picture as an image file named after bmpPath and
  // appends it.
  int AppendScaled(const std::string& bmpPath, const uint8_t* scaled, uint16_t tilt,
                   uint16_t angle);
  // Writes the chunk header and the file's bytes in 4096-byte blocks. An
  // image file that cannot be read whole is cut off again (the image is
  // lost); a failed write of the output fails the output.
  bool CopyIntoOutput(const std::string& path, const ChunkHeader& header);
  // Ends the output for good after a failed write with error: the private
  // file is removed, the destination left as it was.
  void FailOutput(int error);
  // Writes the header's image count and tilt mask, closes the output and puts
  // it in place under the destination's name; on a failure the output is
  // removed.
  void CloseOutput();
  void Close();

  CTurnsightDoc* m_pDoc = nullptr;
  std::string m_strSource;
  std::string m_strDest;
  std::string m_strWorkDir;
  std::string m_strOpenData;
  std::string m_strWorkFile;
  int m_nFormat;      // output image format code
  int m_nSizeChoice;  // row of kOutputSizes
  int m_nResizeX;     // output size for row 1
  int m_nResizeY;

  DataInfo m_srcInfo{};
  DataInfo m_outInfo{};
  LumReader m_reader;           // conversion: the source, at the next chunk
  AtomicOutput m_out;           // the output data file, put in place when the job ends
  std::FILE* m_pOut = nullptr;  // its stream; null once the output has failed
  uint64_t m_nOutEnd = 0;       // end of the last whole chunk written
  uint8_t m_nTiltsWritten = 0;  // tilt mask bits of the images appended
  DibBuffer m_frame;            // save mode: one frame slot

  int m_nThreads;
  Pending m_next;             // conversion with 2 threads: the image read ahead
  WorkerThread m_worker;      // loading m_next during a step
  bool m_bRetryNext = false;  // the worker ran out of memory: load m_next here

  StartFailure m_failure = StartFailure::None;
  uint32_t m_nTotal = 0;
  uint32_t m_nCountShown = 0;  // second number of the progress text
  uint32_t m_nNextIndex = 1;
  ImageLosses m_losses;
  bool m_bOutputFailed = false;
  int m_nOutputError = 0;
  bool m_bSourceEnded = false;  // a chunk that is no image has been met
  bool m_bStarted = false;
};

// The output header: a copy of src with the size of the chosen row (the
// data's own size for row 0, the typed size for row 1, taken modulo 65536)
// and the chosen format when it is 0, 1 or 2.
DataInfo DeriveOutputInfo(const DataInfo& src, const SaveDataOptions& options);

// The options a conversion of source starts with: its format and size (0
// read as 1600 x 1200) when its header reads and it declares images;
// otherwise BMP at 640 x 480. A format without a codec presets BMP.
SaveDataOptions ConversionPresets(const std::string& source);

// The message that tells the user what went wrong, in the dialog's language;
// empty when nothing did.
std::string SaveDataFailureMessage(const SaveDataJob& job);
