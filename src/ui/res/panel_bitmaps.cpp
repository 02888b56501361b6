/*
 * Draws the playback panel's button bitmaps on request. kPictures maps each bitmap id to a look
 * (normal, hover or pressed) and a symbol, and LoadBitmapResource finds the id and has Draw paint
 * it. Draw fills the image with kTransparentColour, paints a rounded gradient body in the colours
 * from ShadesOf, then paints the symbol on top. The step buttons are 60 x 38; the play and stop
 * buttons are 30 x 19.
 */
#include "ui/res/panel_bitmaps.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "ui/res/resource_ids.h"

namespace {

enum class Look { Normal, Hover, Pressed };
enum class Symbol { TriangleLeft, TriangleRight, SmallLeft, SmallRight, StopText };

struct Picture {
  int id;
  Look look;
  Symbol symbol;
};

// The table is searched front to back, so if an id appeared twice its first entry would win.
constexpr Picture kPictures[] = {
    {IDB_STEP_BACK, Look::Normal, Symbol::TriangleLeft},
    {IDB_STEP_BACK_HOVER, Look::Hover, Symbol::TriangleLeft},
    {IDB_STEP_BACK_PRESSED, Look::Pressed, Symbol::TriangleLeft},
    {IDB_STEP_FORWARD, Look::Normal, Symbol::TriangleRight},
    {IDB_STEP_FORWARD_HOVER, Look::Hover, Symbol::TriangleRight},
    {IDB_STEP_FORWARD_PRESSED, Look::Pressed, Symbol::TriangleRight},
    {IDB_PLAY_BACK, Look::Normal, Symbol::SmallLeft},
    {IDB_PLAY_BACK_HOVER, Look::Hover, Symbol::SmallLeft},
    {IDB_PLAY_BACK_PRESSED, Look::Pressed, Symbol::SmallLeft},
    {IDB_STOP, Look::Normal, Symbol::StopText},
    {IDB_STOP_HOVER, Look::Hover, Symbol::StopText},
    {IDB_STOP_PRESSED, Look::Pressed, Symbol::StopText},
    {IDB_PLAY_FORWARD, Look::Normal, Symbol::SmallRight},
    {IDB_PLAY_FORWARD_HOVER, Look::Hover, Symbol::SmallRight},
    {IDB_PLAY_FORWARD_PRESSED, Look::Pressed, Symbol::SmallRight},
};

// Top and bottom colours of the background gradient, and its outline.
struct Shades {
  QColor top, bottom, outline;
};

// The default branch also covers Normal and any value outside the enum.
Shades ShadesOf(Look look) {
  switch (look) {
    case Look::Hover:
      return {QColor(232, 244, 255), QColor(170, 212, 250), QColor(96, 150, 210)};
    case Look::Pressed:
      return {QColor(150, 186, 235), QColor(80, 128, 205), QColor(50, 90, 160)};
    case Look::Normal:
    default:
      return {QColor(250, 250, 250), QColor(196, 196, 196), QColor(128, 128, 128)};
  }
}

QImage Draw(int w, int h, Look look, Symbol symbol) {
  // RGB32 has no alpha channel, so the corners carry kTransparentColour as a key colour instead of
  // real transparency.
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(kTransparentColour);
  QPainter p(&img);
  const Shades shades = ShadesOf(look);

  // Rounded body drawn without smoothing, so the corners stay pure magenta.
  QLinearGradient grad(0, 0, 0, h);
  grad.setColorAt(0, shades.top);
  grad.setColorAt(1, shades.bottom);
  // A 38-high button gets radius 5; a 19-high one gets radius 3.
  const int radius = h >= 30 ? 5 : 3;
  p.setPen(shades.outline);
  p.setBrush(grad);
  // The rectangle is one pixel smaller than the image, so the 1-pixel outline stays inside it.
  p.drawRoundedRect(QRect(0, 0, w - 1, h - 1), radius, radius);

  // Symbols are smoothed against the gradient only.
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const QColor blue(30, 80, 200);
  const QColor darkBlue(36, 60, 130);
  // The tip sits at cx - halfW for a left triangle (cx + halfW for a right one), and the base runs
  // vertically through the opposite side, spanning 2 * halfH.
  auto triangle = [&](bool left, double cx, double cy, double halfW, double halfH,
                      const QColor& c) {
    QPainterPath path;
    if (left) {
      path.moveTo(cx - halfW, cy);
      path.lineTo(cx + halfW, cy - halfH);
      path.lineTo(cx + halfW, cy + halfH);
    } else {
      path.moveTo(cx + halfW, cy);
      path.lineTo(cx - halfW, cy - halfH);
      path.lineTo(cx - halfW, cy + halfH);
    }
    path.closeSubpath();
    p.fillPath(path, c);
  };
  switch (symbol) {
    case Symbol::TriangleLeft:
    case Symbol::TriangleRight:
      // On a 60 x 38 button the centre is (30, 19), with a half width of 12.92 and a half height
      // of 12.16.
      triangle(symbol == Symbol::TriangleLeft, w / 2.0, h / 2.0, h * 0.34, h * 0.32, blue);
      break;
    case Symbol::SmallLeft:
    case Symbol::SmallRight:
      triangle(symbol == Symbol::SmallLeft, w / 2.0, h / 2.0, h * 0.28, h * 0.28, darkBlue);
      break;
    case Symbol::StopText: {
      QFont f(QStringLiteral("Noto Sans"));
      // The text height follows the button: 11 pixels on a 19-high button.
      f.setPixelSize(h - 8);
      f.setBold(true);
      p.setFont(f);
      p.setPen(QColor(40, 40, 40));
      p.drawText(QRect(0, 0, w, h), Qt::AlignCenter, QStringLiteral("Stop"));
      break;
    }
  }
  return img;
}

}  // namespace

QImage LoadBitmapResource(int id) {
  for (const Picture& pic : kPictures) {
    if (pic.id != id) continue;
    const bool large = pic.symbol == Symbol::TriangleLeft || pic.symbol == Symbol::TriangleRight;
    // The triangle symbols are drawn at the larger size, every other symbol at the smaller.
    return large ? Draw(60, 38, pic.look, pic.symbol) : Draw(30, 19, pic.look, pic.symbol);
  }
  // An id that is not in the table gives a null image.
  return {};
}
