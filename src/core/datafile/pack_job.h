// Building a data file from image files named "NNNN_TT_AAA.ext" (serial, tilt,
// stage angle), as an export or an expansion names them: one file per step,
// in the order of the serials, each decoded and written again through the
// image writer. The data file is written beside its destination and put in
// place only when every image went in, so a refused file leaves nothing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/datafile/lum_format.h"
#include "core/imaging/packed_dib.h"
#include "core/platform/step_job.h"

// The parts of an image file's name.
struct PackName {
  uint32_t serial = 0;
  int tilt = 0;
  int angle = 0;
  int format = 0;  // by the extension: .bmp 0, .jpg/.jpeg 1, .png 2 (any case)
};
// Reads the file part of path; false when it does not follow the pattern.
bool ParsePackName(const std::string& path, PackName& name);

struct PackOptions {
  int format = -1;  // image format code; -1: the first file's format
  bool upright = false;
  std::string comment;        // CP932 bytes
  std::string magnification;  // CP932 bytes
  uint32_t captureTime = 0;
};

class PackJob : public StepJob {
 public:
  // Temporary image files go to workDir.
  PackJob(std::string dest, std::vector<std::string> files, std::string workDir,
          const PackOptions& options);
  ~PackJob() override;
  PackJob(const PackJob&) = delete;
  PackJob& operator=(const PackJob&) = delete;

  // Checks every name and the texts, reads the first picture for the size and
  // starts the data file.
  bool Start() override;
  // Adds one image; false when done or refused (see Error).
  bool Step() override;
  void Cancel() override;
  uint32_t ProgressRange() const override { return uint32_t(m_files.size()); }

  // Why the data file was refused, naming the file; empty when it was not.
  const std::string& Error() const { return m_strError; }
  const DataInfo& Info() const { return m_info; }

 private:
  struct Entry {
    std::string path;
    PackName name;
  };
  bool Fail(const std::string& error);
  bool Decode(const Entry& e, DibBuffer& dib);
  void Discard();

  std::string m_strDest;
  std::vector<std::string> m_files;
  std::vector<Entry> m_entries;
  std::string m_strWorkDir;
  PackOptions m_options;
  DataInfo m_info{};
  LumWriter m_writer;
  DibBuffer m_picture;
  bool m_bStarted = false;
  std::string m_strError;
};
