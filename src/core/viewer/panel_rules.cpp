/*
 * Maps between tilt slots, frame indices, slider positions and typed or dialled angles, and builds
 * the information text. Each function works only on the ViewerInfo or TiltSlot passed in.
 * SlotInUse chooses the slot that the slider and typed-angle functions then index.
 */
#include "core/viewer/panel_rules.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "core/datafile/viewer_info.h"
#include "core/platform/messages.h"
#include "core/viewer/view_rules.h"

int SlotInUse(const ViewerInfo& info, int tiltSlot) {
  if (tiltSlot >= 1 && tiltSlot <= 4) return tiltSlot;
  if (tiltSlot == 0) return ReferenceSlot(info);
  return -1;
}

int SlotFrameCount(const TiltSlot& slot) {
  return slot.last - slot.first + 1;
}

int SliderPositionOfFrame(const TiltSlot& slot, int frame) {
  const int count = SlotFrameCount(slot);
  const int half = count / 2;
  const int o = frame - slot.first;
  // For frames 10..19 (count 10, half 5), frame 10 sits at 5, frame 14 at 9, and frame 16 wraps to
  // 1.
  return half - o >= 0 ? o + half : o + half - count;
}

int FrameOfSliderPosition(const TiltSlot& slot, int position) {
  const int count = SlotFrameCount(slot);
  if (count <= 0) return -1;
  const int half = count / 2;
  // With the same slot, position 1 gives o = 1 - 5 + 10 = 6, which is frame 16. Position 23 gives
  // o = 18 % 10 = 8, which is frame 18.
  int o = position >= half ? position - half : position - half + count;
  // The slider's range comes from the reference slot and may be longer (or,
  // for a negative position, lie below) this slot's range.
  o %= count;
  if (o < 0) o += count;
  return slot.first + o;
}

int LeadingInteger(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  long long v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    if (v > 2147483648LL) v = 2147483648LL;  // saturate; no angle is that large
  }
  if (negative) v = -v;
  // The magnitude was held at 2147483648 so that a minus sign reaches INT_MIN exactly; a positive
  // value that large is cut to INT_MAX here.
  if (v > 2147483647LL) v = 2147483647LL;
  return static_cast<int>(v);
}

int TypedAngleFrame(const ViewerInfo& info, int slot, const std::string& text) {
  if (slot < 0 || slot > 4) return -1;
  const TiltSlot& ts = info.tiltSlots[slot];
  // % keeps the sign in C++, so -90 % 360 is -90, and adding 360 gives 270.
  int target = LeadingInteger(text) % 360;
  if (target < 0) target += 360;
  const int frameCount = static_cast<int>(info.frames.size());
  const int first = ts.first < 0 ? 0 : ts.first;
  for (int j = first; j <= ts.last && j < frameCount; ++j) {
    if (info.frames[static_cast<size_t>(j)].angle >= target) return j;
  }
  // Past the last frame the next one round the stage is the first.
  return first <= ts.last && first < frameCount ? first : -1;
}

int NormalizeDialAngle(int value) {
  int v = value % 36000;
  if (v < 0) v += 36000;
  return v;
}

std::string PanelInfoText(const ViewerInfo& info) {
  const time_t t = static_cast<time_t>(info.captureTime);
  struct tm local {};
  char date[64] = "";
  // If localtime_r fails, the date stays empty and its line shows only the label.
  if (localtime_r(&t, &local)) {
    std::snprintf(date, sizeof date, "%04d/%02d/%02d %02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
  }
  char size[64];
  std::snprintf(size, sizeof size, "%d x %d", static_cast<int>(info.width),
                static_cast<int>(info.height));
  std::string text = Text(MessageId::InfoTaken);
  text += date;
  text += "\r\n";
  text += Text(MessageId::InfoImageSize);
  text += size;
  text += "\r\n";
  text += Text(MessageId::InfoMagnification);
  text += info.magnification;
  text += "\r\n";
  text += Text(MessageId::InfoComment);
  text += info.comment;
  return text;
}
