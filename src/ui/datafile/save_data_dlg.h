// Dialog 152, "データの保存": writes a new data file (the core SaveDataJob
// does the work, one image per step) with a progress bar, the "%3d / %3d"
// count and a cancel button. Enter does nothing: only the end of the work or
// Cancel ends it.
#pragma once
#include <QString>

#include "ui/common/step_job_dialog.h"

class SaveDataJob;
class QLabel;
class QProgressBar;
class QPushButton;

class CSaveDataDlg : public CStepJobDialog {
  Q_OBJECT
 public:
  CSaveDataDlg(SaveDataJob& job, QWidget* parent);

  QProgressBar* ProgressBar() const { return m_pProgress; }
  QLabel* CountText() const { return m_pText; }
  QPushButton* CancelButton() const { return m_pCancel; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void OnJobStarted(bool started) override;
  void OnStepDone() override;

 private:
  SaveDataJob& m_save;
  QProgressBar* m_pProgress;
  QLabel* m_pText;
  QPushButton* m_pCancel;
};

// Runs the job modally in CSaveDataDlg over parent; afterwards tells the
// user once, through the message hook, what went wrong (nothing when nothing
// did).
void RunSaveDataDialog(SaveDataJob& job, QWidget* parent);
