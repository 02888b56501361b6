// The angle dial's geometry without a window: centre, radius, the pointer's
// corners for an angle, the value clamp and the entry field's text. The dial
// widget (ui/viewer/angle_dial) only paints what these give.
#pragma once
#include <string>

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
