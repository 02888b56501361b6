// The angle dial: a slider (range and position in hundredths of a degree)
// painted as a ring with a red wedge pointer, and an entry field in its
// centre for typing an angle. The geometry and pointer rules live in
// viewer/dial_geometry.h; this widget paints them.
#pragma once
#include <QAbstractSlider>
#include <QFont>

#include "core/viewer/dial_geometry.h"

class CNumberEdit;

class CAngleDial : public QAbstractSlider {
  Q_OBJECT
 public:
  explicit CAngleDial(QWidget* parent = nullptr);
  ~CAngleDial() override;

  // Computes the geometry from the current size and places the entry field;
  // called once the dial has its final geometry.
  void Attach();
  // Moves the dial (hundredths of a degree, clamped to min..max + 1),
  // recomputes the pointer and sets the entry field's text.
  void SetAngle(int value);
  QString GetEditText() const;

  CNumberEdit* Edit() const { return m_pEdit; }
  const DialGeometry& Geometry() const { return m_geometry; }
  const DialPointer& Pointer() const { return m_pointer; }
  // The value the pointer is drawn at (may be max + 1).
  int Angle() const { return m_nAngle; }
  // Client coordinates start inside the one-pixel static edge.
  static QPoint ClientOrigin() { return QPoint(1, 1); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // The dial shows the angle; input on it changes nothing.
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QFont m_entryFont;
  CNumberEdit* m_pEdit;
  DialGeometry m_geometry;
  DialPointer m_pointer;
  bool m_bHasPointer = false;
  int m_nAngle = 0;
};
