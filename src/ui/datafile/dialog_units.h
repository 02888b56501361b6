// Dialog layouts given in dialog units, as the resource scripts give them, on
// a Japanese 9 pt font; and the control numbers widgets carry.
#pragma once
#include <QFont>
#include <QRect>
#include <QWidget>

// The dialogs' font: a Japanese sans-serif face at 9 pt.
QFont DialogFont();

// Dialog units of a font: a horizontal unit is a quarter of the average
// character width, a vertical unit an eighth of the character height.
class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);
  int X(int du) const;
  int Y(int du) const;
  QRect Rect(int x, int y, int w, int h) const { return QRect(X(x), Y(y), X(w), Y(h)); }

 private:
  int m_baseX;
  int m_baseY;
};

// Gives a widget its control number: property "ctrlId" and object name
// "id<number>", so tests and the hub can find it.
void SetControlId(QWidget* widget, int id);
