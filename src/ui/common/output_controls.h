// The output size and format controls that the save-as panel and the batch
// export dialog share: "画像サイズ" with its combo box, "画像形式" with its
// combo box, and the X and Y edits that only a typed size enables (the rule
// is SizeEditsEnabled, core/imaging/image_writer.h). Each dialog gives its own
// control ids and places and fills the lists itself. The two rows are made
// apart so that a dialog can put controls of its own between them in the
// order of the keyboard.
#pragma once
#include <QRect>

class QComboBox;
class QLineEdit;
class QWidget;

struct OutputControls {
  QComboBox* size = nullptr;
  QComboBox* format = nullptr;
  QLineEdit* resizeX = nullptr;
  QLineEdit* resizeY = nullptr;
};

// Places in the parent's pixels (from DialogUnits) and control ids.
struct OutputControlPlaces {
  QRect sizeLabel, size, formatLabel, format;
  QRect xLabel, resizeX, yLabel, resizeY;
  int sizeId = 0, formatId = 0, resizeXId = 0, resizeYId = 0;
};

// The size and format row: labels and combo boxes, into controls.
void MakeSizeAndFormatRow(QWidget* parent, const OutputControlPlaces& places,
                          OutputControls& controls);
// The X and Y row, disabled; the size combo box made before enables it for a
// typed size.
void MakeResizeRow(QWidget* parent, const OutputControlPlaces& places, OutputControls& controls);
