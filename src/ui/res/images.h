// Pictures drawn by the program: the tool-bar images of tool bar 128 and
// the view's three hand cursors.
#pragma once
#include <QCursor>
#include <QPixmap>

constexpr int kToolImageWidth = 35;
constexpr int kToolImageHeight = 15;

// Positions in the tool bar's image strip.
enum ToolImage {
  TI_OPEN = 0,        // opening folder
  TI_SAVE_DATA = 1,   // two floppy disks
  TI_SAVE_IMAGE = 2,  // one floppy disk
  TI_COLOR_TONE = 3,  // red, green and blue level bars
  TI_CROSSHAIR = 4,   // blue frame with a plus sign
  TI_FIT = 5,         // blue frame with four outward arrows
  TI_STEREO = 6,      // glasses with a red and a cyan lens
  TI_MEASURE = 7,     // a ruler
  TI_COUNT = 8,
};

// One 35 x 15 image of the strip; its background is transparent.
QPixmap DrawToolBarImage(int index);

// 32 x 32 black-and-white cursors, hot spot at the top-left corner:
// 143 open hand with a cross in the palm, 144 open hand, 145 closed hand.
QCursor ViewCursor(int id);
QImage ViewCursorImage(int id);
