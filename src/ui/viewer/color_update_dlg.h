// Dialog 155, "Color update": shows the colour update of every frame (the
// core ColorUpdateJob does the work) with a progress bar, the "%3d / %3d"
// count and a cancel button. The first frame follows 100 ms after opening.
#pragma once
#include "ui/common/step_job_dialog.h"

class ColorUpdateJob;
class QLabel;
class QProgressBar;
class QPushButton;

class CColorUpdateDlg : public CStepJobDialog {
  Q_OBJECT
 public:
  static constexpr int kFirstDelay = 100;

  CColorUpdateDlg(ColorUpdateJob& job, QWidget* parent);

  QProgressBar* ProgressBar() const { return m_pProgress; }
  QLabel* CountText() const { return m_pText; }
  QPushButton* CancelButton() const { return m_pCancel; }

 protected:
  void OnJobStarted(bool started) override;
  void OnStepDone() override;

 private:
  ColorUpdateJob& m_update;
  QProgressBar* m_pProgress;
  QLabel* m_pText;
  QPushButton* m_pCancel;
};
