#include "core/viewer/view_rules.h"
#include "core/viewer/zoom_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace {

struct RecordingHub : ViewerHub {
  std::vector<std::pair<int, ViewerNotice>> notices;
  int OnViewerNotify(int wParam, const ViewerNotice& notice) override {
    notices.emplace_back(wParam, notice);
    return 0;
  }
};

ViewerInfo InfoWithTilts(const std::vector<int>& tilts, int angleStep = 10) {
  ViewerInfo info;
  int angle = 0;
  int previousTilt = -1;
  for (size_t i = 0; i < tilts.size(); ++i) {
    if (tilts[i] != previousTilt) angle = 0;
    previousTilt = tilts[i];
    FrameEntry entry;
    entry.serial = static_cast<int>(i);
    entry.tilt = tilts[i];
    entry.angle = angle;
    angle += angleStep;
    info.frames.push_back(entry);
  }
  return info;
}

}  // namespace

TEST(ScanTiltSlots, RunsGiveSlotsMaskAndNoticesInOrder) {
  ViewerInfo info = InfoWithTilts({0, 0, 25, 25, 25, 35});
  info.tiltSlots[4] = {7, 9, 8};  // stale values from earlier data
  RecordingHub hub;
  ScanTiltSlots(info, &hub);

  const int expected[5][3] = {{0, 1, 0}, {2, 4, 2}, {5, 5, 5}, {0, 0, 0}, {0, 0, 0}};
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(info.tiltSlots[k].first, expected[k][0]);
    EXPECT_EQ(info.tiltSlots[k].last, expected[k][1]);
    EXPECT_EQ(info.tiltSlots[k].current, expected[k][2]);
  }
  EXPECT_EQ(info.tiltMask, 0b00111);
  ASSERT_EQ(hub.notices.size(), 5u);
  const int tilts[] = {-1, 0, 1, 2};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(hub.notices[size_t(i)].first, VN_PANEL_ENABLE_TILT);
    EXPECT_EQ(hub.notices[size_t(i)].second.tilt, tilts[i]);
  }
  EXPECT_EQ(hub.notices[4].first, VN_PANEL_DATA_READY);
}

TEST(ScanTiltSlots, UnlistedTiltStartsARunReportedAsSlotZeroWithoutIndices) {
  ViewerInfo info = InfoWithTilts({25, 25, 30, 30, 45});
  RecordingHub hub;
  ScanTiltSlots(info, &hub);
  EXPECT_EQ(info.tiltMask, 0b01010);
  EXPECT_EQ(info.tiltSlots[0].first, 0);
  EXPECT_EQ(info.tiltSlots[0].last, 0);
  EXPECT_EQ(info.tiltSlots[1].last, 1);
  EXPECT_EQ(info.tiltSlots[3].first, 4);
  std::vector<int> enables;
  for (auto& [w, n] : hub.notices)
    if (w == VN_PANEL_ENABLE_TILT) enables.push_back(n.tilt);
  // Each frame of the unlisted tilt differs from slot 0's angle, so each one
  // counts as a new run.
  EXPECT_EQ(enables, (std::vector<int>{-1, 1, 0, 0, 3}));
}

TEST(ScanTiltSlots, EmptyTableStillAnnouncesDataReady) {
  ViewerInfo info;
  RecordingHub hub;
  ScanTiltSlots(info, &hub);
  EXPECT_EQ(info.tiltMask, 0);
  ASSERT_EQ(hub.notices.size(), 2u);
  EXPECT_EQ(hub.notices[1].first, VN_PANEL_DATA_READY);
  EXPECT_EQ(ReferenceSlot(info), -1);
}

TEST(StepSlots, WrapsWithinTheSelectedSlot) {
  ViewerInfo info = InfoWithTilts({0, 25, 25, 25, 35, 35});
  ScanTiltSlots(info, nullptr);
  struct Case {
    int tilt, direction, start, expected;
  } cases[] = {
      {1, +1, 1, 2}, {1, +1, 3, 1},  // forward, and from the last frame to the first
      {1, -1, 2, 1}, {1, -1, 1, 3},  // back, and from the first to the last
      {2, +1, 5, 4}, {2, -1, 4, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tilt << " " << c.direction << " " << c.start);
    info.tiltSlots[c.tilt].current = c.start;
    StepSlots(info, c.tilt, c.direction);
    EXPECT_EQ(info.tiltSlots[c.tilt].current, c.expected);
  }
}

TEST(StepSlots, SlotZeroMovesEveryPresentSlotOnItsOwnRange) {
  // slot 0: 0..1, slot 1: 2..4, slot 3: 5..6; slot 2 absent.
  ViewerInfo info = InfoWithTilts({0, 0, 25, 25, 25, 45, 45});
  ScanTiltSlots(info, nullptr);
  info.tiltSlots[2] = {9, 9, 9};  // absent slots keep whatever they hold
  info.tiltSlots[1].current = 4;
  info.tiltSlots[3].current = 5;

  StepSlots(info, 0, +1);
  EXPECT_EQ(info.tiltSlots[1].current, 2);  // wrapped
  EXPECT_EQ(info.tiltSlots[3].current, 6);
  EXPECT_EQ(info.tiltSlots[0].current, 0);  // slot 0 never moves
  EXPECT_EQ(info.tiltSlots[2].current, 9);

  StepSlots(info, 0, -1);
  StepSlots(info, 0, -1);
  EXPECT_EQ(info.tiltSlots[1].current, 3);
  EXPECT_EQ(info.tiltSlots[3].current, 6);  // wrapped back from its first
  EXPECT_EQ(info.tiltSlots[0].current, 0);
}

TEST(DisplayAngle, SlotZeroFollowsTheReferenceSlotsStagePosition) {
  // Data starting at 25 degrees: slot 0 is empty, frame 0 turned by the
  // reference slot's current frame.
  ViewerInfo info = InfoWithTilts({25, 25, 25, 35}, 30);
  ScanTiltSlots(info, nullptr);
  EXPECT_EQ(ReferenceSlot(info), 1);
  info.tiltSlots[1].current = 2;  // stage angle 60
  EXPECT_DOUBLE_EQ(DisplayAngleFor(info, 0, 0), 300.0);
  EXPECT_DOUBLE_EQ(DisplayAngleFor(info, 1, 1), 330.0);  // own stage angle 30
  EXPECT_DOUBLE_EQ(DisplayAngleFor(info, 2, 3), 360.0);

  ViewerInfo flat = InfoWithTilts({0, 0}, 90);  // no reference slot: own angle
  ScanTiltSlots(flat, nullptr);
  EXPECT_DOUBLE_EQ(DisplayAngleFor(flat, 0, 1), 270.0);
}

TEST(PanelAngle, HundredthsOfTheStageAngle) {
  const std::pair<double, int> cases[] = {
      {0.0, 0}, {360.0, 0}, {359.5, 50}, {270.0, 9000}, {0.001, 35999}};
  for (auto [theta, expected] : cases) EXPECT_EQ(PanelAngleOf(theta), expected) << theta;
}

TEST(DragThreshold, BandsByDistanceFromTheCentre) {
  const std::pair<int, int> cases[] = {{0, 0},  {29, 0}, {30, 0}, {31, 2},  {40, 2},
                                       {49, 2}, {50, 2}, {51, 3}, {69, 3},  {70, 3},
                                       {71, 5}, {79, 5}, {80, 5}, {81, 10}, {100, 10}};
  for (auto [pct, t] : cases) EXPECT_EQ(DragThreshold(pct), t) << pct;
}

namespace {
// A 1000 x 800 window: centre (500, 400), centre zone 450..550 x 360..440;
// 360 frames a turn unless a test says otherwise.
DragInput Drag(int lastX, int lastY, int x, int y, int tilt = 1, uint8_t mask = 0b11111) {
  DragInput in;
  in.width = 1000;
  in.height = 800;
  in.lastX = lastX;
  in.lastY = lastY;
  in.x = x;
  in.y = y;
  in.leftDown = true;
  in.selectedTilt = tilt;
  in.tiltMask = mask;
  in.framesPerTurn = 360;
  return in;
}

// Feeds a stroke to the rule as the view does (the last accepted point and
// the carry kept between moves) and returns the frames turned, + forward.
int TurnOfStroke(const std::vector<std::pair<int, int>>& points, int framesPerTurn) {
  int turned = 0;
  DragInput in = Drag(points[0].first, points[0].second, 0, 0);
  in.framesPerTurn = framesPerTurn;
  for (size_t i = 1; i < points.size(); ++i) {
    in.x = points[i].first;
    in.y = points[i].second;
    const DragResult r = EvaluateDrag(in);
    if (r.action == DragAction::StepForward) turned += r.steps;
    if (r.action == DragAction::StepBack) turned -= r.steps;
    in.carry = r.carry;
    if (r.accepted) {
      in.lastX = in.x;
      in.lastY = in.y;
    }
  }
  return turned;
}

// Points on a circle around the centre from `from` to `to` degrees
// (clockwise on the screen as the angle grows), in `moves` equal moves.
std::vector<std::pair<int, int>> Arc(double radius, double from, double to, int moves) {
  std::vector<std::pair<int, int>> points;
  for (int i = 0; i <= moves; ++i) {
    const double a = (from + (to - from) * i / moves) * 3.14159265358979 / 180.0;
    points.emplace_back(int(std::lround(500 + radius * std::cos(a))),
                        int(std::lround(400 + radius * std::sin(a))));
  }
  return points;
}
}  // namespace

TEST(EvaluateDrag, MovesTurnByTheDirectionTheySweepAroundTheCentre) {
  struct Case {
    const char* what;
    DragInput in;
    DragAction action;
  } cases[] = {
      {"upper half, right", Drag(100, 100, 120, 100), DragAction::StepForward},
      {"upper half, left", Drag(120, 100, 100, 100), DragAction::StepBack},
      {"lower half, left", Drag(120, 700, 100, 700), DragAction::StepForward},
      {"lower half, right", Drag(100, 700, 120, 700), DragAction::StepBack},
      {"left side, up", Drag(100, 300, 100, 280), DragAction::StepForward},
      {"left side, down", Drag(100, 280, 100, 300), DragAction::StepBack},
      {"right side, down", Drag(900, 280, 900, 300), DragAction::StepForward},
      {"right side, up", Drag(900, 300, 900, 280), DragAction::StepBack},
      {"diagonal tie is vertical", Drag(700, 300, 710, 310), DragAction::StepForward},
      // Straight out from the centre the hand goes round nowhere.
      {"radial move", Drag(500, 100, 500, 120), DragAction::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DragResult r = EvaluateDrag(c.in);
    EXPECT_EQ(r.action, c.action);
    EXPECT_EQ(r.steps >= 1, c.action != DragAction::None);
    EXPECT_TRUE(r.accepted);
  }
}

TEST(EvaluateDrag, DeadZoneHoldsTheLastPointUntilPassed) {
  // 40 per cent of the half width right of the centre: threshold 2.
  DragInput in = Drag(700, 200, 701, 200);
  EXPECT_FALSE(EvaluateDrag(in).accepted);
  in.x = 702;
  EXPECT_FALSE(EvaluateDrag(in).accepted);
  in.x = 703;  // 3 px from the unchanged last point
  EXPECT_TRUE(EvaluateDrag(in).accepted);
  // Far out (threshold 10) 10 px is not enough.
  EXPECT_FALSE(EvaluateDrag(Drag(990, 400, 990, 410)).accepted);
}

TEST(SweptAngle, DifferenceOfTheAnglesFromMinusToPlusHalfATurn) {
  const double kDeg = 3.14159265358979 / 180.0;
  const struct {
    double fx, fy, tx, ty, degrees;
  } cases[] = {
      {100, 0, 0, 100, 90},       // 3 to 6 o'clock: clockwise on the screen
      {0, 100, 100, 0, -90},      // and back
      {-100, 1, -100, -1, 1.15},  // across the left, where the angles wrap
      {-100, -1, -100, 1, -1.15},
      {100, 0, -100, 0, 180},  // half a turn is taken clockwise, either way
      {-100, 0, 100, 0, 180},
      {0, -50, 0, -300, 0},  // straight out
  };
  for (const auto& c : cases)
    EXPECT_NEAR(SweptAngle(c.fx, c.fy, c.tx, c.ty) / kDeg, c.degrees, 0.01)
        << c.fx << "," << c.fy << " to " << c.tx << "," << c.ty;
}

TEST(EvaluateDrag, AFastStrokeTurnsByTheAngleItSwept) {
  // One pointer event per stroke (or two), as a busy machine, a remote
  // desktop or a tablet delivers it, 10 degrees a frame: the frames turned
  // are the whole frames of the angle swept, clockwise forward.
  struct Case {
    const char* what;
    double radius, from, to;
    int moves, frames;
  } cases[] = {
      {"95 degrees", 300, -120, -25, 1, 9},
      {"120 degrees", 300, -150, -30, 1, 12},
      {"150 degrees", 300, -150, 0, 1, 15},
      {"185 degrees in two moves", 300, -160, 25, 2, 18},
      {"3 to 6 o'clock", 300, 0, 90, 1, 9},
      {"top, right, bottom", 300, -90, 90, 2, 18},
      {"across 9 o'clock", 200, 150, 235, 1, 8},
      {"counter-clockwise, 6 to 3 o'clock", 300, 90, 0, 1, -9},
      {"counter-clockwise, 175 degrees in two moves", 300, 100, -75, 2, -17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TurnOfStroke(Arc(c.radius, c.from, c.to, c.moves), 36), c.frames);
  }
  // The part of a frame left over is carried to the next move.
  DragInput in = Drag(800, 400, 500, 100);  // a quarter turn from 3 o'clock
  in.framesPerTurn = 10;
  DragResult r = EvaluateDrag(in);
  EXPECT_EQ(r.action, DragAction::StepBack);
  EXPECT_EQ(r.steps, 2);
  EXPECT_NEAR(r.carry, -0.5, 1e-9);
  in.carry = r.carry;
  in.lastX = 500;
  in.lastY = 100;
  in.x = 800;
  in.y = 400;  // back again: the carry first, then two frames
  r = EvaluateDrag(in);
  EXPECT_EQ(r.action, DragAction::StepForward);
  EXPECT_EQ(r.steps, 2);
  EXPECT_NEAR(r.carry, 0, 1e-9);
}

TEST(EvaluateDrag, AStrokeTurnsTheSameInManySmallOrFewLargeMoves) {
  // 95 degrees at 36 frames a turn is 9.5 frame steps: 9 steps, whatever
  // the mouse's event rate.
  struct Case {
    double radius, from, to;
    int expected;
  } cases[] = {
      {300, -120, -25, 9},  // upper half into the right side, clockwise
      {200, 150, 55, -9},   // lower left into the lower right, counter-clockwise
      {350, 200, 295, 9},   // left side up into the top
  };
  for (const Case& c : cases) {
    for (int moves : {380, 95, 20, 5, 2, 1}) {
      SCOPED_TRACE(testing::Message() << c.from << " to " << c.to << " in " << moves);
      EXPECT_EQ(TurnOfStroke(Arc(c.radius, c.from, c.to, moves), 36), c.expected);
    }
  }
  // There and back (a little past the start) ends on the frame it started on.
  std::vector<std::pair<int, int>> path = Arc(300, -120, -25, 190);
  const std::vector<std::pair<int, int>> back = Arc(300, -25, -125, 200);
  path.insert(path.end(), back.begin() + 1, back.end());
  EXPECT_EQ(TurnOfStroke(path, 36), 0);
  // Two whole turns in many moves are two turns of frames.
  EXPECT_EQ(TurnOfStroke(Arc(300, 0, 720, 100), 36), 72);
}

TEST(FramesPerTurn, TheSlotADragSteps) {
  ViewerInfo info = InfoWithTilts({0, 0, 25, 25, 25, 35});
  ScanTiltSlots(info, nullptr);
  EXPECT_EQ(FramesPerTurn(info, 1), 3);
  EXPECT_EQ(FramesPerTurn(info, 2), 1);
  EXPECT_EQ(FramesPerTurn(info, 0), 3);  // slot 0 steps the reference slot
  ViewerInfo flat = InfoWithTilts({0, 0, 0});
  ScanTiltSlots(flat, nullptr);
  EXPECT_EQ(FramesPerTurn(flat, 0), 1);  // no reference slot
}

TEST(EvaluateDrag, IgnoredOutsideTheWindowWhileDirtyAndWithoutButton) {
  DragInput in = Drag(100, 100, 120, 100);
  in.dirty = true;
  EXPECT_EQ(EvaluateDrag(in).cursor, DragCursor::None);
  EXPECT_FALSE(EvaluateDrag(in).accepted);
  in = Drag(100, 100, 1001, 100);
  EXPECT_EQ(EvaluateDrag(in).cursor, DragCursor::None);
  in = Drag(100, 100, 120, 100);
  in.leftDown = false;
  DragResult r = EvaluateDrag(in);
  EXPECT_EQ(r.cursor, DragCursor::Hand);
  EXPECT_FALSE(r.accepted);
  EXPECT_EQ(EvaluateDrag(Drag(100, 100, 120, 100)).cursor, DragCursor::Grab);
  EXPECT_EQ(EvaluateDrag(Drag(500, 390, 500, 400)).cursor, DragCursor::Tilt);
}

TEST(EvaluateDrag, VerticalStrokeThroughTheCentreWalksPresentTilts) {
  struct Case {
    int tilt;
    uint8_t mask;
    int dy;
    int expected;  // -1: nothing happens
  } cases[] = {
      {1, 0b11111, +10, 2},  {1, 0b10011, +10, 4},  // slots 2 and 3 absent
      {4, 0b11111, +10, -1}, {0, 0b11111, -10, -1}, {3, 0b11111, -10, 2},
      {3, 0b01010, -10, 1},  {1, 0b00010, -10, -1},  // slot 0 absent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tilt << " " << int(c.mask) << " " << c.dy);
    DragResult r = EvaluateDrag(Drag(500, 395, 500, 395 + c.dy, c.tilt, c.mask));
    if (c.expected < 0) {
      EXPECT_EQ(r.action, DragAction::None);
    } else {
      EXPECT_EQ(r.action, DragAction::SelectTilt);
      EXPECT_EQ(r.tilt, c.expected);
    }
    EXPECT_TRUE(r.accepted);
  }
}

TEST(ButtonCursor, FixedSquareAroundTheCentre) {
  EXPECT_EQ(ButtonCursor(599, 499, 1000, 800, true), DragCursor::Tilt);
  EXPECT_EQ(ButtonCursor(600, 400, 1000, 800, true), DragCursor::Grab);
  EXPECT_EQ(ButtonCursor(600, 400, 1000, 800, false), DragCursor::Hand);
}

TEST(FitScale, ShrinksAndEnlargesToFit) {
  EXPECT_DOUBLE_EQ(FitScale(1600, 1200, 800, 700), 2.0);
  const double r = FitScale(1600, 1200, 800, 500);
  EXPECT_NEAR(r, 2.4025, 0.0005);
  EXPECT_EQ(static_cast<int>(1600 / r), 665);
  EXPECT_EQ(static_cast<int>(1200 / r), 499);
  EXPECT_DOUBLE_EQ(FitScale(640, 480, 1600, 1200), 0.4);
  // A portrait picture takes the height first.
  EXPECT_DOUBLE_EQ(FitScale(600, 800, 1000, 400), 2.0);
  EXPECT_EQ(FitScale(1600, 1200, 0, 500), 0.0);  // no window: nothing to fit
}

TEST(ZoomRules, StepsMultiplyStopAtOneAndStayInRange) {
  EXPECT_DOUBLE_EQ(StepZoom(1, 1), 1.25);
  EXPECT_DOUBLE_EQ(StepZoom(1, 2), 1.5625);
  EXPECT_DOUBLE_EQ(StepZoom(1.25, -1), 1);
  // From a fit scale, stepping across actual size lands on it exactly.
  EXPECT_DOUBLE_EQ(StepZoom(0.9, 1), 1);
  EXPECT_DOUBLE_EQ(StepZoom(1.1, -1), 1);
  EXPECT_DOUBLE_EQ(StepZoom(0.9, 2), 1.25);
  EXPECT_DOUBLE_EQ(StepZoom(30, 3), kMaxZoom);
  EXPECT_DOUBLE_EQ(StepZoom(0.07, -2), kMinZoom);
}

TEST(ZoomRules, LayoutCentresSmallPicturesAndScrollsLargeOnes) {
  // 160 x 120 at 2 in a 400 x 200 window: centred across, scrolled down.
  const ZoomLayout l = LayoutAtZoom(160, 120, 2, 400, 200);
  EXPECT_EQ(l.width, 320);
  EXPECT_EQ(l.height, 240);
  EXPECT_EQ(l.left, 40);
  EXPECT_EQ(l.top, 0);
  EXPECT_EQ(l.rangeX, 0);
  EXPECT_EQ(l.rangeY, 40);
  // The picture point lands under the pointer where the range allows it.
  const ScrollPosition s = ScrollToShow(l, 2, 80, 70, 200, 100);
  EXPECT_EQ(s.x, 0);
  EXPECT_EQ(s.y, 40);
  EXPECT_EQ(ScrollToShow(l, 2, 80, 60, 200, 100).y, 20);
  EXPECT_EQ(ScrollToShow(l, 2, 80, 0, 200, 100).y, 0);  // clamped at the top
}
