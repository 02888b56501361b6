// The main frame's base: menu items whose command has a tool-bar button show
// that button's picture in an image column.
#pragma once
#include <QList>
#include <QMainWindow>

class QToolBar;

class CImageMenuFrame : public QMainWindow {
  Q_OBJECT
 public:
  explicit CImageMenuFrame(QWidget* parent = nullptr);
  ~CImageMenuFrame() override;

  // Menu items of commands on this tool bar show the button's picture.
  void RegisterImageToolBar(QToolBar* toolBar);
  // Applies the image-menu drawing to a menu (call after the menu is built).
  void InstallImageMenu(QMenu* menu);

 protected:
  QList<QToolBar*> m_imageToolBars;
};
