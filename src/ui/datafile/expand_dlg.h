// Dialog 131, "データの展開": shows the expansion of a data file's images
// (the core ExpandJob does the work) with a progress bar, the "%3d / %3d"
// count, the images per second beside the cancel button, and that button.
#pragma once
#include "core/platform/step_rate.h"
#include "ui/common/step_job_dialog.h"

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
  QLabel* RateText() const { return m_pRate; }
  QPushButton* CancelButton() const { return m_pCancel; }

 protected:
  void OnJobStarted(bool started) override;
  void OnStepDone() override;

 private:
  ExpandJob& m_expand;
  StepRate m_rate;  // images per second since the job started
  QProgressBar* m_pProgress;
  QLabel* m_pText;
  QLabel* m_pRate;
  QPushButton* m_pCancel;
};

// Runs the expansion modally in CExpandDlg: the document's expansion runner
// in the viewer.
void RunExpandDialog(ExpandJob& job, QWidget* parent);
