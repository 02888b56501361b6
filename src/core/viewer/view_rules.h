// The rotation view's rules that need no window: the tilt slots derived from
// the frame table, one-frame stepping, the drag rule and the fit scale.
#pragma once
#include <cstdint>

#include "core/datafile/viewer_info.h"
#include "core/viewer/viewer_notice.h"

constexpr int kTiltSlotCount = 5;

// Rebuilds tiltSlots and tiltMask from the frame table. Sends
// VN_PANEL_ENABLE_TILT -1, then one per run of frames with the run's slot (0
// for a tilt that is not one of the five), then VN_PANEL_DATA_READY. hub may
// be null.
void ScanTiltSlots(ViewerInfo& info, ViewerHub* hub);

// The reference slot: the lowest present slot among 1 to 4, or -1 when there
// is none. The view and the panel both work on it while slot 0 is selected.
int ReferenceSlot(const ViewerInfo& info);

// The lowest present slot (0 to 4), or -1 for an empty mask: the tilt a
// newly loaded document starts on.
int FirstPresentSlot(uint8_t tiltMask);

// The size of the view's display surface. Every frame has the data's image
// size, so with frames that is the size; without any (the data was refused
// or its expansion cancelled before a frame was placed) nothing is shown and
// the default 1600 x 1200 serves, so a header that declares a size no
// picture has costs no memory.
struct SurfaceSize {
  int width = 0;
  int height = 0;
};
SurfaceSize DisplaySurfaceSize(const ViewerInfo& info);

// Moves current of the selected slot one frame on (direction +1) or back
// (-1), wrapping within first..last. With slot 0 selected every present slot
// 1 to 4 moves instead and slot 0's current stays.
void StepSlots(ViewerInfo& info, int selectedTilt, int direction);

// Display angle (degrees) for showing frame i: 360 - its stage angle for slots
// 1 to 4; for slot 0 the stage angle of the reference slot's current frame,
// or frame i's own when there is no reference slot.
double DisplayAngleFor(const ViewerInfo& info, int selectedTilt, int frameIndex);

// One picture of the view: the frame shown, and whether the view turns it in
// the plane by angle degrees (slot 0) or shows it as stored (slots 1 to 4,
// the angle then only for the panel).
struct ShownFrame {
  int frame = 0;
  bool turnInPlane = false;
  double angle = 0;
};
// How the view shows frame i with the given slot selected: turned in the
// plane for slot 0, as stored otherwise, at DisplayAngleFor's angle.
ShownFrame ShownFrameAt(const ViewerInfo& info, int selectedTilt, int frameIndex);

// The panel's dial value for a display angle: 0 for exactly 0, else
// (360 - theta) x 100 truncated toward zero.
int32_t PanelAngleOf(double theta);

// Pixels a stroke must exceed before it counts, from the distance to the
// centre in per cent of the half window.
int DragThreshold(int percent);

// Present slot after (down, towards 55 degrees) or before (up, towards 0) the
// selected one; -1 when there is none.
int NextTiltDown(uint8_t tiltMask, int selectedTilt);
int NextTiltUp(uint8_t tiltMask, int selectedTilt);

enum class DragCursor { None, Tilt, Hand, Grab };
enum class DragAction { None, StepForward, StepBack, SelectTilt };

// Frames in one revolution of what a drag or a step turns: the selected
// slot's frames, the reference slot's while slot 0 is selected; at least 1.
int FramesPerTurn(const ViewerInfo& info, int selectedTilt);

struct DragInput {
  int x = 0, y = 0;           // pointer, client coordinates relative to R's origin
  int width = 0, height = 0;  // W and H of the reference rectangle
  int lastX = 0, lastY = 0;   // m_lastPoint
  bool leftDown = false;
  bool dirty = false;  // a rendered picture still waits to be painted
  int selectedTilt = 0;
  uint8_t tiltMask = 0;
  int framesPerTurn = 1;  // FramesPerTurn of the selected slot
  double carry = 0;       // stroke travelled but not yet turned, in frame steps (+ forward)
};

struct DragResult {
  DragCursor cursor = DragCursor::None;  // None: leave the cursor alone
  DragAction action = DragAction::None;
  int tilt = -1;          // slot for SelectTilt
  int steps = 0;          // frames to step for StepForward or StepBack
  double carry = 0;       // the stroke's travel left over, for the next move
  bool accepted = false;  // the stroke passed its threshold: m_lastPoint = (x, y)
};

// The angle (radians) by which a pointer moving from one position to another
// sweeps around the centre, both given relative to it: the difference of
// their angles, in (-pi, pi]. Positive is clockwise on the screen (y grows
// downwards).
double SweptAngle(double fromX, double fromY, double toX, double toY);

// One mouse move of a drag. The move's dead zone decides whether it counts;
// a counted vertical move through the centre changes the tilt by one slot,
// any other turns the object by the angle it sweeps around the centre
// (SweptAngle from the last accepted point), clockwise forward, in whole
// frame steps of 360 / framesPerTurn degrees. What is left of a step is
// carried to the next move, so a stroke turns as far as the hand went round,
// however many events it arrives in.
DragResult EvaluateDrag(const DragInput& in);

// Cursor for a button press or release: the tilt cursor within the fixed
// 100-pixel square around the centre, else grab (pressed) or hand.
DragCursor ButtonCursor(int x, int y, int width, int height, bool pressed);

// Divisor by which a pw x ph picture is shrunk (or enlarged, below 1) to fit
// a ww x wh window; 0 when either size is empty.
double FitScale(double pw, double ph, double ww, double wh);
