/*
 * Builds the calibration dialog around a working copy of the table and the key made from the
 * data's magnification text. The field shows the table's value for that key. accept writes the
 * typed value back, or removes the entry when the field is empty, and closes only when the value
 * parses. Export first folds a valid typed value into the table, and import replaces the whole
 * copy and refreshes the field. Every failure goes to a red label under the fields, which hides
 * again once it is cleared.
 */
#include "ui/viewer/calibration_dlg.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <charconv>
#include <vector>

#include "core/imaging/image_writer.h"
#include "core/imaging/length_units.h"
#include "ui/app/file_names.h"

namespace {

QString ValueText(double umPerPixel) {
  // The shortest text that reads back as the same value.
  char text[32];
  // std::to_chars with no format or precision gives the shortest round-trip form, so 0.1 comes out
  // as "0.1".
  const auto end = std::to_chars(text, text + sizeof text, umPerPixel).ptr;
  return QString::fromLatin1(text, int(end - text));
}

}  // namespace

CCalibrationDlg::CCalibrationDlg(const CalibrationTable& table, const std::string& magnification,
                                 QWidget* parent)
    : QDialog(parent), m_table(table), m_magnification(MagnificationKey(magnification)) {
  setObjectName(QStringLiteral("calibrationDlg"));
  setWindowTitle(tr("校正"));
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(tr("倍率:")), 0, 0);
  auto* magText =
      new QLabel(m_magnification.empty() ? tr("(なし)") : QString::fromStdString(m_magnification));
  magText->setObjectName(QStringLiteral("magnification"));
  grid->addWidget(magText, 0, 1);
  grid->addWidget(new QLabel(tr("1 ピクセルの長さ (µm):")), 1, 0);
  m_pValue = new QLineEdit;
  m_pValue->setObjectName(QStringLiteral("umPerPixel"));
  // An empty field stands for no calibration, both when it is shown and when it is accepted.
  m_pValue->setPlaceholderText(tr("校正なし"));
  grid->addWidget(m_pValue, 1, 1);

  m_pError = new QLabel;
  m_pError->setObjectName(QStringLiteral("error"));
  m_pError->setWordWrap(true);
  m_pError->setStyleSheet(QStringLiteral("color: #b00000"));
  m_pError->hide();

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QPushButton* exportButton =
      buttons->addButton(tr("書き出し(&E)..."), QDialogButtonBox::ActionRole);
  QPushButton* importButton =
      buttons->addButton(tr("読み込み(&I)..."), QDialogButtonBox::ActionRole);
  exportButton->setObjectName(QStringLiteral("exportTable"));
  importButton->setObjectName(QStringLiteral("importTable"));
  connect(buttons, &QDialogButtonBox::accepted, this, &CCalibrationDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CCalibrationDlg::reject);
  const QString filter = tr("校正ファイル (*.txt);;すべてのファイル (*)");
  // filter is captured by value because the local is gone once the constructor returns.
  connect(exportButton, &QPushButton::clicked, this, [this, filter] {
    const QString path = QFileDialog::getSaveFileName(this, tr("校正の書き出し"), {}, filter);
    if (!path.isEmpty()) ExportTable(path);
  });
  connect(importButton, &QPushButton::clicked, this, [this, filter] {
    const QString path = QFileDialog::getOpenFileName(this, tr("校正の読み込み"), {}, filter);
    if (!path.isEmpty()) ImportTable(path);
  });

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(m_pError);
  layout->addWidget(buttons);
  // Runs last, once m_pValue exists, to fill the field from the table.
  ShowValue();
}

void CCalibrationDlg::ShowValue() {
  const std::optional<double> value = m_table.Find(m_magnification);
  // A key with no entry leaves the field empty, so the placeholder shows.
  m_pValue->setText(value ? ValueText(*value) : QString());
}

void CCalibrationDlg::ShowError(const QString& text) {
  m_pError->setText(text);
  // An empty text hides the label, so ShowError({}) clears any earlier error.
  m_pError->setVisible(!text.isEmpty());
}

void CCalibrationDlg::accept() {
  // The value typed must be one the table takes (the values of the other
  // magnifications stay); an empty field leaves this data uncalibrated.
  const QByteArray typed = m_pValue->text().trimmed().toUtf8();
  // Because of the trim, a field holding only spaces also removes the entry.
  if (typed.isEmpty()) {
    m_table.Remove(m_magnification);
  } else {
    double um = 0;
    const CalibrationError error = ParseUmPerPixel(typed.toStdString(), um);
    if (error != CalibrationError::None) {
      ShowError(QString::fromStdString(CalibrationErrorText(error)));
      // Returning before QDialog::accept keeps the dialog open with the table unchanged for this
      // key.
      m_pValue->setFocus();
      return;
    }
    m_table.Set(m_magnification, um);
  }
  QDialog::accept();
}

bool CCalibrationDlg::ExportTable(const QString& path) {
  // The typed value goes into the file too, when the table takes it.
  double um = 0;
  const QByteArray typed = m_pValue->text().trimmed().toUtf8();
  // A typed value that does not parse is left out silently, and the file holds the table without
  // it.
  if (!typed.isEmpty() && ParseUmPerPixel(typed.toStdString(), um) == CalibrationError::None)
    m_table.Set(m_magnification, um);
  // Written whole under a temporary name, so a failed write leaves an
  // earlier file as it was.
  const std::string text = FormatCalibrationTable(m_table);
  // Any result other than kWriteOk counts as a failed write.
  if (WriteBytesFile(NameBytes(path), std::vector<uint8_t>(text.begin(), text.end())) != kWriteOk) {
    ShowError(tr("%1 に書き込めませんでした.").arg(QDir::toNativeSeparators(path)));
    return false;
  }
  ShowError({});
  return true;
}

bool CCalibrationDlg::ImportTable(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    ShowError(tr("%1 を読み込めませんでした.").arg(QDir::toNativeSeparators(path)));
    return false;
  }
  const QByteArray bytes = file.readAll();
  const CalibrationParse parsed =
      ParseCalibrationTable(std::string_view(bytes.data(), size_t(bytes.size())));
  if (parsed.error != CalibrationError::None) {
    // The parse's line number goes into the text so the error can point at the bad line.
    ShowError(QString::fromStdString(CalibrationErrorText(parsed.error, parsed.line)));
    return false;
  }
  // The table is replaced only after a clean parse, so a refused file leaves the earlier table and
  // field as they were.
  m_table = parsed.table;
  ShowValue();
  ShowError({});
  return true;
}
