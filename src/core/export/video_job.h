// A video of a data set's turns: the pictures the view shows, in the order
// given, scaled to the video's size, one picture per step, through a
// VideoWriter (temporary name, renamed when whole, nothing left on failure
// or cancel).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "export/video_writer.h"
#include "imaging/packed_dib.h"
#include "platform/step_job.h"
#include "viewer/shown_pictures.h"
#include "viewer/view_rules.h"

struct VideoJobOptions {
  std::string path;
  VideoFormat format = VideoFormat::Mp4;
  int width = 0;  // the pictures' size; scaled when it is not the frames' own
  int height = 0;
  int intervalMs = 100;
};

class VideoJob : public StepJob {
 public:
  // pictures: what the view shows, in order (TurnsAtSlots); source reads
  // the upright frames they are made from.
  VideoJob(std::vector<ShownFrame> pictures, UprightFrameSource source, VideoJobOptions options);

  // False, with Error(), when there are no pictures or the video cannot be
  // made at its size or place.
  bool Start() override;
  bool Step() override;
  void Cancel() override;
  bool IsFinished() const override { return m_bFinished; }
  bool IsCancelled() const override { return m_bCancelled; }
  uint32_t ProgressPosition() const override { return m_nDone; }
  uint32_t ProgressRange() const override { return uint32_t(m_pictures.size()); }

  bool Failed() const { return !m_strError.empty(); }
  const std::string& Error() const { return m_strError; }

 private:
  bool Fail(std::string error);

  std::vector<ShownFrame> m_pictures;
  UprightFrameSource m_source;
  VideoJobOptions m_options;
  VideoWriter m_writer;
  DibBuffer m_upright;
  int m_nUprightFrame = -1;
  uint32_t m_nDone = 0;
  bool m_bStarted = false;
  bool m_bFinished = false;
  bool m_bCancelled = false;
  std::string m_strError;
};
