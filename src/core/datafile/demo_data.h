// The demo data set: a small shaded object on a microscope's rotary stage,
// rendered at a top-down view and full turns at several tilts and written as
// a LUM data file. The same options give the same bytes.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "core/datafile/lum_format.h"
#include "core/imaging/packed_dib.h"
#include "core/platform/step_job.h"

struct DemoOptions {
  int width = 800;
  int height = 600;
  int angleStep = 10;                            // degrees between stage positions
  std::vector<int> tilts = {0, 25, 35, 45, 55};  // tilt 0 gives one top-down image
  unsigned format = 1;                           // 0 BMP, 1 JPEG, 2 PNG
  bool upright = false;                          // store the images already upright
  int quality = 90;                              // JPEG quality
  uint32_t captureTime = 1715938200;             // 2024-05-17 09:30:00 UTC
};

// The picture seen at a tilt (degrees from straight down) and stage angle,
// upright. As stored in a data file with upright 0, the picture is turned by
// the stage angle so that expansion, turning it by 360 - angle, makes it
// upright again: turnedForStorage selects that form.
DibBuffer RenderDemoView(int width, int height, int tilt, int angle, bool turnedForStorage);

// The (tilt, angle) pairs of the set in frame order: one top-down image when
// tilt 0 is asked for, then a full turn for each other tilt.
struct DemoShot {
  int tilt;
  int angle;
};
std::vector<DemoShot> DemoShots(const DemoOptions& options);
// The header record of the set (comment and magnification in CP932).
DataInfo DemoHeader(const DemoOptions& options);
// Checks the options; an explanation when they cannot be used, else empty.
std::string CheckDemoOptions(const DemoOptions& options);

// Writes the set, one image per step.
class DemoJob : public StepJob {
 public:
  DemoJob(std::string path, DemoOptions options);
  bool Start() override;
  bool Step() override;
  void Cancel() override;
  uint32_t ProgressRange() const override { return uint32_t(m_shots.size()); }
  // Why the job stopped early (empty when it did not).
  const std::string& Error() const { return m_strError; }

 private:
  std::string m_strPath;
  DemoOptions m_options;
  std::vector<DemoShot> m_shots;
  LumWriter m_writer;
  std::string m_strError;
};

// Encodes a packed 24-bit DIB as an image file of a format (0 BMP, 1 JPEG,
// 2 PNG) in memory; empty on failure.
// PNG files carry pngStamp as their time, so the same picture always gives the
// same bytes.
std::vector<uint8_t> EncodeImageFile(const DibBuffer& dib, unsigned format, int quality,
                                     std::time_t pngStamp = 0);
