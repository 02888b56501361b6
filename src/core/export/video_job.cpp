/*
 * Provides the format and timing helpers for animation export, and VideoJob, which writes one
 * picture per Step. Start checks the options and opens either a GifAnimationWriter or the
 * VideoWriter. Each Step reads upright frames through a two-entry cache, builds the shown or
 * stereo picture, scales it to the video's size, draws the scale bar and hands it to the open
 * writer. The last step closes the writer, while Fail and Cancel abandon it.
 */
#include "core/export/video_job.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "core/imaging/codecs.h"
#include "core/imaging/image_writer.h"
#include "core/platform/messages.h"

bool AnimationFormatOf(const std::string& path, AnimationFormat& format) {
  VideoFormat video = VideoFormat::Mp4;
  if (VideoFormatOf(path, video)) {
    format = video == VideoFormat::WebM ? AnimationFormat::WebM : AnimationFormat::Mp4;
    return true;
  }
  const size_t n = path.size();
  // "Turn.GIF" passes because it has '.' four characters from the end and the tail "gif". "a.gi"
  // fails.
  if (n < 4 || path[n - 4] != '.') return false;
  std::string tail = path.substr(n - 3);
  for (char& ch : tail) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  if (tail != "gif") return false;
  format = AnimationFormat::Gif;
  return true;
}

int FirstVideoIntervalMs(int playbackMs) {
  return playbackMs >= 40 ? playbackMs : kDefaultVideoIntervalMs;
}

int GifDelay(int intervalMs) {
  // (ms + 5) / 10 rounds to the nearest hundredth, with halves rounding up. 25 ms gives 3, and 14
  // ms gives 1, which is raised to 2.
  return std::max(kMinGifDelay, (intervalMs + 5) / 10);
}

bool GifRaisesInterval(int intervalMs) {
  // An interval of 14 ms rounds to 1 and is raised, while 15 ms rounds to 2 and is not.
  return (intervalMs + 5) / 10 < kMinGifDelay;
}

std::string GifRaisedNotice(int intervalMs) {
  return Format(Text(MessageId::GifIntervalRaised), unsigned(intervalMs),
                unsigned(kMinGifDelay * 10));
}

VideoJob::VideoJob(std::vector<ShownFrame> pictures, UprightFrameSource source,
                   VideoJobOptions options)
    : m_pictures(std::move(pictures)), m_source(std::move(source)), m_options(std::move(options)) {}

int VideoJob::WrittenIntervalMs() const {
  // A 14 ms GIF interval is written as 20 ms.
  return m_options.format == AnimationFormat::Gif ? GifDelay(m_options.intervalMs) * 10
                                                  : m_options.intervalMs;
}

bool VideoJob::Fail(std::string error) {
  m_strError = std::move(error);
  m_writer.Abandon();
  m_gif.reset();  // an unclosed animation leaves nothing
  m_bFinished = true;
  return false;
}

bool VideoJob::Start() {
  if (m_bStarted) return false;
  m_bStarted = true;
  if (m_pictures.empty()) return Fail("the data has no pictures at this tilt");
  const int w = m_options.width, h = m_options.height;
  // The check runs only for positive sizes, before either writer opens.
  if (w > 0 && h > 0 && Stride24(uint64_t(w)) * uint64_t(h) > kMaxPictureBytes)
    return Fail(Format(Text(MessageId::PictureTooLarge), unsigned(w), unsigned(h),
                       unsigned(kMaxPictureBytes >> 20)));
  if (m_options.format == AnimationFormat::Gif) {
    // Up to 655350 ms, GifDelay stays within the 65535 hundredths that AddFrame accepts.
    if (m_options.intervalMs < 1 || m_options.intervalMs > 655350)
      return Fail("the interval cannot be shown");
    m_gif = std::make_unique<GifAnimationWriter>();
    if (!m_gif->Create(m_options.path, w, h))
      return Fail("cannot create '" + m_options.path + "' at " + std::to_string(w) + "x" +
                  std::to_string(h));
    return true;
  }
  const VideoFormat format =
      m_options.format == AnimationFormat::WebM ? VideoFormat::WebM : VideoFormat::Mp4;
  if (!m_writer.Create(m_options.path, format, w, h, m_options.intervalMs))
    return Fail(m_writer.Error());
  return true;
}

const DibBuffer* VideoJob::Upright(int frame, std::string& why) {
  CachedRead* entry = nullptr;
  for (CachedRead& r : m_read)
    if (r.frame == frame) entry = &r;
  if (!entry) {
    // On a miss, the two entries are replaced in turn. Failed reads are cached too, so a cached
    // unreadable frame is not read again.
    entry = &m_read[m_nNextRead];
    m_nNextRead ^= 1;
    entry->frame = frame;
    entry->read = ReadUpright(m_source, frame, entry->dib);
  }
  if (entry->read == FrameRead::Ok) return &entry->dib;
  why = FrameReadError(frame, entry->read);
  return nullptr;
}

bool VideoJob::Step() {
  if (!m_bStarted || m_bFinished || m_bCancelled || m_nDone >= m_pictures.size()) return false;
  const ShownFrame& shown = m_pictures[m_nDone];
  const bool stereo = !m_options.stereoPairs.empty();
  // The check requires one pair for every picture.
  if (stereo && m_options.stereoPairs.size() != m_pictures.size())
    return Fail("the stereo pairs do not match the pictures");
  std::string why;
  const DibBuffer* upright = nullptr;
  const DibBuffer* other = nullptr;  // the right eye's frame
  if (stereo) {
    const StereoPair& pair = m_options.stereoPairs[m_nDone];
    upright = Upright(pair.left, why);
    if (upright) other = Upright(pair.right, why);
    // A failed right eye drops the left eye too, and why then holds the right eye's error.
    if (!other) upright = nullptr;
  } else {
    upright = Upright(shown.frame, why);
  }
  if (!upright) {
    if (!m_options.leaveOutUnreadable) return Fail(why);
    // Each distinct message is kept once, while m_nLeftOut counts every picture that is left out.
    if (std::find(m_leftOutWhy.begin(), m_leftOutWhy.end(), why) == m_leftOutWhy.end())
      m_leftOutWhy.push_back(why);
    ++m_nLeftOut;
  } else {
    DibBuffer picture = stereo ? ComposeStereo(m_options.stereoMode, *upright, *other)
                               : ShownPicture(*upright, shown);
    if (picture.empty()) return Fail("a picture cannot be made at the video's size");
    const BitmapInfoHeader& h = DibHeader(picture.data());
    // The picture's pixels span umPerPixel until it is scaled to the video.
    const double umPerVideoPixel =
        m_options.width > 0 ? m_options.umPerPixel * h.width / m_options.width : 0;
    if (h.width != m_options.width || h.height != m_options.height)
      picture = StretchToSize(picture.data(), m_options.width, m_options.height);
    if (picture.empty()) return Fail("a picture cannot be made at the video's size");
    if (m_options.scaleBar && umPerVideoPixel > 0)
      DrawScaleBar(picture, umPerVideoPixel, m_options.barOptions);
    if (m_gif) {
      if (!m_gif->AddFrame(picture.data(), GifDelay(m_options.intervalMs)))
        return Fail("cannot write '" + m_options.path + "'");
    } else if (!m_writer.AddFrame(picture.data())) {
      return Fail(m_writer.Error());
    }
    ++m_nWritten;
  }
  // Step returns true while pictures remain. The last step closes the writer and returns false.
  if (++m_nDone < m_pictures.size()) return true;
  // Nothing to show: the causes are the pictures'.
  if (m_nWritten == 0) return Fail(m_leftOutWhy.empty() ? "no picture" : m_leftOutWhy.front());
  if (m_gif ? !m_gif->Close() : !m_writer.Close())
    return Fail(m_gif ? "cannot write '" + m_options.path + "'" : m_writer.Error());
  m_bFinished = true;
  return false;
}

void VideoJob::Cancel() {
  // Cancel does nothing after the job has finished or been cancelled. Resetting m_gif abandons the
  // GIF through its destructor.
  if (m_bFinished || m_bCancelled) return;
  m_bCancelled = true;
  m_writer.Abandon();
  m_gif.reset();
}
