/*
 * Provides a non-native save dialog that can carry a panel of size, format and resize controls,
 * plus two helpers shared with the batch export. The panel is built once, refilled from m_nFormat,
 * m_nResizeX and m_nResizeY on each show, and read back into the resize fields in done(). Callers
 * therefore set those fields before exec and read them afterwards. accept() first lets an optional
 * name check refuse the chosen file.
 */
#include "ui/export/save_as_dlg.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalBlocker>

#include "core/imaging/image_writer.h"
#include "core/platform/message_hook.h"
#include "ui/common/control_id.h"
#include "ui/common/output_controls.h"
#include "ui/res/dialog_units.h"
#include "ui/res/resource_ids.h"

// For example, "LUM Files (*.lum)|*.lum||" splits into the name, the pattern and two empty parts.
// Only the names at even positions are kept, up to the first empty one, which gives just "LUM
// Files (*.lum)".
QStringList NameFiltersFromPairs(const QString& filter) {
  // "Name|pattern|Name|pattern||": the names carry their patterns already.
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList names;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty()) break;
    names << parts[i];
  }
  return names;
}

int EditNumber(const QLineEdit* edit) {
  bool ok = false;
  // A null edit, empty text or text that is not a base-10 integer all give 0, so a typed zero
  // cannot be told from a bad entry.
  const int value = edit ? edit->text().trimmed().toInt(&ok, 10) : 0;
  return ok ? value : 0;
}

namespace {
// "bmp" from a name filter such as "BMP File (*.bmp)"; empty when it has none.
QString FilterExtension(const QString& nameFilter) {
  // Static, so the pattern is compiled once; the first "*.ext" in the filter wins.
  static const QRegularExpression re(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
  const QRegularExpressionMatch m = re.match(nameFilter);
  return m.hasMatch() ? m.captured(1) : QString();
}
}  // namespace

CSaveAsDlg::CSaveAsDlg(QWidget* parent, const QString& title, const QString& filter,
                       const QString& defaultExt, bool withOptions)
    : QFileDialog(parent) {
  setOption(QFileDialog::DontUseNativeDialog, true);
  setAcceptMode(QFileDialog::AcceptSave);
  setFileMode(QFileDialog::AnyFile);
  if (!title.isEmpty()) setWindowTitle(title);
  setNameFilters(NameFiltersFromPairs(filter));
  setDefaultSuffix(defaultExt);
  // A name typed without an extension gets the chosen filter's.
  connect(this, &QFileDialog::filterSelected, this, [this](const QString& nameFilter) {
    const QString ext = FilterExtension(nameFilter);
    // A filter with no "*.ext", such as "(*)", keeps the previous suffix.
    if (!ext.isEmpty()) setDefaultSuffix(ext);
  });
  // Comes after DontUseNativeDialog, because the panel is placed into the widget dialog's own
  // layout. InitPanel and done() skip their work when there is no panel.
  if (withOptions) BuildPanel();
}

void CSaveAsDlg::BuildPanel() {
  m_pPanel = new QWidget(this);
  SetControlId(m_pPanel, IDD_SAVE_AS_OPTIONS);
  m_pPanel->setFont(DialogFont());
  const DialogUnits du(m_pPanel->font());
  m_pPanel->setFixedSize(du.Size(252, 44));

  OutputControlPlaces places;
  places.sizeLabel = du.Rect(7, 8, 40, 10);
  places.size = du.Rect(50, 6, 76, 14);
  places.formatLabel = du.Rect(140, 8, 36, 10);
  places.format = du.Rect(180, 6, 50, 14);
  places.xLabel = du.Rect(50, 27, 8, 10);
  places.resizeX = du.Rect(60, 25, 30, 13);
  places.yLabel = du.Rect(96, 27, 8, 10);
  places.resizeY = du.Rect(106, 25, 30, 13);
  places.sizeId = IDC_SAVEAS_SIZE;
  places.formatId = IDC_SAVEAS_FORMAT;
  places.resizeXId = IDC_SAVEAS_RESIZE_X;
  places.resizeYId = IDC_SAVEAS_RESIZE_Y;
  OutputControls controls;
  MakeSizeAndFormatRow(m_pPanel, places, controls);
  MakeResizeRow(m_pPanel, places, controls);
  m_pSize = controls.size;
  m_pFormat = controls.format;
  m_pResizeX = controls.resizeX;
  m_pResizeY = controls.resizeY;

  connect(m_pSize, &QComboBox::currentIndexChanged, this,
          [this](int index) { m_nSizeChoice = index; });
  connect(m_pFormat, &QComboBox::currentIndexChanged, this,
          [this](int index) { m_nFormat = index; });

  // Below the standard controls, across the whole dialog.
  if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
    grid->addWidget(m_pPanel, grid->rowCount(), 0, 1, grid->columnCount());
  } else if (layout()) {
    layout()->addWidget(m_pPanel);
  }
}

void CSaveAsDlg::InitPanel() {
  if (!m_pPanel) return;
  {
    // Both combos are refilled under blockers, so the clears and additions do not reach the
    // tracking lambdas and overwrite the fields.
    const QSignalBlocker formatBlock(m_pFormat);
    const QSignalBlocker sizeBlock(m_pSize);
    m_pFormat->clear();
    m_pFormat->addItems({QStringLiteral("BMP"), QStringLiteral("JPG"), QStringLiteral("PNG")});
    m_pFormat->setCurrentIndex(m_nFormat);  // a code beyond the list selects nothing
    m_pSize->clear();
    m_pSize->addItems({QStringLiteral("No resize"), QStringLiteral("Resize "),
                       QStringLiteral("640 x 480"), QStringLiteral("1024 x 768"),
                       QStringLiteral("1280 x 960"), QStringLiteral("1600 x 1200")});
    m_pSize->setCurrentIndex(kSizeNoResize);
  }
  m_nSizeChoice = kSizeNoResize;
  m_pResizeX->setText(QString::number(m_nResizeX));
  m_pResizeY->setText(QString::number(m_nResizeY));
  m_pResizeX->setEnabled(false);
  m_pResizeY->setEnabled(false);
}

void CSaveAsDlg::showEvent(QShowEvent* event) {
  // Refilled on each show, so a dialog that is shown again starts from the fields and not from the
  // last run's controls.
  InitPanel();
  QFileDialog::showEvent(event);
}

void CSaveAsDlg::done(int result) {
  if (m_pPanel) {
    // Read on every close, Cancel included; bad text leaves 0 in the field.
    m_nResizeX = EditNumber(m_pResizeX);
    m_nResizeY = EditNumber(m_pResizeY);
  }
  QFileDialog::done(result);
}

void CSaveAsDlg::accept() {
  // A folder is entered as the dialog always does; a file name is checked
  // before anything else (the question whether to replace it included).
  const QStringList files = selectedFiles();
  if (m_nameCheck && !files.isEmpty() && !QFileInfo(files.first()).isDir()) {
    // The check returns a refusal text, or an empty one to allow the file; a refusal warns the
    // user and keeps the dialog open.
    const QString refusal = m_nameCheck(files.first());
    if (!refusal.isEmpty()) {
      ShowMessage(refusal.toStdString(), "Turnsight", MessageIcon::Warning);
      return;
    }
  }
  QFileDialog::accept();
}

QString CSaveAsDlg::PathName() const {
  const QStringList files = selectedFiles();
  // Only the first selected file is used; the result is empty when none is selected.
  return files.isEmpty() ? QString() : files.first();
}
