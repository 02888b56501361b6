// Zoom beyond fit and actual size: the zoom steps, where the picture lies in
// the window at a zoom, and the scroll position that keeps a picture point
// under the pointer while the zoom changes.
#pragma once

// One step of Ctrl + wheel or Ctrl +/-.
constexpr double kZoomStep = 1.25;
constexpr double kMinZoom = 1.0 / 16;
constexpr double kMaxZoom = 32.0;

// The zoom after steps steps in (positive) or out (negative) from zoom,
// within kMinZoom..kMaxZoom; a step across 1 stops at 1 (one screen pixel per
// picture pixel).
double StepZoom(double zoom, int steps);

// A pw x ph picture at a zoom in a ww x wh window: its size on screen, where
// it starts with the scroll position at 0 (centred on an axis where it is
// smaller than the window), and the scroll range on each axis.
struct ZoomLayout {
  int width = 0, height = 0;
  int left = 0, top = 0;
  int rangeX = 0, rangeY = 0;
};
ZoomLayout LayoutAtZoom(int pw, int ph, double zoom, int ww, int wh);

// Scroll position (within the layout's ranges) that puts picture point
// (ix, iy), in picture pixels, under window point (px, py).
struct ScrollPosition {
  int x = 0, y = 0;
};
ScrollPosition ScrollToShow(const ZoomLayout& layout, double zoom, double ix, double iy, int px,
                            int py);
