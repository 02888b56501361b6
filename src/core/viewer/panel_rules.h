// The control panel's rules that need no window: the reference tilt slot, the
// frame slider's position/frame mapping, the typed angle, the dial angle and
// the information text. The panel widget only binds controls to these.
#pragma once
#include <string>

struct TiltSlot;
struct ViewerInfo;

// Playback interval in milliseconds for each entry of the interval box.
constexpr int kPlayIntervals[9] = {1, 10, 30, 50, 100, 200, 300, 400, 500};
constexpr int kPlayIntervalCount = 9;

// The reference slot is ReferenceSlot (viewer/view_rules.h).

// The slot the slider and the typed angle work on for the selected tilt:
// 1..4 as selected, the reference slot for 0, -1 when there is none.
int SlotInUse(const ViewerInfo& info, int tiltSlot);

// Frames in a slot (last - first + 1); 0 or less for an empty slot.
int SlotFrameCount(const TiltSlot& slot);

// Slider position of frame `frame` of a slot: the first frame sits at the
// middle, the second half of the revolution wraps to the left part.
int SliderPositionOfFrame(const TiltSlot& slot, int frame);

// Frame selected by slider position p; always within first..last of the slot.
// -1 for an empty slot.
int FrameOfSliderPosition(const TiltSlot& slot, int position);

// The text's leading decimal integer: optional sign, digits up to the first
// other character; no digits gives 0.
int LeadingInteger(const std::string& text);

// The first frame of slot `slot` whose turn angle is at least the typed
// value, or -1 when none is.
int TypedAngleFrame(const ViewerInfo& info, int slot, const std::string& text);

// A dial angle in hundredths of a degree brought into 0..35999.
int NormalizeDialAngle(int value);

// The read-only information text (UTF-8, lines ended by "\r\n"), the capture
// time shown in the local time zone.
std::string PanelInfoText(const ViewerInfo& info);

// ---- Angle dial geometry ----

struct DialPoint {
  int x = 0;
  int y = 0;
  bool operator==(const DialPoint&) const = default;
};

struct DialGeometry {
  int centreX = 0;
  int centreY = 0;
  int radius = 0;  // inner circle; the outer circle has radius + 20
};

// Geometry of a dial whose window (edge included) is w x h pixels.
DialGeometry DialGeometryOf(int width, int height);

// The point at radius rho and angle degrees: 0 straight down, 90 to the
// right, each coordinate truncated toward zero.
DialPoint DialPointAt(const DialGeometry& g, double rho, double degrees);

// Start point and the seven pointer corners for an angle in hundredths.
struct DialPointer {
  DialPoint points[8];
};
DialPointer DialPointerOf(const DialGeometry& g, int value);

// The dial's value clamp: below min gives min, above max + 1 gives max + 1.
int ClampDialValue(int value, int min, int max);

// The entry field's text for a value in hundredths ("%3.2f" of the degrees).
std::string DialText(int value);

// ---- Image menus ----

struct MenuImageSize {
  int width = 0;
  int height = 0;
};

// The image column of a menu item: image w x h, the height proposed by the
// platform and the extra gap. 35 x 15 images with proposal 0 give 40 x 17.
MenuImageSize MeasureMenuImage(int imageWidth, int imageHeight, unsigned proposedHeight, int gap);
