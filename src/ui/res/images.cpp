/*
 * Paints the tool-bar images and the view cursors in code. DrawToolBarImage gives each strip
 * position its own 35 x 15 image with a transparent background, painted by PaintToolImage with the
 * fixed palette. ViewCursorImage builds each cursor from DrawHand, which fills and outlines a hand
 * path and then forces every pixel to black, white or transparent. Antialiasing is off in both
 * paths, so the small pictures stay exact to the pixel.
 */
#include "ui/res/images.h"

#include <QBitmap>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

#include "ui/res/resource_ids.h"

namespace {

// The 16-colour palette the strip is drawn with.
const QColor kBlack(0, 0, 0);
const QColor kOlive(128, 128, 0);
const QColor kNavy(0, 0, 128);
const QColor kSilver(192, 192, 192);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);
const QColor kYellow(255, 255, 0);
const QColor kBlue(0, 0, 255);
const QColor kWhite(255, 255, 255);

// A 1-pixel pen around drawRect covers one more pixel than the width given, hence size - 1. Size
// 11 gives an 11 x 11 disk with a 4-row label (size / 2 - 1) from y + 1, and a 3-row shutter
// starting at y + size - 4.
void DrawFloppy(QPainter& p, int x, int y, int size) {
  // Body, metal shutter at the bottom, paper label at the top.
  p.setPen(kBlack);
  p.setBrush(kNavy);
  p.drawRect(x, y, size - 1, size - 1);
  p.fillRect(x + 2, y + 1, size - 4, size / 2 - 1, kWhite);
  p.fillRect(x + 3, y + size - 4, size - 7, 3, kSilver);
  // A navy square inside the shutter, 2 by 2.
  p.fillRect(x + size - 6, y + size - 3, 2, 2, kNavy);
}

void DrawArrow(QPainter& p, QPoint tip, int dx, int dy, int length) {
  // A shaft of length pixels ending in a three-pixel head at tip, pointing
  // along (dx, dy).
  p.setPen(kBlue);
  p.drawLine(tip, tip - QPoint(dx * length, dy * length));
  for (int i = 1; i <= 2; ++i) {
    const QPoint back = tip - QPoint(dx * i, dy * i);
    // Each step back along the shaft puts one point on each side of it, offset across the shaft by
    // swapping dx and dy. The right arrow at (29, 7) gets points at (28, 6), (28, 8), (27, 5) and
    // (27, 9).
    p.drawPoint(back + QPoint(dy * i, dx * i));
    p.drawPoint(back - QPoint(dy * i, dx * i));
  }
}

void PaintToolImage(QPainter& p, int index) {
  switch (index) {
    case TI_OPEN: {
      p.setPen(kBlack);
      p.setBrush(kOlive);
      p.drawPolygon(QPolygon({QPoint(10, 3), QPoint(15, 3), QPoint(16, 4), QPoint(22, 4),
                              QPoint(22, 13), QPoint(10, 13)}));
      p.setBrush(kYellow);
      p.drawPolygon(QPolygon({QPoint(10, 13), QPoint(14, 7), QPoint(26, 7), QPoint(22, 13)}));
      // The arrow of an opening lid.
      p.setPen(kBlack);
      p.drawLine(20, 1, 23, 1);
      p.drawLine(24, 2, 25, 3);
      p.drawPoint(25, 4);
      p.drawLine(23, 4, 26, 4);
      break;
    }
    case TI_SAVE_DATA:
      // Two disks offset by 6 right and 4 down; the second is drawn over the first.
      DrawFloppy(p, 9, 0, 11);
      DrawFloppy(p, 15, 4, 11);
      break;
    case TI_SAVE_IMAGE:
      DrawFloppy(p, 11, 1, 13);
      break;
    case TI_COLOR_TONE:
      p.fillRect(9, 4, 5, 10, kRed);
      p.fillRect(15, 1, 5, 13, kGreen);
      p.fillRect(21, 7, 5, 7, kBlue);
      p.setPen(kBlack);
      p.drawLine(7, 14, 27, 14);
      break;
    case TI_CROSSHAIR:
      p.setPen(kBlue);
      p.setBrush(Qt::NoBrush);
      p.drawRect(8, 1, 18, 12);
      p.setPen(kNavy);
      p.drawLine(13, 7, 21, 7);
      p.drawLine(17, 3, 17, 11);
      break;
    case TI_FIT:
      p.setPen(kBlue);
      p.setBrush(Qt::NoBrush);
      p.drawRect(13, 4, 8, 6);
      p.fillRect(14, 5, 7, 5, kSilver);
      DrawArrow(p, QPoint(5, 7), -1, 0, 6);   // left
      DrawArrow(p, QPoint(29, 7), 1, 0, 6);   // right
      DrawArrow(p, QPoint(17, 0), 0, -1, 2);  // up
      DrawArrow(p, QPoint(17, 14), 0, 1, 2);  // down
      break;
    case TI_STEREO:
      // Anaglyph glasses: red on the left eye, cyan on the right.
      p.setPen(kBlack);
      p.setBrush(kRed);
      p.drawRect(7, 4, 8, 7);
      p.setBrush(QColor(0, 255, 255));
      p.drawRect(19, 4, 8, 7);
      p.drawLine(15, 6, 19, 6);
      p.drawLine(7, 5, 4, 3);
      p.drawLine(27, 5, 30, 3);
      break;
    case TI_MEASURE:
      // A ruler lying across the image with its ticks.
      p.setPen(kBlack);
      p.setBrush(QColor(255, 255, 0));
      p.drawRect(3, 5, 28, 6);
      // Ticks fall at x 6, 10, 14 and so on up to 30. Those where x % 8 == 6 (6, 14, 22, 30) reach
      // down to y 9, the rest to y 7.
      for (int x = 6; x < 31; x += 4) p.drawLine(x, 5, x, x % 8 == 6 ? 9 : 7);
      break;
    default:
      break;
  }
}

// A hand drawn white with a black outline onto a 32 x 32 picture.
QImage DrawHand(bool open, bool cross) {
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  QPainterPath hand;
  hand.setFillRule(Qt::WindingFill);
  hand.addRoundedRect(QRectF(6, 13, 19, 15), 4, 4);  // palm
  const int fingerTop = open ? 3 : 10;
  for (int i = 0; i < 4; ++i) {
    const int x = 6 + i * 5;
    // The outer fingers start 2 pixels lower. Every finger ends at y 17, so it overlaps the top of
    // the palm at y 13.
    const int top = fingerTop + (i == 0 || i == 3 ? 2 : 0);
    hand.addRoundedRect(QRectF(x, top, 4, 17 - top), 2, 2);
  }
  // The open hand gets a slanted thumb polygon, the closed hand a short rounded thumb at the
  // palm's left side.
  if (open)
    hand.addPolygon(QPolygonF({QPointF(7, 19), QPointF(1, 13), QPointF(3, 11), QPointF(9, 16)}));
  else
    hand.addRoundedRect(QRectF(3, 15, 5, 6), 2, 2);
  // simplified merges the overlapping shapes into one outline, so drawPath strokes only the hand's
  // outer edge and not the seams between palm and fingers.
  hand = hand.simplified();
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::white);
  p.drawPath(hand);
  // Finger lines.
  p.setPen(Qt::black);
  for (int i = 1; i < 4; ++i) {
    // The lines fall at x 10, 15 and 20, in the gaps between the 4-pixel-wide fingers at x 6, 11,
    // 16 and 21.
    const int x = 5 + i * 5;
    p.drawLine(x, open ? 10 : 12, x, 15);
  }
  if (cross) {
    p.drawLine(12, 17, 19, 24);
    p.drawLine(19, 17, 12, 24);
  }
  p.end();
  // Only black, white and transparent remain.
  for (int y = 0; y < 32; ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < 32; ++x) {
      // Pixels under half alpha become fully transparent; the rest become black or white by a gray
      // threshold of 128.
      if (qAlpha(row[x]) < 128)
        row[x] = 0;
      else
        row[x] = qGray(row[x]) < 128 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
    }
  }
  return image;
}

}  // namespace

QPixmap DrawToolBarImage(int index) {
  QImage image(kToolImageWidth, kToolImageHeight, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  // An index with no case is left as a fully transparent image.
  PaintToolImage(p, index);
  p.end();
  return QPixmap::fromImage(image);
}

// Any id other than the two named ones gives the open hand without a cross.
QImage ViewCursorImage(int id) {
  switch (id) {
    case IDR_CURSOR_TILT:
      return DrawHand(true, true);
    case IDR_CURSOR_GRAB:
      return DrawHand(false, false);
    default:
      return DrawHand(true, false);
  }
}

QCursor ViewCursor(int id) {
  // The hot spot is pixel (0, 0) of the image.
  return QCursor(QPixmap::fromImage(ViewCursorImage(id)), 0, 0);
}
