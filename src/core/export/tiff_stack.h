// A multi-page TIFF of one turn: every picture the view shows through one
// full turn at a tilt, one 24-bit RGB page each (deflate, lossless), with
// the capture time and the data's information, in the form stack viewers
// open as one stack. With a calibration the pages carry their scale where
// stack readers read it: the resolution tags in pixels per micrometre and
// the description's unit line. One page per step, written under a temporary name in
// the destination's folder and renamed when whole.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/datafile/viewer_info.h"
#include "core/imaging/packed_dib.h"
#include "core/imaging/scale_bar.h"
#include "core/platform/atomic_output.h"
#include "core/platform/step_job.h"
#include "core/viewer/shown_pictures.h"
#include "core/viewer/view_rules.h"

// The stack's scale: micrometres per picture pixel (0: none), and whether
// every page has the scale bar drawn in.
struct StackScale {
  double umPerPixel = 0;
  bool bar = false;
  ScaleBarOptions barOptions;
};

class TiffStackJob : public StepJob {
 public:
  // view: the frame table and tilt slots; slot: the tilt slot of the turn.
  TiffStackJob(ViewerInfo view, int slot, UprightFrameSource source, std::string path);
  ~TiffStackJob() override;
  TiffStackJob(const TiffStackJob&) = delete;
  TiffStackJob& operator=(const TiffStackJob&) = delete;

  // False, with Error(), when the slot has no pictures or the file cannot
  // be made.
  bool Start() override;
  // Before Start: the scale the pages carry (a value not finite and above 0
  // is none).
  void SetScale(const StackScale& scale) { m_scale = scale; }
  bool Step() override;
  void Cancel() override;
  uint32_t ProgressRange() const override { return uint32_t(m_turn.size()); }

  bool Failed() const { return !m_strError.empty(); }
  const std::string& Error() const { return m_strError; }

 private:
  bool Fail(std::string error);
  void Discard();

  ViewerInfo m_view;
  int m_nSlot;
  UprightFrameSource m_source;
  std::string m_strPath;
  AtomicOutput m_out;       // the file being written, put in place whole
  void* m_pTiff = nullptr;  // TIFF*
  std::vector<ShownFrame> m_turn;
  DibBuffer m_upright;
  int m_nUprightFrame = -1;
  StackScale m_scale;
  bool m_bStarted = false;
  std::string m_strError;
};
