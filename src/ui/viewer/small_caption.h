// The small caption bar of a floating tool window that the window manager
// leaves undecorated: a thin title strip without text or buttons, drawn by
// the window itself so that no manager can add minimise, maximise or close
// buttons to it. Dragging the strip moves the window.
#pragma once
#include <QWidget>

class CSmallCaption : public QWidget {
  Q_OBJECT
 public:
  // Height of the strip in pixels.
  static constexpr int kHeight = 12;

  explicit CSmallCaption(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QPoint m_pressOffset;  // pointer position within the window at the press
  bool m_bDragging = false;
};
