// The image column of owner-drawn menu items, measured without a window; the
// menu style (ui/app/image_menu_style) draws into it.
#pragma once

struct MenuImageSize {
  int width = 0;
  int height = 0;
};

// The image column of a menu item: image w x h, the height proposed by the
// platform and the extra gap. 35 x 15 images with proposal 0 give 40 x 17.
MenuImageSize MeasureMenuImage(int imageWidth, int imageHeight, unsigned proposedHeight, int gap);
