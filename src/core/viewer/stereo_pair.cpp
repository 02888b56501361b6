#include "core/viewer/stereo_pair.h"

#include <algorithm>
#include <cmath>

#include "core/viewer/view_rules.h"

namespace {

// b - a round the circle, in (-180, 180].
double TurnBetween(double a, double b) {
  double d = std::fmod(b - a, 360.0);
  if (d <= -180.0) d += 360.0;
  if (d > 180.0) d -= 360.0;
  return d;
}

bool SlotPresent(const ViewerInfo& info, int slot) {
  if (slot < 0 || slot >= kTiltSlotCount || !(info.tiltMask & (1u << slot))) return false;
  const TiltSlot& s = info.tiltSlots[slot];
  return s.first >= 0 && s.first <= s.last && size_t(s.last) < info.frames.size();
}

}  // namespace

StereoPair StereoPairAt(const ViewerInfo& info, int slot, int frame, double parallax) {
  StereoPair pair;
  if (!SlotPresent(info, slot)) return pair;
  const TiltSlot& s = info.tiltSlots[slot];
  if (frame < s.first || frame > s.last) return pair;
  if (slot == 0) {
    pair.status = StereoPairStatus::FlatTilt;
    return pair;
  }
  const int n = s.last - s.first + 1;
  // The mean step along the slot's frames, signed: positive when the stage
  // angle grows from frame to frame.
  double travel = 0;
  for (int i = s.first; i < s.last; ++i)
    travel += TurnBetween(info.frames[size_t(i)].angle, info.frames[size_t(i) + 1].angle);
  if (n < 2 || travel == 0) {
    pair.status = StereoPairStatus::NoTurn;
    return pair;
  }
  if (!(parallax >= kMinParallax)) parallax = kMinParallax;  // also for NaN
  parallax = std::min(parallax, kMaxParallax);
  const double step = travel / (n - 1);
  const double size = std::fabs(step);
  const int k = std::min(n - 1, std::max(1, int(std::lround(parallax / size))));
  const bool fullTurn = n * size > 360.0 - size / 2;
  const int at = frame - s.first;
  int other = at + k;
  if (other >= n) other = fullTurn ? other - n : std::max(0, at - k);
  const bool ahead = fullTurn || other > at;
  // The frame further on in stage angle is the right eye's.
  const bool otherIsRight = ahead == (step > 0);
  pair.status = StereoPairStatus::Ok;
  pair.left = s.first + (otherIsRight ? at : other);
  pair.right = s.first + (otherIsRight ? other : at);
  pair.steps = ahead ? k : at - other;
  pair.angleStep = size;
  return pair;
}

int NearestFrameAt(const ViewerInfo& info, int slot, double stageAngle) {
  if (!SlotPresent(info, slot)) return -1;
  const TiltSlot& s = info.tiltSlots[slot];
  int nearest = s.first;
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
