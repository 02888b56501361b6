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
#include "core/imaging/scale_bar.h"
#include "core/imaging/stereo_picture.h"
#include "core/platform/step_job.h"
#include "core/viewer/shown_pictures.h"
#include "core/viewer/stereo_pair.h"
#include "core/viewer/view_rules.h"

enum class AnimationFormat { Gif, WebM, Mp4 };

// The format a file name's extension asks for (.gif, .webm, .mp4, either
// case); false for any other name.
bool AnimationFormatOf(const std::string& path, AnimationFormat& format);

// Each picture's time when nothing else is chosen.
constexpr int kDefaultVideoIntervalMs = 100;
// The interval the viewer's video command starts at, from the panel's
// playback interval: that interval from 40 ms on, otherwise the default (a
// turn at the panel's first intervals would be over in a blink).
int FirstVideoIntervalMs(int playbackMs);

// A GIF stores each picture's time in hundredths of a second, and browsers
// and viewers show a delay under 2 hundredths as 10: the delay written for
// an interval is the interval rounded to hundredths, at least 2.
constexpr int kMinGifDelay = 2;
int GifDelay(int intervalMs);
// True when GifDelay lengthens the interval beyond its rounding.
bool GifRaisesInterval(int intervalMs);
// The notice that a GIF's interval is raised (GifRaisesInterval), naming the
// interval given and the one written.
std::string GifRaisedNotice(int intervalMs);

struct VideoJobOptions {
  std::string path;
  AnimationFormat format = AnimationFormat::Mp4;
  int width = 0;  // the pictures' size; scaled when it is not the frames' own
  int height = 0;
  int intervalMs = kDefaultVideoIntervalMs;  // each picture's time (a GIF: GifDelay)
  // A picture whose frame cannot be read is left out (LeftOut) rather than
  // failing the job.
  bool leaveOutUnreadable = false;
  // A stereo video: picture i is made of the two frames of stereoPairs[i]
  // (StereoPairsFor) composed by stereoMode, in place of the shown frame;
  // width and height are then the composed picture's. Empty: no stereo.
  std::vector<StereoPair> stereoPairs = {};
  StereoMode stereoMode = StereoMode::Anaglyph;
  // Micrometres per frame pixel; with scaleBar (and a value finite and above
  // 0) every picture has the scale bar drawn in at the video's own scale
  // (one bar over a side-by-side pair).
  double umPerPixel = 0;
  bool scaleBar = false;
  ScaleBarOptions barOptions = {};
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

  // The pictures written so far.
  uint32_t Written() const { return m_nWritten; }
  // With leaveOutUnreadable: the pictures left out, and why, one line for
  // each frame that could not be read.
  uint32_t LeftOut() const { return m_nLeftOut; }
  const std::vector<std::string>& LeftOutWhy() const { return m_leftOutWhy; }
  // Each picture's time as written: the interval, or for a GIF its delay.
  int WrittenIntervalMs() const;

 private:
  bool Fail(std::string error);
  // Frame as read from the source, kept for the pictures that follow (also
  // when it cannot be read: why then says so and the result is null).
  const DibBuffer* Upright(int frame, std::string& why);

  std::vector<ShownFrame> m_pictures;
  UprightFrameSource m_source;
  VideoJobOptions m_options;
  VideoWriter m_writer;
  std::unique_ptr<GifAnimationWriter> m_gif;
  // The last two frames read: a stereo picture's two eyes, the next
  // picture's eye often among them.
  struct CachedRead {
    int frame = -1;
    FrameRead read = FrameRead::Ok;
    DibBuffer dib;
  };
  CachedRead m_read[2];
  int m_nNextRead = 0;  // the entry the next read replaces
  uint32_t m_nWritten = 0;
  uint32_t m_nLeftOut = 0;
  std::vector<std::string> m_leftOutWhy;
  bool m_bStarted = false;
  std::string m_strError;
};
