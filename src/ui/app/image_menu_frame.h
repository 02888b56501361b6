// The main frame's base: menu items whose command has a tool-bar button show
// that button's picture in an image column, drawn by the program: as is, in a
// raised frame while highlighted, as a flat silhouette while disabled.
// Commands are matched by the int id each QAction carries as data().
#pragma once
#include <QList>
#include <QMainWindow>
#include <QPixmap>

class QAction;
class QMenu;
class QToolBar;
class ImageMenuStyle;

class CImageMenuFrame : public QMainWindow {
  Q_OBJECT
 public:
  explicit CImageMenuFrame(QWidget* parent = nullptr);
  ~CImageMenuFrame() override;

  // Menu items of commands on this tool bar show the button's picture.
  void RegisterImageToolBar(QToolBar* toolBar);
  // Applies the image-menu drawing to a menu and its sub-menus (call after
  // the menu is built).
  void InstallImageMenu(QMenu* menu);

  // The picture of the first registered tool bar's button for a command;
  // null when no registered tool bar has the command.
  QPixmap ToolBarImage(int commandId) const;
  // Size of a tool-bar picture (the first registered tool bar's icon size).
  QSize ToolBarImageSize() const;
  bool HasImageToolBars() const { return !m_imageToolBars.isEmpty(); }

  // Extra width of the image column.
  int m_imageGap = 3;

 protected:
  // Ordered by the references' values, no duplicates; not owned.
  QList<QToolBar*> m_imageToolBars;

 private:
  ImageMenuStyle* m_pMenuStyle;
};
