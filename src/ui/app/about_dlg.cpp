/*
 * Draws the program icon with QPainter at several sizes and builds the about box. Each control is
 * placed in dialog units that are converted through the dialog font, so the whole layout scales
 * with that font.
 */
#include "ui/app/about_dlg.h"

#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "ui/common/control_id.h"
#include "ui/res/dialog_units.h"
#include "ui/res/resource_ids.h"

namespace {

// A turntable seen from the side with an arrow running round it.
QPixmap IconPixmap(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // The shapes are given on a 32 by 32 grid; scaling lets the same shapes fill a 16, 48 or 64
  // pixel pixmap.
  p.scale(size / 32.0, size / 32.0);
  p.setPen(QPen(QColor(0, 0, 128), 1.5));
  p.setBrush(QColor(192, 192, 192));
  p.drawEllipse(QRectF(4, 18, 24, 8));
  p.setBrush(QColor(255, 200, 0));
  p.drawRoundedRect(QRectF(11, 6, 10, 15), 3, 3);
  p.setPen(QPen(QColor(0, 0, 255), 2));
  p.setBrush(Qt::NoBrush);
  // Qt arc angles are in sixteenths of a degree, so this is a 140-degree arc that starts at 200
  // degrees.
  p.drawArc(QRectF(2, 2, 28, 14), 200 * 16, 140 * 16);
  p.setBrush(QColor(0, 0, 255));
  p.setPen(Qt::NoPen);
  p.drawPolygon(QPolygonF({QPointF(26, 2), QPointF(31, 8), QPointF(24, 9)}));
  return pixmap;
}

}  // namespace

QIcon AppIcon() {
  QIcon icon;
  // One pixmap per size lets QIcon use a size drawn for it instead of scaling a single image.
  for (int size : {16, 32, 48, 64}) icon.addPixmap(IconPixmap(size));
  return icon;
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(ControlName(IDD_ABOUTBOX));
  setWindowTitle(tr("Turnsightのﾊﾞｰｼﾞｮﾝ情報"));
  setFont(DialogFont());
  // The units are measured from font() after setFont, so DialogFont must be set before this line.
  const DialogUnits units(font());
  auto du = [&](int x, int y, int w, int h) { return units.Rect(x, y, w, h); };
  setFixedSize(units.Size(235, 55));

  auto* icon = new QLabel(this);
  icon->setGeometry(du(11, 17, 20, 20));
  // The label is 20 dialog units square, and the pixmap never exceeds 32 pixels or the label's own
  // size.
  icon->setPixmap(AppIcon().pixmap(icon->size().boundedTo(QSize(32, 32))));
  auto* version = new QLabel(QStringLiteral("Turnsight Version 2.00A"), this);
  version->setGeometry(du(40, 10, 119, 8));
  auto* notice = new QLabel(QStringLiteral("Copyright (C) Kelvo"), this);
  notice->setGeometry(du(40, 25, 119, 8));
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(ControlName(IDOK));
  ok->setGeometry(du(178, 7, 50, 14));
  // As the default button, OK is pressed by Enter.
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
