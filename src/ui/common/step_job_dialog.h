// The progress dialog that drives a step job on single-shot timers: the first
// step comes after the first delay (500 ms unless a dialog says otherwise),
// each later one 1 ms after the previous step, so the window stays responsive
// and Cancel is served between steps. Derived dialogs lay out their controls
// and refresh them in the hooks.
#pragma once
#include <QDialog>
#include <QTimer>
#include <functional>
#include <string>

class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;

#include "core/platform/step_job.h"

class CStepJobDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kDefaultFirstDelay = 500;
  static constexpr int kStepDelay = 1;

  CStepJobDialog(StepJob& job, QWidget* parent, int firstDelayMs = kDefaultFirstDelay);
  ~CStepJobDialog() override;

  // A dialog with an options phase starts the job itself (BeginJob) instead
  // of when it is shown.
  void SetStartOnShow(bool on) { m_bStartOnShow = on; }

  // Delay before the first step, in milliseconds.
  void SetFirstDelay(int ms) { m_nFirstDelay = ms; }
  int FirstDelay() const;
  // Replaces every dialog's first delay (tests set 0); a negative value
  // restores each dialog's own.
  static void SetFirstDelayOverride(int ms);

  StepJob& Job() { return m_job; }
  int StepsDone() const { return m_nSteps; }
  // Delay of the armed step timer in milliseconds, or -1 when none is armed.
  int PendingDelay() const { return m_timer.isActive() ? m_timer.interval() : -1; }
  // True when the job ran to its end (the dialog then closes with Accepted).
  bool JobFinished() const { return m_job.IsFinished(); }

 signals:
  // After each step, before the next one is armed; cancelling here stops
  // the job before another step.
  void stepDone(int steps);

 public slots:
  // Cancel, Escape and the close box: the job is cancelled between steps and
  // the dialog ends at once.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  // Starts the job (once) and arms the first step; false when it did not start.
  bool BeginJob();
  // BeginJob from a dialog's OK with a progress bar: when the job does not
  // start, failure() is told and the dialog closes (false); otherwise bar
  // runs from 0 to the job's range.
  bool BeginJobWithBar(QProgressBar* bar, const std::function<std::string()>& failure);
  // The job has started (or failed to: then no step follows and the dialog
  // waits for Cancel).
  virtual void OnJobStarted(bool started) { Q_UNUSED(started); }
  virtual void OnStepDone() {}
  // The rows an options-then-progress dialog ends with, from grid row row
  // over columns columns: the "position / range" text, the bar, and OK
  // (the default) and Cancel (reject) at the right.
  struct ProgressRows {
    QLabel* text;
    QProgressBar* bar;
    QPushButton* ok;
  };
  ProgressRows AddProgressRows(QGridLayout* grid, int row, int columns);
  // Shows the job's progress in bar and as "position / range" in text.
  void ShowStepCount(QProgressBar* bar, QLabel* text);

 private:
  void OnTimer();

  StepJob& m_job;
  QTimer m_timer;
  int m_nFirstDelay;
  int m_nSteps = 0;
  bool m_bStarted = false;
  bool m_bStartOnShow = true;
  bool m_bEnded = false;
};
