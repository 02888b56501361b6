// Dialog 146, "自己展開データの作成": shows the building of a self-extracting
// bundle (the core SelfExtractJob does the work) with the destination path,
// a progress bar, the "%d/%d" byte counter and a cancel button. It has no OK
// button, and Enter does nothing.
#pragma once
#include <QString>

#include "ui/common/step_job_dialog.h"

class SelfExtractJob;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

class CSelfExtractDlg : public CStepJobDialog {
  Q_OBJECT
 public:
  CSelfExtractDlg(SelfExtractJob& job, QWidget* parent);

  QProgressBar* ProgressBar() const { return m_pProgress; }
  QLabel* PathText() const { return m_pPath; }
  QLabel* CountText() const { return m_pCount; }
  QPushButton* CancelButton() const { return m_pCancel; }

 protected:
  void OnJobStarted(bool started) override;
  void OnStepDone() override;

 private:
  SelfExtractJob& m_bundle;
  QLabel* m_pPath;
  QLabel* m_pCount;
  QProgressBar* m_pProgress;
  QPushButton* m_pCancel;
};

// The self-extract command: asks for the data file and the bundle to create
// (no parent window, as the command has none), builds the bundle from the
// stub at stubPath in CSelfExtractDlg, and tells the user when it could not
// be built. Returns the bundle written when it is complete, else empty.
QString CreateSelfExtractData(const QString& stubPath);
// Its last step: builds the bundle dest from stubPath and source in
// CSelfExtractDlg and tells the user when it could not be built. True when
// the bundle is complete.
bool BuildSelfExtractData(const QString& source, const QString& dest, const QString& stubPath);
