/*
 * Holds the view's window-free rules over a ViewerInfo. ScanTiltSlots fills the slots' first, last
 * and current and the tilt mask, which ReferenceSlot, StepSlots, FramesPerTurn and the tilt
 * pickers read. EvaluateDrag turns one mouse move into a cursor, a tilt change or a count of frame
 * steps, and passes the leftover carry back for the next call.
 */
#include "core/viewer/view_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/datafile/lum_format.h"

namespace {

void Send(ViewerHub* hub, int wParam, const ViewerNotice& notice) {
  // Notices go only to a non-null hub, so the scan also runs without one.
  if (hub) hub->OnViewerNotify(wParam, notice);
}

constexpr double kPi = 3.14159265358979323846;

void StepOne(TiltSlot& slot, int direction) {
  // The step wraps within the slot: with first 10 and last 19, forward from 19 gives 10 and back
  // from 10 gives 19.
  if (direction > 0)
    slot.current = slot.current < slot.last ? slot.current + 1 : slot.first;
  else
    slot.current = slot.first < slot.current ? slot.current - 1 : slot.last;
}

}  // namespace

double SweptAngle(double fromX, double fromY, double toX, double toY) {
  double sweep = std::atan2(toY, toX) - std::atan2(fromY, fromX);
  // The fold keeps a move across the negative x axis small. From (-1, 0.001), near pi, to (-1,
  // -0.001), near -pi, the raw difference is near -2 pi and folds to a small positive sweep.
  if (sweep > kPi) sweep -= 2.0 * kPi;
  if (sweep <= -kPi) sweep += 2.0 * kPi;
  return sweep;
}

void ScanTiltSlots(ViewerInfo& info, ViewerHub* hub) {
  // Every slot is reset first, so a slot absent from this frame table keeps TiltSlot's defaults
  // and its mask bit stays clear.
  for (TiltSlot& slot : info.tiltSlots) slot = TiltSlot{};
  ViewerNotice notice;
  notice.tilt = -1;
  Send(hub, VN_PANEL_ENABLE_TILT, notice);
  info.tiltMask = 0;

  int previous = -1;  // slot of the previous run
  for (size_t i = 0; i < info.frames.size(); ++i) {
    const int tilt = info.frames[i].tilt;
    const int slot = TiltSlotOf(tilt);
    const int index = static_cast<int>(i);
    // A run starts at the first frame and wherever the tilt differs from the previous run slot's
    // angle. A slot met again in a later run takes that run's start as its first and current.
    if (previous < 0 || tilt != kTiltAngles[previous]) {
      if (slot >= 0) {
        info.tiltSlots[slot].first = index;
        info.tiltSlots[slot].current = index;
        info.tiltMask = static_cast<uint8_t>(info.tiltMask | (1u << slot));
        previous = slot;
      } else {
        previous = 0;
      }
      ViewerNotice run;
      run.tilt = previous;
      Send(hub, VN_PANEL_ENABLE_TILT, run);
    }
    // last follows every frame of the slot, not only the frames of its latest run.
    if (slot >= 0) info.tiltSlots[slot].last = index;
  }
  Send(hub, VN_PANEL_DATA_READY, ViewerNotice{});
}

int ReferenceSlot(const ViewerInfo& info) {
  for (int k = 1; k < kTiltSlotCount; ++k)
    if (info.tiltMask & (1u << k)) return k;
  return -1;
}

int FirstPresentSlot(uint8_t tiltMask) {
  for (int k = 0; k < kTiltSlotCount; ++k)
    if (tiltMask & (1u << k)) return k;
  return -1;
}

SurfaceSize DisplaySurfaceSize(const ViewerInfo& info) {
  if (info.frames.empty() || info.width == 0 || info.height == 0)
    return {kDefaultWidth, kDefaultHeight};
  return {info.width, info.height};
}

void StepSlots(ViewerInfo& info, int selectedTilt, int direction) {
  if (selectedTilt > 0 && selectedTilt < kTiltSlotCount) {
    StepOne(info.tiltSlots[selectedTilt], direction);
  } else if (selectedTilt == 0) {
    for (int k = 1; k < kTiltSlotCount; ++k)
      if (info.tiltMask & (1u << k)) StepOne(info.tiltSlots[k], direction);
  }
}

double DisplayAngleFor(const ViewerInfo& info, int selectedTilt, int frameIndex) {
  int source = frameIndex;
  if (selectedTilt == 0) {
    const int reference = ReferenceSlot(info);
    // With slot 0 selected, the angle follows the reference slot's current frame, so the in-plane
    // turn matches that slot's stage angle.
    if (reference > 0) source = info.tiltSlots[reference].current;
  }
  // An index outside the table gives 360, the same as a frame at stage angle 0.
  if (source < 0 || static_cast<size_t>(source) >= info.frames.size()) return 360.0;
  return 360.0 - static_cast<double>(info.frames[static_cast<size_t>(source)].angle);
}

ShownFrame ShownFrameAt(const ViewerInfo& info, int selectedTilt, int frameIndex) {
  return {frameIndex, selectedTilt == 0, DisplayAngleFor(info, selectedTilt, frameIndex)};
}

int32_t PanelAngleOf(double theta) {
  if (theta == 0.0) return 0;
  // The value is truncated toward zero: theta 90 gives 27000, and theta 359.999 gives 0.
  return static_cast<int32_t>((360.0 - theta) * 100.0);
}

int DragThreshold(int percent) {
  // The bands leave 30, 50, 70 and 80 between two neighbours; each of these
  // joins the band below it so that the threshold never drops farther out.
  if (percent < 31) return 0;
  if (percent < 51) return 2;
  if (percent < 71) return 3;
  if (percent < 81) return 5;
  return 10;
}

int NextTiltDown(uint8_t tiltMask, int selectedTilt) {
  for (int k = selectedTilt + 1; k < kTiltSlotCount; ++k)
    if (k >= 0 && (tiltMask & (1u << k))) return k;
  return -1;
}

int NextTiltUp(uint8_t tiltMask, int selectedTilt) {
  for (int k = selectedTilt - 1; k >= 0; --k)
    if (k < kTiltSlotCount && (tiltMask & (1u << k))) return k;
  return -1;
}

int FramesPerTurn(const ViewerInfo& info, int selectedTilt) {
  const int slot = selectedTilt == 0 ? ReferenceSlot(info) : selectedTilt;
  // Slot 0 without a reference slot gives -1 here, and so one frame per turn.
  if (slot < 0 || slot >= kTiltSlotCount) return 1;
  const TiltSlot& s = info.tiltSlots[slot];
  return std::max(1, s.last - s.first + 1);
}

DragResult EvaluateDrag(const DragInput& in) {
  DragResult result;
  result.carry = in.carry;
  const int w = in.width, h = in.height;
  // Outside the rectangle, or while a picture waits to be painted, the move is ignored: the cursor
  // stays and the carry passes through unchanged.
  if (in.x < 0 || in.x > w || in.y < 0 || in.y > h || in.dirty) return result;

  // The centre zone spans a tenth of each side: w = 800 gives columns 361 to 439 around cx = 400.
  const int zx = w / 20, zy = h / 20, cx = w / 2, cy = h / 2;
  const bool centre = cx - zx < in.x && in.x < cx + zx && cy - zy < in.y && in.y < cy + zy;
  const int dx = std::abs(in.x - cx), dy = std::abs(in.y - cy);
  double pct = 0;
  // The distance along the dominant axis is taken as a percentage of the half size: x = 700 in w =
  // 800 is 75 per cent, which gives a threshold of 5.
  if (dx > dy)
    pct = w > 0 ? 100.0 * dx / (w * 0.5) : 0;
  else
    pct = h > 0 ? 100.0 * dy / (h * 0.5) : 0;
  const int threshold = DragThreshold(static_cast<int>(pct));

  result.cursor = centre ? DragCursor::Tilt : (in.leftDown ? DragCursor::Grab : DragCursor::Hand);
  if (!in.leftDown) return result;

  const int mx = in.x - in.lastX, my = in.y - in.lastY;
  const int adx = std::abs(mx), ady = std::abs(my);
  if (adx > ady) {
    if (adx <= threshold) return result;
  } else {
    if (ady <= threshold) return result;
    // Only a mainly vertical move inside the centre zone changes the tilt. It is accepted even
    // with no further slot, and then no SelectTilt is set.
    if (centre) {
      const int k = my > 0 ? NextTiltDown(in.tiltMask, in.selectedTilt)
                           : NextTiltUp(in.tiltMask, in.selectedTilt);
      if (k >= 0) {
        result.action = DragAction::SelectTilt;
        result.tilt = k;
      }
      result.accepted = true;
      return result;
    }
  }
  result.accepted = true;

  // The object turns by the angle the move sweeps around the centre, so a
  // move of any length turns as far as the hand went round, and the right
  // way. Screen y grows downwards: a growing angle is clockwise, forward.
  const double turns = SweptAngle(in.lastX - cx, in.lastY - cy, in.x - cx, in.y - cy) / (2.0 * kPi);
  // With 36 frames per turn, a 15-degree sweep adds 1.5 steps: one step is taken now and 0.5 is
  // carried.
  double total = in.carry + turns * std::max(1, in.framesPerTurn);
  // A sweep of exactly whole frames must not fall short by a rounding error.
  const double nearest = std::round(total);
  if (std::fabs(total - nearest) < 1e-9) total = nearest;
  // trunc rounds toward zero, so a backward remainder keeps its negative sign in the carry.
  const double whole = std::trunc(total);
  result.carry = total - whole;
  if (whole != 0) {
    result.action = whole > 0 ? DragAction::StepForward : DragAction::StepBack;
    result.steps = static_cast<int>(std::fabs(whole));
  }
  return result;
}

DragCursor ButtonCursor(int x, int y, int width, int height, bool pressed) {
  if (std::abs(x - width / 2) < 100 && std::abs(y - height / 2) < 100) return DragCursor::Tilt;
  return pressed ? DragCursor::Grab : DragCursor::Hand;
}

double FitScale(double pw, double ph, double ww, double wh) {
  // Non-positive or NaN sizes fail this test and give 0.
  if (!(ww > 0 && wh > 0 && pw > 0 && ph > 0)) return 0;  // nothing to fit
  double g = 1.0;
  double r;
  // The divisor starts by fitting the width when the picture is wider, else the height. It then
  // grows by ever larger factors until the other side fits too: 1600 x 1200 into 800 x 500 starts
  // at r = 2 (height 600) and grows until 1200 / r is at most 500.
  if (pw > ph) {
    r = pw / ww;
    while (ph / r > wh) {
      g = g - 0.0001;
      r = r / g;
    }
  } else {
    r = ph / wh;
    while (pw / r > ww) {
      g = g - 0.0001;
      r = r / g;
    }
  }
  return r;
}
