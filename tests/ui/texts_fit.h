// Every text a dialog shows fits the control that holds it: no label loses a
// descender or an underscore, no button clips its caption.
#pragma once
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

namespace textsfit {

inline QString Describe(const QWidget* w, const QString& text) {
  return QStringLiteral("%1 '%2' (%3)")
      .arg(QString::fromLatin1(w->metaObject()->className()), text, w->objectName());
}

// The rectangle a button's style leaves for its caption.
inline QRect CaptionRect(QAbstractButton* b) {
  QStyleOptionButton opt;
  opt.initFrom(b);
  opt.text = b->text();
  opt.icon = b->icon();
  opt.iconSize = b->iconSize();
  QStyle::SubElement element = QStyle::SE_PushButtonContents;
  if (qobject_cast<QCheckBox*>(b)) element = QStyle::SE_CheckBoxContents;
  if (qobject_cast<QRadioButton*>(b)) element = QStyle::SE_RadioButtonContents;
  return b->style()->subElementRect(element, &opt, b);
}

// Checks every shown label, button, edit and combo box of the dialog as it is laid out now.
inline void ExpectTextsFit(QWidget& dialog) {
  for (QWidget* w : dialog.findChildren<QWidget*>()) {
    if (!w->isVisibleTo(&dialog)) continue;
    if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
      const QSize need = label->sizeHint();
      const QSize have = label->size();
      EXPECT_LE(need.height(), have.height()) << Describe(w, label->text()).toStdString();
      if (!label->wordWrap()) {
        EXPECT_LE(need.width(), have.width()) << Describe(w, label->text()).toStdString();
      }
    } else if (auto* button = qobject_cast<QAbstractButton*>(w);
               button && !button->text().isEmpty() &&
               (qobject_cast<QPushButton*>(w) || qobject_cast<QCheckBox*>(w) ||
                qobject_cast<QRadioButton*>(w))) {
      const QSize need = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
      const QRect room = CaptionRect(button);
      EXPECT_LE(need.height(), room.height()) << Describe(w, button->text()).toStdString();
      EXPECT_LE(need.width(), room.width()) << Describe(w, button->text()).toStdString();
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
      if (qobject_cast<QComboBox*>(w->parentWidget())) continue;
      // A framed edit holds a whole line and its frame; a frameless one (the
      // dial's angle) at least the glyphs it shows.
      const QFontMetrics fm = edit->fontMetrics();
      const int need =
          edit->hasFrame()
              ? fm.height() + 2
              : fm.tightBoundingRect(edit->text().isEmpty() ? QStringLiteral("0") : edit->text())
                    .height();
      EXPECT_LE(need, w->height()) << Describe(w, edit->text()).toStdString();
    } else if (qobject_cast<QComboBox*>(w)) {
      EXPECT_LE(w->fontMetrics().height() + 2, w->height()) << Describe(w, QString()).toStdString();
    }
  }
}

}  // namespace textsfit
