/*
 * Picks stereo pairs from a slot's frame range and stage angles. StereoTurnOf measures the turn,
 * StereoSteps turns the parallax into a frame distance k, and StereoPairAt uses both to choose and
 * order the two eyes' frames. Each entry checks the slot with SlotPresent first, so the frame
 * indices read below stay inside info.frames.
 */
#include "core/viewer/stereo_pair.h"

#include <algorithm>
#include <cmath>

#include "core/viewer/view_rules.h"

namespace {

// b - a round the circle, in (-180, 180].
double TurnBetween(double a, double b) {
  // fmod keeps the sign of b - a, so d lies in (-360, 360) before the two folds: a = 350, b = 10
  // gives -340, then 20.
  double d = std::fmod(b - a, 360.0);
  if (d <= -180.0) d += 360.0;
  if (d > 180.0) d -= 360.0;
  return d;
}

bool SlotPresent(const ViewerInfo& info, int slot) {
  // A slot counts as present only when its mask bit is set and first..last is a non-empty range
  // that lies inside the frame table.
  if (slot < 0 || slot >= kTiltSlotCount || !(info.tiltMask & (1u << slot))) return false;
  const TiltSlot& s = info.tiltSlots[slot];
  return s.first >= 0 && s.first <= s.last && size_t(s.last) < info.frames.size();
}

}  // namespace

StereoTurn StereoTurnOf(const ViewerInfo& info, int slot) {
  StereoTurn turn;
  if (!SlotPresent(info, slot)) return turn;
  if (slot == 0) {
    turn.status = StereoPairStatus::FlatTilt;
    return turn;
  }
  const TiltSlot& s = info.tiltSlots[slot];
  turn.count = s.last - s.first + 1;
  // The mean step along the slot's frames, signed.
  double travel = 0;
  for (int i = s.first; i < s.last; ++i)
    travel += TurnBetween(info.frames[size_t(i)].angle, info.frames[size_t(i) + 1].angle);
  // Summing wrapped steps lets a turn cross 0/360 without a jump. A net travel of 0 leaves no
  // direction by which to order the eyes.
  if (turn.count < 2 || travel == 0) {
    turn.status = StereoPairStatus::NoTurn;
    return turn;
  }
  turn.status = StereoPairStatus::Ok;
  turn.step = travel / (turn.count - 1);
  const double size = std::fabs(turn.step);
  // The turn is full when its frames cover the circle to within half a step: 36 frames of 10
  // degrees give 360 > 355 and are full, while 35 give 350 and are not.
  turn.full = turn.count * size > 360.0 - size / 2;
  return turn;
}

int StereoSteps(const StereoTurn& turn, double parallax) {
  if (turn.status != StereoPairStatus::Ok) return 0;
  if (!(parallax >= kMinParallax)) parallax = kMinParallax;  // also for NaN
  parallax = std::min(parallax, kMaxParallax);
  // A parallax of 6 on 10-degree steps rounds 0.6 to 1, and on 3-degree steps gives 2. The cap of
  // count - 1 keeps the other frame distinct from the shown one.
  return std::min(turn.count - 1, std::max(1, int(std::lround(parallax / std::fabs(turn.step)))));
}

StereoPair StereoPairAt(const ViewerInfo& info, int slot, int frame, double parallax) {
  StereoPair pair;
  if (!SlotPresent(info, slot)) return pair;
  const TiltSlot& s = info.tiltSlots[slot];
  if (frame < s.first || frame > s.last) return pair;
  const StereoTurn turn = StereoTurnOf(info, slot);
  if (turn.status != StereoPairStatus::Ok) {
    pair.status = turn.status;
    return pair;
  }
  const int n = turn.count;
  const int k = StereoSteps(turn, parallax);
  const int at = frame - s.first;
  int other = at + k;
  // Past the end, a full turn wraps (n = 36, at = 35, k = 2 gives 1). A partial turn looks k back
  // instead, clamped to 0, so steps is then at - other.
  if (other >= n) other = turn.full ? other - n : std::max(0, at - k);
  const bool ahead = turn.full || other > at;
  // The frame further on in stage angle is the right eye's.
  const bool otherIsRight = ahead == (turn.step > 0);
  pair.status = StereoPairStatus::Ok;
  pair.left = s.first + (otherIsRight ? at : other);
  pair.right = s.first + (otherIsRight ? other : at);
  pair.steps = ahead ? k : at - other;
  pair.angleStep = std::fabs(turn.step);
  return pair;
}

int NearestFrameAt(const ViewerInfo& info, int slot, double stageAngle) {
  if (!SlotPresent(info, slot)) return -1;
  const TiltSlot& s = info.tiltSlots[slot];
  int nearest = s.first;
  // 361 exceeds any wrapped distance, which is at most 180, so some frame is always taken. The
  // strict < keeps the earlier of two equal distances.
  double best = 361.0;
  for (int i = s.first; i <= s.last; ++i) {
    const double d = std::fabs(TurnBetween(info.frames[size_t(i)].angle, stageAngle));
    if (d < best) {
      best = d;
      nearest = i;
    }
  }
  return nearest;
}

StereoPairStatus StereoPairsFor(const ViewerInfo& info, int slot,
                                const std::vector<ShownFrame>& pictures, double parallax,
                                std::vector<StereoPair>& out) {
  out.clear();
  out.reserve(pictures.size());
  for (const ShownFrame& shown : pictures) {
    out.push_back(StereoPairAt(info, slot, shown.frame, parallax));
    if (out.back().status != StereoPairStatus::Ok) return out.back().status;
  }
  return StereoPairStatus::Ok;
}
