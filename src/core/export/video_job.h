// A video of a data set's turns: the pictures the view shows, in the order
// given, scaled to the video's size, one picture per step, through a
// VideoWriter or, for a GIF, a GifAnimationWriter (both put the file in place
// only when whole: nothing is left on failure or cancel).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/export/gif_writer.h"
#include "core/export/video_writer.h"
#include "core/imaging/packed_dib.h"
#include "core/platform/step_job.h"
#include "core/viewer/shown_pictures.h"
#include "core/viewer/view_rules.h"

enum class AnimationFormat { Gif, WebM, Mp4 };

// The format a file name's extension asks for (.gif, .webm, .mp4, either
// case); false for any other name.
bool AnimationFormatOf(const std::string& path, AnimationFormat& format);

struct VideoJobOptions {
  std::string path;
  AnimationFormat format = AnimationFormat::Mp4;
  int width = 0;  // the pictures' size; scaled when it is not the frames' own
  int height = 0;
  int intervalMs = 100;  // each picture's time; a GIF keeps it in hundredths
};

class VideoJob : public StepJob {
 public:
  // pictures: what the view shows, in order (TurnsAtSlots); source reads
  // the upright frames they are made from.
  VideoJob(std::vector<ShownFrame> pictures, UprightFrameSource source, VideoJobOptions options);

  // Options for the next Start (a dialog collects them after the job exists).
  void SetOptions(VideoJobOptions options) { m_options = std::move(options); }
  const VideoJobOptions& Options() const { return m_options; }
  int PictureCount() const { return int(m_pictures.size()); }

  // False, with Error(), when there are no pictures or the video cannot be
  // made at its size or place.
  bool Start() override;
  bool Step() override;
  void Cancel() override;
  uint32_t ProgressRange() const override { return uint32_t(m_pictures.size()); }

  bool Failed() const { return !m_strError.empty(); }
  const std::string& Error() const { return m_strError; }

 private:
  bool Fail(std::string error);

  std::vector<ShownFrame> m_pictures;
  UprightFrameSource m_source;
  VideoJobOptions m_options;
  VideoWriter m_writer;
  std::unique_ptr<GifAnimationWriter> m_gif;
  DibBuffer m_upright;
  int m_nUprightFrame = -1;
  bool m_bStarted = false;
  std::string m_strError;
};
