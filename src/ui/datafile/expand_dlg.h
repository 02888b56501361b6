// Dialog 131, "データの展開": shows the expansion of a data file's images
// (the core ExpandJob does the work) with a progress bar, the "%3d / %3d"
// count and a cancel button.
#pragma once
#include "datafile/step_job_dialog.h"

class ExpandJob;
class QLabel;
class QProgressBar;
class QPushButton;

class CExpandDlg : public CStepJobDialog {
  Q_OBJECT
 public:
  CExpandDlg(ExpandJob& job, QWidget* parent);

  QProgressBar* ProgressBar() const { return m_pProgress; }
  QLabel* CountText() const { return m_pText; }
  QPushButton* CancelButton() const { return m_pCancel; }

 protected:
  void OnJobStarted(bool started) override;
  void OnStepDone() override;

 private:
  ExpandJob& m_expand;
  QProgressBar* m_pProgress;
  QLabel* m_pText;
  QPushButton* m_pCancel;
};

// Runs the expansion modally in CExpandDlg: the document's expansion runner
// in the viewer.
void RunExpandDialog(ExpandJob& job, QWidget* parent);
