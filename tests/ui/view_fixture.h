// Generated frames in a real frame store, and a hub that records notices, for
// driving the rotation view without the document and expansion.
#pragma once
#include <QImage>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/datafile/viewer_info.h"
#include "core/imaging/frame_store.h"
#include "core/imaging/packed_dib.h"
#include "core/viewer/viewer_notice.h"
#include "ui/viewer/turnsight_view.h"

// Kept in a namespace of its own: other widget tests have helpers of the same names.
namespace viewfix {

// Colour of pixel (x, y), counted from the top, of generated frame i: every
// frame and position differs, and the corners are easy to tell apart.
inline uint32_t FramePixel(int i, int x, int y) {
  const uint32_t r = uint32_t(i * 40 + 7) & 0xFF;
  const uint32_t g = uint32_t(x * 3) & 0xFF;
  const uint32_t b = uint32_t(y * 5 + x / 7) & 0xFF;
  return r << 16 | g << 8 | b;
}

class TestDocument : public ViewDocument {
 public:
  FrameStore* Store() override { return &store; }
  uint32_t FrameSize() const override { return frameSize; }
  uint32_t FrameCount() const override { return frameCount; }
  void NoteFramesChanged() override { ++framesChanged; }

  // Fills the store and the frame table: one frame per (tilt, angle) pair.
  // With workFile set, the frames go to a work file instead of memory.
  void Fill(ViewerInfo& info, const std::vector<std::pair<int, int>>& tiltAngles, int w, int h,
            const std::string& workFile = {}) {
    info.frames.clear();
    info.width = uint16_t(w);
    info.height = uint16_t(h);
    frameSize = uint32_t(40 + Stride24(uint64_t(w)) * uint64_t(h));
    frameCount = uint32_t(tiltAngles.size());
    if (!workFile.empty()) {
      store.OpenWorkFile(workFile);
      setenv("TURNSIGHT_MEMORY_BUDGET", "1", 1);
    }
    store.Prepare(uint64_t(frameSize) * frameCount);
    if (!workFile.empty()) unsetenv("TURNSIGHT_MEMORY_BUDGET");
    for (size_t i = 0; i < tiltAngles.size(); ++i) {
      DibBuffer dib = MakeDib24(w, h);
      const size_t stride = size_t(Stride24(uint64_t(w)));
      for (int y = 0; y < h; ++y) {
        uint8_t* row = dib.data() + 40 + size_t(h - 1 - y) * stride;
        for (int x = 0; x < w; ++x) {
          const uint32_t c = FramePixel(int(i), x, y);
          row[3 * x] = uint8_t(c);
          row[3 * x + 1] = uint8_t(c >> 8);
          row[3 * x + 2] = uint8_t(c >> 16);
        }
      }
      store.AppendFrameBytes(dib.data(), uint32_t(dib.size()));
      FrameEntry entry;
      entry.serial = int(i);
      entry.width = w;
      entry.height = h;
      entry.tilt = tiltAngles[i].first;
      entry.angle = tiltAngles[i].second;
      info.frames.push_back(entry);
    }
  }

  FrameStore store;
  uint32_t frameSize = 0;
  uint32_t frameCount = 0;
  int framesChanged = 0;  // times the view said it rewrote frames
};

// Frames at angles 0, step, 2 x step ... below 360 for each tilt in order.
inline std::vector<std::pair<int, int>> TiltRuns(const std::vector<int>& tilts, int step) {
  std::vector<std::pair<int, int>> out;
  for (int tilt : tilts)
    for (int a = 0; a < 360; a += step) out.emplace_back(tilt, a);
  return out;
}

struct Recorded {
  int wParam;
  ViewerNotice notice;
  int depth;  // 0 for a notice sent from outside any other notice
};

// Records every notice with its nesting depth; VN_VIEW goes on to the view,
// or to forward when set (a real main frame).
class RecordingHub : public ViewerHub {
 public:
  int OnViewerNotify(int wParam, const ViewerNotice& notice) override {
    notices.push_back({wParam, notice, depth});
    ++depth;
    if (forward)
      forward->OnViewerNotify(wParam, notice);
    else if (wParam == VN_VIEW && view)
      view->OnViewNotice(notice);
    --depth;
    return 0;
  }
  std::vector<int> Codes() const {
    std::vector<int> out;
    for (const Recorded& r : notices) out.push_back(r.wParam);
    return out;
  }
  std::vector<Recorded> notices;
  CTurnsightView* view = nullptr;
  ViewerHub* forward = nullptr;
  int depth = 0;
};

// Pixel of a rendered image as 0x00RRGGBB.
inline uint32_t Rgb(const QImage& image, int x, int y) {
  return image.pixel(x, y) & 0xFFFFFFu;
}

}  // namespace viewfix

using namespace viewfix;
