#include "ui/app/image_menu_frame.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <algorithm>
#include <functional>

#include "ui/app/image_menu_style.h"

CImageMenuFrame::CImageMenuFrame(QWidget* parent)
    : QMainWindow(parent), m_pMenuStyle(new ImageMenuStyle(this)) {}

CImageMenuFrame::~CImageMenuFrame() {
  // Menus may outlive the style during the frame's child teardown: give them
  // back the application style first.
  for (QMenu* menu : findChildren<QMenu*>()) {
    if (menu->style() == m_pMenuStyle) menu->setStyle(nullptr);
  }
  // Tool bars still among the children are destroyed after this part of the
  // frame is gone: they must no longer report to it.
  for (QToolBar* toolBar : m_imageToolBars) toolBar->disconnect(this);
  m_imageToolBars.clear();
  delete m_pMenuStyle;
}

void CImageMenuFrame::RegisterImageToolBar(QToolBar* toolBar) {
  if (!toolBar) return;
  const auto less = std::less<QToolBar*>();
  auto it = std::lower_bound(m_imageToolBars.begin(), m_imageToolBars.end(), toolBar, less);
  if (it != m_imageToolBars.end() && *it == toolBar) return;
  m_imageToolBars.insert(it, toolBar);
  // A destroyed tool bar leaves the set.
  connect(toolBar, &QObject::destroyed, this, [this](QObject* gone) {
    m_imageToolBars.removeIf([gone](QToolBar* t) { return static_cast<QObject*>(t) == gone; });
  });
}

void CImageMenuFrame::InstallImageMenu(QMenu* menu) {
  if (!menu) return;
  menu->setStyle(m_pMenuStyle);
  for (QAction* a : menu->actions()) {
    if (a->menu()) InstallImageMenu(a->menu());
  }
}

QPixmap CImageMenuFrame::ToolBarImage(int commandId) const {
  if (commandId <= 0) return {};
  for (QToolBar* tb : m_imageToolBars) {
    for (QAction* a : tb->actions()) {
      if (a->isSeparator() || a->data().toInt() != commandId) continue;
      return a->icon().pixmap(tb->iconSize());
    }
  }
  return {};
}

QSize CImageMenuFrame::ToolBarImageSize() const {
  if (m_imageToolBars.isEmpty()) return {};
  return m_imageToolBars.first()->iconSize();
}
