#include "ui/viewer/number_edit.h"

#include <QInputMethodEvent>
#include <QKeyEvent>

CNumberEdit::CNumberEdit(QWidget* parent) : QLineEdit(parent) {}

bool CNumberEdit::IsAcceptedChar(QChar c) {
  return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('\b') ||
         c == QLatin1Char('-') || c == QLatin1Char('.');
}

void CNumberEdit::keyPressEvent(QKeyEvent* event) {
  const QString text = event->text();
  // Keys that type nothing (arrows, Delete, Home ...) and shortcuts such as
  // copy and paste are not typed characters.
  const bool shortcut = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
  const bool typed = !text.isEmpty() && !shortcut && event->key() != Qt::Key_Delete &&
                     event->key() != Qt::Key_Backspace;
  if (typed) {
    for (QChar c : text) {
      if (!IsAcceptedChar(c)) {
        event->accept();
        return;
      }
    }
  }
  QLineEdit::keyPressEvent(event);
}

void CNumberEdit::inputMethodEvent(QInputMethodEvent* event) {
  // Text composed by an input method is typed text too: keep only the
  // accepted characters of what it commits.
  QString kept;
  for (QChar c : event->commitString()) {
    if (IsAcceptedChar(c)) kept += c;
  }
  if (kept == event->commitString()) {
    QLineEdit::inputMethodEvent(event);
    return;
  }
  QInputMethodEvent filtered(event->preeditString(), event->attributes());
  filtered.setCommitString(kept, event->replacementStart(), event->replacementLength());
  QLineEdit::inputMethodEvent(&filtered);
  event->accept();
}
