#include "ui/res/dialog_units.h"

#include <QFontMetrics>
#include <QtMath>

QFont DialogFont() {
  QFont f(QStringLiteral("Noto Sans CJK JP"));
  f.setPointSize(9);
  f.setStyleHint(QFont::SansSerif);
  return f;
}

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics fm(font);
  // Average width of the 52 Latin letters, rounded as the platform dialog
  // manager does.
  const int letters =
      fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  m_nBaseX = (letters / 26 + 1) / 2;
  // The character height is the height of a line of text (ascent plus
  // descent, rounded up as text layout does), so a control of 8 units holds
  // one line with its descenders and underscores.
  m_nBaseY = qCeil(QFontMetricsF(font).height());
  if (m_nBaseX < 1) m_nBaseX = 1;
  if (m_nBaseY < 1) m_nBaseY = 1;
}

// Rounded as MulDiv rounds: halves away from zero.
static int Scale(int units, int base, int divisor) {
  const long long n = static_cast<long long>(units) * base;
  const long long q = n >= 0 ? (n + divisor / 2) / divisor : -((-n + divisor / 2) / divisor);
  return static_cast<int>(q);
}

int DialogUnits::X(int units) const {
  return Scale(units, m_nBaseX, 4);
}
int DialogUnits::Y(int units) const {
  return Scale(units, m_nBaseY, 8);
}

QRect DialogUnits::Rect(int x, int y, int width, int height) const {
  // Edges are converted, not sizes, so neighbouring controls meet exactly.
  const int left = X(x), top = Y(y);
  return QRect(left, top, X(x + width) - left, Y(y + height) - top);
}

QSize DialogUnits::Size(int width, int height) const {
  return QSize(X(width), Y(height));
}
