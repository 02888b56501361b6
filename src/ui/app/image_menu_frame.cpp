#include "app/image_menu_frame.h"

// A plain frame until the image-menu drawing is built.
CImageMenuFrame::CImageMenuFrame(QWidget* parent) : QMainWindow(parent) {}
CImageMenuFrame::~CImageMenuFrame() = default;

void CImageMenuFrame::RegisterImageToolBar(QToolBar* toolBar) { m_imageToolBars.append(toolBar); }
void CImageMenuFrame::InstallImageMenu(QMenu*) {}
