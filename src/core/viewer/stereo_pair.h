// Which two frames of a turn make a stereo pair, and which is which eye. The
// one rule for every stereo picture (viewer, lumtool, videos, web page); the
// pictures themselves are mixed by core/imaging/stereo_picture.h.
//
// At a tilt of 25 to 55 degrees, turning the stage by a few degrees moves
// near and far parts of the object sideways by different amounts, as two
// eyes a little apart see them. The shown frame is one eye; the other eye's
// frame is k steps on around the slot's turn, k = the parallax divided by the
// slot's angle step, rounded, at least 1 and less than the slot's frame
// count. A full turn wraps past its last frame to its first; a turn of less
// than 360 degrees pairs its last frames with the ones k steps before them
// instead. The eyes follow the stage's sense of turning: a larger stage
// angle is the stage turned clockwise as seen from above (the expansion turns
// each stored picture back by 360 - its angle), which moves the parts nearer
// the camera to the left in the picture, so the frame further on in stage
// angle is the right eye's. Near parts then lie further right in the left
// eye's picture than in the right eye's (crossed disparity) and appear in
// front. Tilt 0 (slot 0) is the turn in the picture's plane: no depth.
//
//   StereoPair pair = StereoPairAt(info, slot, info.tiltSlots[slot].current, kDefaultParallax);
//   if (pair.status == StereoPairStatus::Ok) ... pair.left, pair.right ...
#pragma once
#include <vector>

#include "core/datafile/viewer_info.h"

struct ShownFrame;

inline constexpr double kDefaultParallax = 6.0;  // degrees of stage turn between the eyes
inline constexpr double kMinParallax = 2.0;
inline constexpr double kMaxParallax = 20.0;

enum class StereoPairStatus {
  Ok,
  NoSlot,    // the slot is not present, or the frame is not one of its frames
  FlatTilt,  // slot 0: the turn is in the picture's plane
  NoTurn,    // the slot has one frame, or all its frames at one stage angle
};

struct StereoPair {
  StereoPairStatus status = StereoPairStatus::NoSlot;
  int left = -1;  // frame indices into ViewerInfo::frames
  int right = -1;
  int steps = 0;         // frames between the two along the turn (k)
  double angleStep = 0;  // the slot's mean stage angle step, in degrees
};

// The slot's turn as the pairs see it: its frame count, its mean stage angle
// step (signed: positive when the angle grows from frame to frame) and
// whether it goes the whole way round (then pairs wrap past its last frame).
struct StereoTurn {
  StereoPairStatus status = StereoPairStatus::NoSlot;
  int count = 0;
  double step = 0;
  bool full = false;
};
StereoTurn StereoTurnOf(const ViewerInfo& info, int slot);

// Frames between the two eyes (k) on a turn of that step at the parallax.
int StereoSteps(const StereoTurn& turn, double parallax);

// The pair for showing frame `frame` of tilt slot `slot` (0 to 4) with the
// parallax in degrees of stage turn (taken as kMinParallax to kMaxParallax).
StereoPair StereoPairAt(const ViewerInfo& info, int slot, int frame, double parallax);

// The pairs for a stereo video of pictures shown at slot (FullTurn,
// TurnsAtSlots), one for each picture's frame, in out. The first status that
// is not Ok stops it and is returned (out is then incomplete).
StereoPairStatus StereoPairsFor(const ViewerInfo& info, int slot,
                                const std::vector<ShownFrame>& pictures, double parallax,
                                std::vector<StereoPair>& out);

// The frame of the slot whose stage angle lies nearest to stageAngle
// (degrees, round the circle; the earlier of two as near); -1 for an absent
// slot.
int NearestFrameAt(const ViewerInfo& info, int slot, double stageAngle);
