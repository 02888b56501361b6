/*
 * Paints a fixed-height gradient strip in the active highlight colour. Dragging the strip with the
 * left button moves its top-level window, through the window system when it allows, otherwise by
 * following pointer moves itself.
 */
#include "ui/viewer/small_caption.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

CSmallCaption::CSmallCaption(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("smallCaption"));
  setFixedHeight(kHeight);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void CSmallCaption::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPalette& pal = palette();
  QLinearGradient gradient(rect().topLeft(), rect().topRight());
  gradient.setColorAt(0, pal.color(QPalette::Active, QPalette::Highlight));
  gradient.setColorAt(1, pal.color(QPalette::Active, QPalette::Highlight).lighter(160));
  painter.fillRect(rect(), gradient);
}

void CSmallCaption::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The window manager moves the window where it can; otherwise the strip
  // follows the pointer itself.
  QWindow* handle = window()->windowHandle();
  if (handle && handle->startSystemMove()) return;
  m_bDragging = true;
  // The offset is taken from the frame's top-left, so each move keeps the same spot of the window
  // under the pointer.
  m_pressOffset = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
}

void CSmallCaption::mouseMoveEvent(QMouseEvent* event) {
  if (m_bDragging) window()->move(event->globalPosition().toPoint() - m_pressOffset);
}

void CSmallCaption::mouseReleaseEvent(QMouseEvent*) {
  m_bDragging = false;
}
