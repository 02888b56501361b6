// Helpers for the control panel tests: a hub that records what the panel
// sends, and frame tables filled like loaded data.
#pragma once
#include <functional>
#include <utility>
#include <vector>

#include "core/datafile/viewer_info.h"
#include "core/viewer/viewer_notice.h"

// Kept in a namespace of its own: other widget tests have hubs of their own.
namespace panel_test {

struct PanelHub : ViewerHub {
  std::vector<std::pair<int, ViewerNotice>> notices;
  std::function<void(int, const ViewerNotice&)> onNotify;

  int OnViewerNotify(int wParam, const ViewerNotice& notice) override {
    notices.emplace_back(wParam, notice);
    if (onNotify) onNotify(wParam, notice);
    return 0;
  }
  int Count(int type) const {
    int n = 0;
    for (const auto& [w, notice] : notices) n += (w == VN_VIEW && notice.type == type);
    return n;
  }
  const ViewerNotice& Last() const { return notices.back().second; }
};

// Appends the frames of one tilt slot at stage angles 0, step, 2 step ...
inline void AddTiltFrames(ViewerInfo& info, int slot, int step) {
  static const int kTilts[5] = {0, 25, 35, 45, 55};
  TiltSlot& ts = info.tiltSlots[slot];
  ts.first = static_cast<int>(info.frames.size());
  for (int a = 0; a < 360; a += step) {
    FrameEntry e;
    e.serial = static_cast<int>(info.frames.size()) + 1;
    e.tilt = kTilts[slot];
    e.angle = a;
    info.frames.push_back(e);
  }
  ts.last = static_cast<int>(info.frames.size()) - 1;
  ts.current = ts.first;
  info.tiltMask = static_cast<uint8_t>(info.tiltMask | (1u << slot));
}

}  // namespace panel_test
