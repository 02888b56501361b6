/*
 * Runs a StepJob one step per timer shot. BeginJob starts the job once and arms the first delay.
 * OnTimer runs a step, calls the OnStepDone hook and emits stepDone, then rearms at kStepDelay or
 * accepts when the job reports no more steps. reject stops the timer and cancels an unfinished
 * job, and m_bEnded keeps any step from following either end.
 */
#include "ui/common/step_job_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>

#include "core/platform/message_hook.h"
#include "ui/common/control_id.h"
#include "ui/res/resource_ids.h"

namespace {
// Shared by every dialog; -1 leaves each dialog its own first delay.
int g_firstDelayOverride = -1;
}

CStepJobDialog::CStepJobDialog(StepJob& job, QWidget* parent, int firstDelayMs)
    : QDialog(parent), m_job(job), m_nFirstDelay(firstDelayMs) {
  setModal(true);
  m_timer.setSingleShot(true);
  connect(&m_timer, &QTimer::timeout, this, &CStepJobDialog::OnTimer);
}

CStepJobDialog::~CStepJobDialog() = default;

int CStepJobDialog::FirstDelay() const {
  return g_firstDelayOverride >= 0 ? g_firstDelayOverride : m_nFirstDelay;
}

void CStepJobDialog::SetFirstDelayOverride(int ms) {
  g_firstDelayOverride = ms;
}

void CStepJobDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (m_bStartOnShow) BeginJob();
}

bool CStepJobDialog::BeginJob() {
  // A second call, for example from showEvent after an options phase already began the job, does
  // nothing and returns false.
  if (m_bStarted) return false;
  m_bStarted = true;
  bool started = m_job.Start();
  OnJobStarted(started);
  if (started) m_timer.start(FirstDelay());
  return started;
}

void CStepJobDialog::OnTimer() {
  if (m_bEnded) return;
  bool more = m_job.Step();
  ++m_nSteps;
  OnStepDone();
  emit stepDone(m_nSteps);
  // A stepDone receiver that called reject has already stopped the timer; rearming here would run
  // a step after the cancel.
  if (m_bEnded) return;  // cancelled while the step was reported
  if (!more) {
    m_bEnded = true;
    accept();
    return;
  }
  m_timer.start(kStepDelay);
}

void CStepJobDialog::reject() {
  m_timer.stop();
  if (!m_bEnded) {
    m_bEnded = true;
    // The job is cancelled only when it has not finished by itself.
    if (!m_job.IsFinished()) m_job.Cancel();
  }
  QDialog::reject();
}

bool CStepJobDialog::BeginJobWithBar(QProgressBar* bar,
                                     const std::function<std::string()>& failure) {
  if (!BeginJob()) {
    ShowMessage(failure());
    reject();
    return false;
  }
  bar->setRange(0, int(m_job.ProgressRange()));
  bar->setValue(0);
  return true;
}

CStepJobDialog::ProgressRows CStepJobDialog::AddProgressRows(QGridLayout* grid, int row,
                                                             int columns) {
  // Lays the text, the bar and the buttons over three grid rows starting at row; OK is only made
  // the default here, and connecting its click is left to the caller.
  ProgressRows rows{};
  rows.text = new QLabel(this);
  grid->addWidget(rows.text, row, 0, 1, columns);
  rows.bar = new QProgressBar(this);
  rows.bar->setTextVisible(false);
  grid->addWidget(rows.bar, row + 1, 0, 1, columns);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  rows.ok = new QPushButton(QStringLiteral("OK"), this);
  SetControlId(rows.ok, IDOK);
  rows.ok->setDefault(true);
  auto* cancel = new QPushButton(tr("ｷｬﾝｾﾙ"), this);
  SetControlId(cancel, IDCANCEL);
  connect(cancel, &QPushButton::clicked, this, &CStepJobDialog::reject);
  buttons->addWidget(rows.ok);
  buttons->addWidget(cancel);
  grid->addLayout(buttons, row + 2, 0, 1, columns);
  return rows;
}

void CStepJobDialog::ShowStepCount(QProgressBar* bar, QLabel* text) {
  bar->setValue(int(m_job.ProgressPosition()));
  text->setText(QStringLiteral("%1 / %2").arg(m_job.ProgressPosition()).arg(m_job.ProgressRange()));
}
