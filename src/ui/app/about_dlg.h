// The about box, dialog 100.
#pragma once
#include <QDialog>

class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};

// The program's icon (resource 128), drawn in code.
QIcon AppIcon();
