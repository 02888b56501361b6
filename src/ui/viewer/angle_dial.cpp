/*
 * Builds the angle dial, which paints a grey ring with a red pointer polygon and holds a number
 * entry field at its centre. Attach must run once the widget has its final size, because both the
 * field's place and the pointer depend on the geometry it computes. SetAngle can run before or
 * after Attach, since Attach recomputes the pointer once an angle has been set. paintEvent draws
 * only from m_geometry and m_pointer. Mouse and wheel input is accepted and dropped, and key
 * presses are ignored so they pass to the parent.
 */
#include "ui/viewer/angle_dial.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/common/control_id.h"
#include "ui/res/resource_ids.h"
#include "ui/viewer/number_edit.h"

CAngleDial::CAngleDial(QWidget* parent) : QAbstractSlider(parent) {
  // The TypeWriter style hint lets font matching fall back to a monospace family when the named
  // one is not installed.
  m_entryFont = QFont(QStringLiteral("Noto Sans Mono CJK JP"));
  m_entryFont.setStyleHint(QFont::TypeWriter);
  m_entryFont.setPixelSize(16);
  m_entryFont.setBold(true);
  m_entryFont.setFixedPitch(true);

  setOrientation(Qt::Horizontal);
  setFocusPolicy(Qt::NoFocus);
  // paintEvent fills every pixel from an image the widget's size, so Qt can skip erasing the
  // background first.
  setAttribute(Qt::WA_OpaquePaintEvent);

  m_pEdit = new CNumberEdit(this);
  SetControlId(m_pEdit, IDC_DIAL_EDIT);
  m_pEdit->setFrame(false);
  m_pEdit->setAlignment(Qt::AlignCenter);
  m_pEdit->setTextMargins(0, 0, 0, 0);
  m_pEdit->setContentsMargins(0, 0, 0, 0);
  m_pEdit->setFont(m_entryFont);
  m_pEdit->setMaxLength(6);
  m_pEdit->setFocusPolicy(Qt::ClickFocus);  // typed into by clicking it; no tab stop
}

CAngleDial::~CAngleDial() = default;

void CAngleDial::Attach() {
  m_geometry = DialGeometryOf(width(), height());
  const QPoint o = ClientOrigin();
  const int cx = m_geometry.centreX, cy = m_geometry.centreY;
  // Centres the 52 x 18 field on the dial's centre, shifted by the one-pixel edge; a centre of
  // (60, 60) puts its top-left at (35, 52).
  m_pEdit->setGeometry(QRect(QPoint(o.x() + cx - 26, o.y() + cy - 9), QSize(52, 18)));
  m_pEdit->show();
  // The pointer is recomputed only after SetAngle has set one, because it depends on the geometry
  // just computed.
  if (m_bHasPointer) m_pointer = DialPointerOf(m_geometry, m_nAngle);
}

void CAngleDial::SetAngle(int value) {
  value = ClampDialValue(value, minimum(), maximum());
  setValue(value);  // the slider itself stores at most max
  // m_nAngle keeps the clamped value, which may be max + 1 where value() stops at max, so the
  // pointer and the text follow m_nAngle.
  m_nAngle = value;
  // Uses the geometry as it stands; before Attach it is recomputed there.
  m_pointer = DialPointerOf(m_geometry, value);
  m_bHasPointer = true;
  m_pEdit->setText(QString::fromStdString(DialText(value)));
  update();
}

QString CAngleDial::GetEditText() const {
  return m_pEdit->text();
}

void CAngleDial::paintEvent(QPaintEvent*) {
  const QColor face = palette().color(QPalette::Button);
  // Off-screen first, covering the whole control, then one copy.
  QImage surface(size(), QImage::Format_RGB32);
  surface.fill(face);
  {
    QPainter p(&surface);
    // The static edge: shadow on top and left, highlight on bottom and right.
    const int w = width(), h = height();
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(0, 0, w - 1, 0);
    p.drawLine(0, 0, 0, h - 1);
    p.setPen(palette().color(QPalette::Light));
    // The highlight lines start one pixel in, so the bottom-left and top-right corner pixels keep
    // the shadow colour drawn above.
    p.drawLine(1, h - 1, w - 1, h - 1);
    p.drawLine(w - 1, 1, w - 1, h - 1);

    // Clipping to the area inside the edge keeps the 20-pixel ring from drawing over it.
    p.setClipRect(QRect(ClientOrigin(), size() - QSize(2, 2)));
    p.translate(ClientOrigin());
    const QPoint c(m_geometry.centreX, m_geometry.centreY);
    const int r = m_geometry.radius;
    const int outer = r + 20;
    // Grey ring, button-face disc, then the white outlines of both circles.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(100, 100, 100));
    p.drawEllipse(c, outer, outer);
    p.setBrush(face);
    p.drawEllipse(c, r, r);
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, outer, outer);
    p.drawEllipse(c, r, r);

    if (m_bHasPointer) {
      QPoint corners[7];
      for (int i = 0; i < 7; ++i) {
        // The polygon takes entries 1 to 7 of the pointer's points; entry 0 is not drawn.
        corners[i] = QPoint(m_pointer.points[1 + i].x, m_pointer.points[1 + i].y);
      }
      p.setPen(QPen(QColor(155, 155, 155), 1));
      p.setBrush(QColor(255, 60, 60));
      p.drawPolygon(corners, 7, Qt::OddEvenFill);
    }
  }
  QPainter(this).drawImage(0, 0, surface);
}

void CAngleDial::mousePressEvent(QMouseEvent* event) {
  // Accepting without calling the base class keeps the slider's own handling from moving the value
  // and stops the event from reaching the parent.
  event->accept();
}
void CAngleDial::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
}
void CAngleDial::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
}
void CAngleDial::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
}
void CAngleDial::wheelEvent(QWheelEvent* event) {
  event->accept();
}
void CAngleDial::keyPressEvent(QKeyEvent* event) {
  // Ignoring skips the slider's key stepping and lets the press go on to the parent.
  event->ignore();
}
