/*
 * Pure zoom arithmetic that keeps no state of its own: StepZoom picks the next zoom, LayoutAtZoom
 * turns a picture size and a window size into an on-screen size, an offset and scroll ranges, and
 * ScrollToShow uses that layout to keep one picture point under one window point.
 */
#include "core/viewer/zoom_rules.h"

#include <algorithm>
#include <cmath>

double StepZoom(double zoom, int steps) {
  // The negated test also catches NaN, so a zero, negative or NaN zoom starts again from 1.
  if (!(zoom > 0)) zoom = 1;
  for (; steps > 0; --steps) {
    const double next = zoom * kZoomStep;
    // Example: 0.9 * 1.25 = 1.125 crosses 1, so the step lands on exactly 1.
    zoom = (zoom < 1 && next > 1) ? 1 : next;
  }
  for (; steps < 0; ++steps) {
    const double next = zoom / kZoomStep;
    zoom = (zoom > 1 && next < 1) ? 1 : next;
  }
  return std::clamp(zoom, kMinZoom, kMaxZoom);
}

ZoomLayout LayoutAtZoom(int pw, int ph, double zoom, int ww, int wh) {
  ZoomLayout l;
  l.width = std::max(1, static_cast<int>(std::lround(pw * zoom)));
  l.height = std::max(1, static_cast<int>(std::lround(ph * zoom)));
  l.left = std::max(0, (ww - l.width) / 2);
  l.top = std::max(0, (wh - l.height) / 2);
  l.rangeX = std::max(0, l.width - ww);
  l.rangeY = std::max(0, l.height - wh);
  return l;
}

ScrollPosition ScrollToShow(const ZoomLayout& layout, double zoom, double ix, double iy, int px,
                            int py) {
  ScrollPosition s;
  // The window x of the picture point at scroll 0, minus the wanted window x, is the scroll
  // needed.
  s.x = static_cast<int>(std::lround(layout.left + ix * zoom - px));
  s.y = static_cast<int>(std::lround(layout.top + iy * zoom - py));
  s.x = std::clamp(s.x, 0, layout.rangeX);
  s.y = std::clamp(s.y, 0, layout.rangeY);
  return s;
}
