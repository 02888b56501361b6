/*
 * The height is the larger of image height + 2 and proposal + 3; the width scales image width + 2
 * to that height, plus gap.
 */
#include "core/viewer/menu_image.h"

MenuImageSize MeasureMenuImage(int imageWidth, int imageHeight, unsigned proposedHeight, int gap) {
  const unsigned a = static_cast<unsigned>(imageHeight + 2);
  const unsigned b = proposedHeight + 3;
  MenuImageSize s;
  s.height = static_cast<int>(a > b ? a : b);
  s.width =
      static_cast<int>(static_cast<double>(imageWidth + 2) / (imageHeight + 2) * s.height) + gap;
  return s;
}
