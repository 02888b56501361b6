// Dialog layouts are given in dialog units. They are converted to pixels from
// the dialog font: a horizontal unit is a quarter of the font's average
// character width, a vertical unit an eighth of its line height (ascent plus descent).
#pragma once
#include <QFont>
#include <QRect>

// The Japanese dialog font at 9 points.
QFont DialogFont();

class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);

  int X(int units) const;
  int Y(int units) const;
  QRect Rect(int x, int y, int width, int height) const;
  QSize Size(int width, int height) const;

  int BaseX() const { return m_nBaseX; }
  int BaseY() const { return m_nBaseY; }

 private:
  int m_nBaseX;
  int m_nBaseY;
};
