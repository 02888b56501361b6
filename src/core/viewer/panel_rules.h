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
// value, taken round the stage as a user means it: modulo 360 (725 is 5, -90
// is 270), and past the slot's last frame on round to its first. -1 for an
// unknown or empty slot.
int TypedAngleFrame(const ViewerInfo& info, int slot, const std::string& text);

// A dial angle in hundredths of a degree brought into 0..35999.
int NormalizeDialAngle(int value);

// The read-only information text (UTF-8, lines ended by "\r\n"), the capture
// time shown in the local time zone.
std::string PanelInfoText(const ViewerInfo& info);
