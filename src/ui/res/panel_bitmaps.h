// The control panel's button pictures, drawn in code in place of bitmap
// resources. Magenta (255, 0, 255) marks the transparent pixels.
#pragma once
#include <QImage>

constexpr QRgb kTransparentColour = 0xFFFF00FF;

// The picture of bitmap resource `id` (IDB_* in resource_ids.h) as a 32-bit
// opaque image; a null image for an unknown id.
QImage LoadBitmapResource(int id);
