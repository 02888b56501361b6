/*
 * Pure arithmetic for the angle dial. DialGeometryOf fixes the centre and inner radius from the
 * window size. DialPointAt turns a radius and angle into truncated pixel coordinates.
 * DialPointerOf builds the pointer from those points, taking angles in hundredths of a degree like
 * DialText.
 */
#include "core/viewer/dial_geometry.h"

#include <cmath>
#include <cstdio>

DialGeometry DialGeometryOf(int width, int height) {
  DialGeometry g;
  g.centreX = width / 2;
  g.centreY = height / 2 - 5;
  // A 200 x 150 window gives centre (100, 70) and radius 70.
  g.radius = g.centreX - 30;
  return g;
}

DialPoint DialPointAt(const DialGeometry& g, double rho, double degrees) {
  const double a = degrees * 3.14159265358979 * 0.005555555555555556;
  DialPoint p;
  p.x = static_cast<int>(g.centreX + rho * std::sin(a));
  p.y = static_cast<int>(g.centreY + rho * std::cos(a));
  return p;
}

DialPointer DialPointerOf(const DialGeometry& g, int value) {
  const double deg = value * 0.01;
  const double r = g.radius;
  const double outer = g.radius + 20;
  DialPointer p;
  p.points[0] = DialPointAt(g, r, deg);
  p.points[1] = p.points[0];
  const double offsets[6] = {8, 4, 4, -4, -4, -8};
  // The six corners lie on the outer circle at plus and minus 8 and 4 degrees round the pointer's
  // angle; the start point is stored twice.
  for (int i = 0; i < 6; ++i) p.points[2 + i] = DialPointAt(g, outer, deg + offsets[i]);
  return p;
}

int ClampDialValue(int value, int min, int max) {
  if (value < min) return min;
  if (value > max + 1) return max + 1;
  return value;
}

std::string DialText(int value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%3.2f", value * 0.01);
  return buf;
}
