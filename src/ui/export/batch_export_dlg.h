// Command 32784 and dialog 153, "画像データの一括出力": collects the output
// folder, size, format and rotation, then writes every image of a data file
// into the folder, one image per timer step (the core ExportJob does the
// work). The dialog reads the data file directly; it need not be open.
#pragma once
#include <QString>

#include "ui/common/last_folder.h"
#include "ui/common/step_job_dialog.h"

class ExportJob;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// The folder picker titled "フォルダの指定": starts in path (a trailing '/'
// removed) when it names a folder, else in the kind's last folder; on OK path
// is the chosen folder with a trailing '/'. False when the user cancels.
bool BrowseForFolder(QWidget* owner, QString& path, FolderKind kind);

class CBatchExportDlg : public CStepJobDialog {
  Q_OBJECT
 public:
  static constexpr int kFirstDelay = 100;

  // The job's source is the data file to export.
  CBatchExportDlg(ExportJob& job, QWidget* parent);

  QString m_strSource;
  QString m_strFolder;
  int m_nFormat = 0;
  int m_nSizeChoice = 0;
  int m_nResizeX = 0;
  int m_nResizeY = 0;

  QLineEdit* FolderEdit() const { return m_pFolder; }
  QPushButton* BrowseButton() const { return m_pBrowse; }
  QComboBox* SizeCombo() const { return m_pSize; }
  QComboBox* FormatCombo() const { return m_pFormat; }
  QCheckBox* RotateCheck() const { return m_pRotate; }
  QLineEdit* ResizeXEdit() const { return m_pResizeX; }
  QLineEdit* ResizeYEdit() const { return m_pResizeY; }
  QLabel* ProgressText() const { return m_pText; }
  QProgressBar* ProgressBar() const { return m_pProgress; }
  QPushButton* OkButton() const { return m_pOk; }
  QPushButton* CancelButton() const { return m_pCancel; }

 protected:
  void OnStepDone() override;

 private:
  void BuildControls();
  // Presets from the data file's header.
  void InitOptions();
  void OnBrowse();
  void OnRotateClicked(bool checked);
  // OK: checks the folder and starts the export phase.
  void OnOk();
  // One message about the images that could not be written, if any.
  void ReportFailures();

  ExportJob& m_export;
  QLineEdit* m_pFolder;
  QPushButton* m_pBrowse;
  QComboBox* m_pSize;
  QComboBox* m_pFormat;
  QCheckBox* m_pRotate;
  QLineEdit* m_pResizeX;
  QLineEdit* m_pResizeY;
  QLabel* m_pText;
  QProgressBar* m_pProgress;
  QPushButton* m_pOk;
  QPushButton* m_pCancel;
};

// The command: asks for the data file ("展開するＬＵＭデータ") and runs the
// dialog on it. Returns the folder written when the export ran to its end,
// else empty.
QString OnBatchExport(QWidget* view);
