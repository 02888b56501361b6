// View > Calibrate: shows the data's magnification text and takes the
// micrometres per pixel the user types for it; the table of every
// magnification is written to or read from a file by its buttons. The rules
// (values, the file's text) are core/datafile/calibration's.
#pragma once
#include <QDialog>

#include "core/datafile/calibration.h"

class QLabel;
class QLineEdit;
class QPushButton;

class CCalibrationDlg : public QDialog {
  Q_OBJECT
 public:
  CCalibrationDlg(const CalibrationTable& table, const std::string& magnification,
                  QWidget* parent = nullptr);

  // The table with the typed value in place once the dialog was accepted.
  const CalibrationTable& Table() const { return m_table; }

  // The table as a file, and a table read from one (replacing the dialog's;
  // the field shows its value for this data). False, with the reason shown
  // in the dialog, when the file cannot be written or read or is refused.
  bool ExportTable(const QString& path);
  bool ImportTable(const QString& path);

  QLineEdit* ValueEdit() const { return m_pValue; }
  QLabel* ErrorText() const { return m_pError; }

  void accept() override;

 private:
  void ShowValue();
  void ShowError(const QString& text);

  CalibrationTable m_table;
  std::string m_magnification;
  QLineEdit* m_pValue;
  QLabel* m_pError;
};
