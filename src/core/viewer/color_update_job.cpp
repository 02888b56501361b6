#include "core/viewer/color_update_job.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/datafile/viewer_info.h"
#include "core/imaging/frame_store.h"
#include "core/imaging/frame_surface.h"
#include "core/imaging/packed_dib.h"

namespace {

constexpr size_t kHeaderBytes = 40;

// Where a stored frame's picture and the working surface overlap.
struct FrameArea {
  uint8_t* rows = nullptr;  // the frame's first (bottom) row
  int fw = 0;               // the frame's width
  int fh = 0;               // its rows, cut to those the bytes hold
  size_t stride = 0;
  int cols = 0;   // columns of the overlap
  int lines = 0;  // rows of the overlap, counted from the top
};

bool AreaOf(uint8_t* frame, size_t frameBytes, const CFrameSurface& work, FrameArea& area) {
  if (!frame || frameBytes < kHeaderBytes) return false;
  BitmapInfoHeader h;
  std::memcpy(&h, frame, sizeof h);
  if (h.bitCount != 24 || h.width <= 0 || h.height <= 0) return false;
  area.stride = size_t(Stride24(uint64_t(h.width)));
  const size_t present = (frameBytes - kHeaderBytes) / area.stride;
  area.fw = h.width;
  area.fh = static_cast<int>(std::min<size_t>(size_t(h.height), present));
  if (area.fh == 0) return false;
  area.rows = frame + kHeaderBytes;
  area.cols = std::min(area.fw, work.Width());
  area.lines = std::min(area.fh, work.Height());
  return true;
}

// Row i from the top of the frame.
inline uint8_t* FrameRow(const FrameArea& a, int i) {
  return a.rows + size_t(a.fh - 1 - i) * a.stride;
}

inline void LoadRow(const uint8_t* src, uint32_t* dst, int n) {
  for (int j = 0; j < n; ++j, src += 3) {
    dst[j] = uint32_t{src[2]} << 16 | uint32_t{src[1]} << 8 | src[0];
  }
}

inline void StoreRow(const uint32_t* src, uint8_t* dst, int n) {
  for (int j = 0; j < n; ++j, dst += 3) {
    const uint32_t p = src[j];
    dst[0] = static_cast<uint8_t>(p);
    dst[1] = static_cast<uint8_t>(p >> 8);
    dst[2] = static_cast<uint8_t>(p >> 16);
  }
}

// Loads, tones and writes back the overlap's rows first..last-1, one row at a
// time so each stays in the cache.
void ToneRows(const FrameArea& a, CFrameSurface& work, const PreparedTone& tone, int first,
              int last) {
  for (int i = first; i < last; ++i) {
    uint8_t* row = FrameRow(a, i);
    uint32_t* px = work.RowFromTop(i);
    LoadRow(row, px, a.cols);
    ToneRow(px, size_t(a.cols), tone);
    StoreRow(px, row, a.cols);
  }
}

}  // namespace

void ToneFrame(uint8_t* frame, size_t frameBytes, CFrameSurface& work, const ColorTone& tone,
               WorkerThread* helper) {
  FrameArea a;
  if (!AreaOf(frame, frameBytes, work, a)) return;
  work.SetShownSize(a.fw, a.fh);
  PreparedTone prepared;
  PrepareTone(tone, prepared);
  const int half = a.lines / 2;
  // Without a thread to be had this one does all rows.
  const bool shared =
      helper && half > 0 && helper->Post([&] { ToneRows(a, work, prepared, half, a.lines); });
  ToneRows(a, work, prepared, 0, shared ? half : a.lines);
  if (shared) helper->Wait();
}

void ToneFramePlain(uint8_t* frame, size_t frameBytes, CFrameSurface& work, const ColorTone& tone) {
  FrameArea a;
  if (!AreaOf(frame, frameBytes, work, a)) return;
  work.LoadFrame(a.rows, a.fw, a.fh);
  work.ApplyTone(tone);
  for (int i = 0; i < a.lines; ++i) StoreRow(work.RowFromTop(i), FrameRow(a, i), a.cols);
}

ColorUpdateJob::ColorUpdateJob(FrameStore* store, uint32_t frameSize, uint32_t frameCount,
                               const ViewerInfo& info, const ColorTone& tone)
    : m_pStore(store),
      m_nFrameSize(frameSize),
      m_nFrameCount(frameCount),
      m_info(info),
      m_tone(tone),
      m_nThreads(std::thread::hardware_concurrency() >= 2 ? 2 : 1) {}

ColorUpdateJob::~ColorUpdateJob() = default;

bool ColorUpdateJob::Start() {
  m_nDone = 0;
  m_nTotal = static_cast<uint32_t>(m_info.frames.size());
  m_bFinished = m_bCancelled = false;
  m_pWork = std::make_unique<CFrameSurface>(m_info.width, m_info.height);
  m_bStarted = true;
  return true;
}

bool ColorUpdateJob::Step() {
  if (!m_bStarted || m_bFinished || m_bCancelled) return false;
  if (m_nDone >= m_nTotal) {
    m_bFinished = true;
    std::vector<uint8_t>().swap(m_pBuffer);
    return false;
  }
  if (m_pStore && m_nFrameCount != 0) {
    m_pBuffer.resize(m_nFrameSize);
    // A frame that cannot be read is not written back.
    if (m_pStore->ReadFrame(m_nDone, m_nFrameSize, m_pBuffer.data())) {
      ToneFrame(m_pBuffer.data(), m_pBuffer.size(), *m_pWork, m_tone,
                m_nThreads > 1 ? &m_helper : nullptr);
      m_pStore->WriteFrame(m_nDone, m_nFrameSize, m_pBuffer.data());
    }
  }
  ++m_nDone;
  return true;
}

void ColorUpdateJob::Cancel() {
  m_bCancelled = true;
  std::vector<uint8_t>().swap(m_pBuffer);
}

std::string ColorUpdateJob::ProgressText() const {
  char text[32];
  std::snprintf(text, sizeof text, "%3u / %3u", m_nDone, m_nFrameCount);
  return text;
}
