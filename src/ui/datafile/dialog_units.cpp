/*
 * Converts dialog-unit layouts to pixels from a font's metrics, picks the first installed Japanese
 * face for DialogFont, and tags widgets with control ids.
 */
#include "datafile/dialog_units.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QString>
#include <QVariant>

QFont DialogFont() {
  QFont font;
  const QStringList families = QFontDatabase::families();
  for (const char* name : {"Noto Sans CJK JP", "Noto Sans JP", "IPAPGothic", "VL PGothic"}) {
    if (families.contains(QString::fromLatin1(name))) {
      font.setFamily(QString::fromLatin1(name));
      break;
    }
  }
  font.setPointSize(9);
  return font;
}

DialogUnits::DialogUnits(const QFont& font) {
  QFontMetrics fm(font);
  const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // The alphabet's advance divided by 26 is twice the average width; adding 1 and halving rounds
  // it: 364 px gives (14+1)/2 = 7.
  m_baseX = (fm.horizontalAdvance(alphabet) / 26 + 1) / 2;
  m_baseY = fm.height();
  if (m_baseX <= 0) m_baseX = 6;
  if (m_baseY <= 0) m_baseY = 12;
}

int DialogUnits::X(int du) const {
  // Rounded to the nearest pixel: X(187) with a base of 7 is (1309+2)/4 = 327.
  return (du * m_baseX + 2) / 4;
}

int DialogUnits::Y(int du) const {
  return (du * m_baseY + 4) / 8;
}

void SetControlId(QWidget* widget, int id) {
  widget->setProperty("ctrlId", id);
  widget->setObjectName(QStringLiteral("id%1").arg(id));
}
