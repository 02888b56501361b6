/*
 * Builds the shared size, format and resize controls onto a parent dialog. The labels are children
 * of the parent, each control takes its id and place from OutputControlPlaces, and the pointers go
 * into OutputControls for the caller to fill and read. Widgets are made in keyboard order, and the
 * size row must be made before the resize row.
 */
#include "ui/common/output_controls.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>

#include "core/imaging/image_writer.h"
#include "ui/common/control_id.h"

namespace {
void Label(QWidget* parent, const QString& text, const QRect& place) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(place);
}
}  // namespace

void MakeSizeAndFormatRow(QWidget* parent, const OutputControlPlaces& places,
                          OutputControls& controls) {
  Label(parent, QCoreApplication::translate("OutputControls", "画像サイズ"), places.sizeLabel);
  controls.size = new QComboBox(parent);
  SetControlId(controls.size, places.sizeId);
  controls.size->setGeometry(places.size);
  Label(parent, QCoreApplication::translate("OutputControls", "画像形式"), places.formatLabel);
  controls.format = new QComboBox(parent);
  SetControlId(controls.format, places.formatId);
  controls.format->setGeometry(places.format);
}

void MakeResizeRow(QWidget* parent, const OutputControlPlaces& places, OutputControls& controls) {
  Label(parent, QStringLiteral("X"), places.xLabel);
  controls.resizeX = new QLineEdit(parent);
  SetControlId(controls.resizeX, places.resizeXId);
  controls.resizeX->setGeometry(places.resizeX);
  Label(parent, QStringLiteral("Y"), places.yLabel);
  controls.resizeY = new QLineEdit(parent);
  SetControlId(controls.resizeY, places.resizeYId);
  controls.resizeY->setGeometry(places.resizeY);
  // Both edits start disabled; each later change of the size combo's index sets both by
  // SizeEditsEnabled.
  controls.resizeX->setEnabled(false);
  controls.resizeY->setEnabled(false);
  QLineEdit* x = controls.resizeX;
  QLineEdit* y = controls.resizeY;
  // Needs controls.size from MakeSizeAndFormatRow; with the edit x as context, the connection ends
  // when the edits are destroyed.
  QObject::connect(controls.size, &QComboBox::currentIndexChanged, x, [x, y](int index) {
    x->setEnabled(SizeEditsEnabled(index));
    y->setEnabled(SizeEditsEnabled(index));
  });
}
