#include "core/export/video_job.h"

#include <cctype>
#include <utility>

#include "core/imaging/image_writer.h"

bool AnimationFormatOf(const std::string& path, AnimationFormat& format) {
  VideoFormat video = VideoFormat::Mp4;
  if (VideoFormatOf(path, video)) {
    format = video == VideoFormat::WebM ? AnimationFormat::WebM : AnimationFormat::Mp4;
    return true;
  }
  const size_t n = path.size();
  if (n < 4 || path[n - 4] != '.') return false;
  std::string tail = path.substr(n - 3);
  for (char& ch : tail) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  if (tail != "gif") return false;
  format = AnimationFormat::Gif;
  return true;
}

VideoJob::VideoJob(std::vector<ShownFrame> pictures, UprightFrameSource source,
                   VideoJobOptions options)
    : m_pictures(std::move(pictures)), m_source(std::move(source)), m_options(std::move(options)) {}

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
  if (m_options.format == AnimationFormat::Gif) {
    if (m_options.intervalMs < 1 || m_options.intervalMs > 655350)
      return Fail("the interval cannot be shown");
    m_gif = std::make_unique<GifAnimationWriter>();
    if (!m_gif->Create(m_options.path, m_options.width, m_options.height))
      return Fail("cannot create '" + m_options.path + "' at " + std::to_string(m_options.width) +
                  "x" + std::to_string(m_options.height));
    return true;
  }
  const VideoFormat format =
      m_options.format == AnimationFormat::WebM ? VideoFormat::WebM : VideoFormat::Mp4;
  if (!m_writer.Create(m_options.path, format, m_options.width, m_options.height,
                       m_options.intervalMs))
    return Fail(m_writer.Error());
  return true;
}

bool VideoJob::Step() {
  if (!m_bStarted || m_bFinished || m_bCancelled || m_nDone >= m_pictures.size()) return false;
  const ShownFrame& shown = m_pictures[m_nDone];
  if (shown.frame != m_nUprightFrame) {
    m_nUprightFrame = -1;
    if (!m_source(shown.frame, m_upright) || m_upright.size() < 40)
      return Fail("frame " + std::to_string(shown.frame + 1) + " cannot be read");
    m_nUprightFrame = shown.frame;
  }
  DibBuffer picture = ShownPicture(m_upright, shown);
  const BitmapInfoHeader& h = DibHeader(picture.data());
  if (h.width != m_options.width || h.height != m_options.height)
    picture = StretchToSize(picture.data(), m_options.width, m_options.height);
  if (picture.empty()) return Fail("a picture cannot be made at the video's size");
  if (m_gif) {
    // GIF delays are hundredths of a second.
    if (!m_gif->AddFrame(picture.data(), (m_options.intervalMs + 5) / 10))
      return Fail("cannot write '" + m_options.path + "'");
  } else if (!m_writer.AddFrame(picture.data())) {
    return Fail(m_writer.Error());
  }
  if (++m_nDone < m_pictures.size()) return true;
  if (m_gif ? !m_gif->Close() : !m_writer.Close())
    return Fail(m_gif ? "cannot write '" + m_options.path + "'" : m_writer.Error());
  m_bFinished = true;
  return false;
}

void VideoJob::Cancel() {
  if (m_bFinished || m_bCancelled) return;
  m_bCancelled = true;
  m_writer.Abandon();
  m_gif.reset();
}
