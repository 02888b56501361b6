// Batch export: every image of a data file written as a separate image file
// into a folder, one image per step. Each stored image is decoded and either
// scaled to the chosen output size or turned by 360 minus its stage angle at
// its own size, then written as BMP, JPEG or PNG under the name
// "%04d_%02d_%03d" (stored serial, tilt, stage angle) with the format's
// extension. Images are decoded from memory: nothing but the output files is
// ever written into the folder.
#pragma once
#include <cstdint>
#include <deque>
#include <future>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/datafile/export_presets.h"
#include "core/datafile/image_losses.h"
#include "core/datafile/lum_format.h"
#include "core/imaging/packed_dib.h"
#include "core/imaging/scale_bar.h"
#include "core/platform/step_job.h"

// What the options phase collects.
struct ExportOptions {
  std::string folder;  // output folder, with or without a trailing '/'
  int format = 0;      // image format code of the output files
  int sizeChoice = 0;  // row of kOutputSizes
  int resizeX = 0;     // width and height for size choice 1
  int resizeY = 0;
  bool rotate = false;  // turn the images instead of scaling them
  // Micrometres per stored picture pixel; with scaleBar (and a value finite
  // and above 0) every written picture has the scale bar drawn in, at its
  // own scale (a picture scaled to half the width shows twice the um per
  // pixel).
  double umPerPixel = 0;
  bool scaleBar = false;
  ScaleBarOptions barOptions;
};

// True when path names an existing folder that this process may create files
// in.
bool IsUsableFolder(const std::string& path);

// The output size for the options: the data's own size for choice 0, the
// typed size (taken modulo 65536, as the 16-bit header fields hold it) for 1,
// the table row for 2 to 5.
void ApplyOutputSize(const ExportOptions& options, DataInfo& out);

class ExportJob : public StepJob {
 public:
  explicit ExportJob(std::string sourcePath, ExportOptions options = {});
  ~ExportJob() override;
  ExportJob(const ExportJob&) = delete;
  ExportJob& operator=(const ExportJob&) = delete;

  // Options for the next Start (a dialog collects them after the job exists).
  void SetOptions(ExportOptions options) { m_options = std::move(options); }
  const ExportOptions& Options() const { return m_options; }
  const std::string& SourcePath() const { return m_strSource; }

  // Opens the source and checks its header and section chunk. False (and
  // SourceFailed) when the data cannot be opened: nothing is exported.
  bool Start() override;
  // Writes one image; false once the images have ended.
  bool Step() override;
  void Cancel() override;
  uint32_t ProgressRange() const override { return m_srcInfo.imageCount; }

  // 1: each step reads, decodes, scales or turns, encodes and writes its
  // image. 2: two images are decoded and encoded at once on two threads,
  // while the steps still finish one image each, in order, and write its
  // file; 2 when the machine has a second core.
  void SetThreads(int threads) { m_nThreads = threads; }

  // "%3d / %3d": images handled and the header's imageCount.
  std::string ProgressText() const;
  bool SourceFailed() const { return m_bSourceFailed; }
  const DataInfo& SourceInfo() const { return m_srcInfo; }
  // The source's header with the output width, height and format.
  const DataInfo& OutputInfo() const { return m_outInfo; }
  // Output file of an image: folder + "/%04d_%02d_%03d" + the output
  // format's extension.
  std::string OutputPath(uint32_t serial, uint16_t tilt, uint16_t angle) const;

  // Writes the picture scaled to the output size, or turned by 360 minus
  // angle at its own size, to the output path of name (a path ending in
  // ".bmp"). 0, -1 when the file cannot be created, -2 when it could not be
  // written whole (the partial file removed).
  int ExportScaled(const std::string& name, const uint8_t* picture);
  int ExportTurned(const std::string& name, const uint8_t* picture, int angle);

  // What became of the images handled so far.
  uint32_t Done() const { return m_nDone; }
  uint32_t Written() const { return m_nWritten; }
  const ImageLosses& Losses() const { return m_losses; }
  // No temporary file could be made to decode the image from.
  uint32_t NoTempFile() const { return m_losses[ImageLoss::TempFile]; }
  // The stored image did not decode.
  uint32_t Undecodable() const { return m_losses[ImageLoss::Undecodable]; }
  // The output file could not be created.
  uint32_t NotCreated() const { return m_losses[ImageLoss::NotCreated]; }
  // The output file was created but could not be written whole, or the
  // picture could not be scaled to the output size.
  uint32_t WriteFailed() const { return m_losses[ImageLoss::NotWritten]; }
  // The data file ends inside an image (cut short): its image is lost and
  // the export ends there.
  uint32_t CutShort() const { return m_losses[ImageLoss::CutShort]; }
  // Declared by the header, but the images ended before them.
  uint32_t Missing() const { return m_losses[ImageLoss::Missing]; }
  // The image, or what it takes to decode and encode it, does not fit in
  // the memory to be had.
  uint32_t NoMemory() const { return m_losses[ImageLoss::NoMemory]; }
  // Images that were not written, for whatever reason.
  uint32_t Failed() const { return m_losses.Total(); }

 private:
  // One image as it goes through the steps: the stored file read in order,
  // then decoded, scaled or turned and encoded into the output file's bytes
  // (on a second thread when there is one).
  struct Work {
    ChunkHeader chunk{};
    std::vector<uint8_t> payload;
  };
  enum class Outcome { Encoded, NoTempFile, Undecodable, EncodeFailed, NoMemory };
  struct Result {
    ChunkHeader chunk{};
    Outcome outcome = Outcome::Undecodable;
    std::vector<uint8_t> bytes;
  };
  // Reads the next image chunks and sets them going until as many are under
  // way as there are threads.
  void Fill();
  Result Process(Work& work) const;
  bool Decode(const std::vector<uint8_t>& payload, DibBuffer& picture, bool& noTempFile) const;
  bool EncodeScaled(const uint8_t* picture, std::vector<uint8_t>& out) const;
  // Draws the scale bar into a written picture made from a stored picture
  // storedWidth pixels wide, when the options ask for it.
  void DrawBar(DibBuffer& picture, int storedWidth) const;
  bool EncodeTurned(const uint8_t* picture, int angle, std::vector<uint8_t>& out) const;
  // folder + "/%04d_%02d_%03d.bmp", the name the output path is made from.
  std::string BmpName(uint32_t serial, uint16_t tilt, uint16_t angle) const;
  void Close();

  std::string m_strSource;
  ExportOptions m_options;
  LumReader m_reader;
  DataInfo m_srcInfo;
  DataInfo m_outInfo;
  int m_nThreads;
  std::deque<std::future<Result>> m_pending;  // oldest first
  bool m_bImagesEnded = false;
  uint32_t m_nWritten = 0;
  uint32_t m_nMet = 0;              // image chunks read from the source
  std::set<std::string> m_written;  // output files this run wrote
  ImageLosses m_losses;
  bool m_bStarted = false;
  bool m_bSourceFailed = false;
};
