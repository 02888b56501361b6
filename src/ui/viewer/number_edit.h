// A one-line entry that takes only the characters of a decimal number when
// typed: digits, backspace, "-" and ".". Pasted text is not filtered.
#pragma once
#include <QLineEdit>

class CNumberEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit CNumberEdit(QWidget* parent = nullptr);

  static bool IsAcceptedChar(QChar c);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
};
