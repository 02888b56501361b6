/*
 * Shows an ExpandJob's progress while the base CStepJobDialog drives the steps. OnJobStarted sizes
 * the bar to the job's declared count and starts the rate clock. Each OnStepDone reads the job's
 * done count, its text and the rate into the widgets. Cancel goes to the base reject, which
 * cancels the job between steps.
 */
#include "ui/datafile/expand_dlg.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

#include "core/datafile/expand_job.h"
#include "ui/common/control_id.h"
#include "ui/res/dialog_units.h"
#include "ui/res/resource_ids.h"

CExpandDlg::CExpandDlg(ExpandJob& job, QWidget* parent)
    : CStepJobDialog(job, parent), m_expand(job) {
  SetControlId(this, IDD_EXPAND);
  setWindowTitle(tr("データの展開"));
  setFont(DialogFont());
  const DialogUnits du(font());
  setFixedSize(du.X(187), du.Y(79));

  m_pCancel = new QPushButton(tr("中止(&C)"), this);
  SetControlId(m_pCancel, IDCANCEL);
  m_pCancel->setGeometry(du.Rect(127, 59, 50, 14));
  // Not auto-default, so giving Cancel the focus does not make Enter cancel the expansion.
  m_pCancel->setAutoDefault(false);
  connect(m_pCancel, &QPushButton::clicked, this, &CExpandDlg::reject);

  m_pProgress = new QProgressBar(this);
  SetControlId(m_pProgress, IDC_EXPAND_PROGRESS);
  m_pProgress->setGeometry(du.Rect(10, 33, 165, 18));
  m_pProgress->setTextVisible(false);
  m_pProgress->setRange(0, 100);
  m_pProgress->setValue(0);

  m_pText = new QLabel(this);
  SetControlId(m_pText, IDC_EXPAND_TEXT);
  m_pText->setGeometry(du.Rect(10, 10, 165, 15));
  m_pText->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

  // Images per second since the job started, measured on a monotonic clock.
  m_pRate = new QLabel(this);
  m_pRate->setObjectName(QStringLiteral("rate"));
  m_pRate->setGeometry(du.Rect(10, 61, 110, 10));
}

void CExpandDlg::OnJobStarted(bool started) {
  if (!started) {
    // Nothing to expand: the dialog closes as soon as its loop runs, and the
    // document tells why.
    QMetaObject::invokeMethod(this, &CExpandDlg::reject, Qt::QueuedConnection);
    return;
  }
  // At least 1, since a range of 0 to 0 turns QProgressBar into a busy indicator.
  m_pProgress->setRange(0, std::max(1, int(m_expand.DeclaredCount())));
  m_pProgress->setValue(0);
  m_rate.Start(StepRate::Clock::now());
}

void CExpandDlg::OnStepDone() {
  const int done = int(m_expand.Done());
  // Clamped so that a done count past the declared one keeps the bar full.
  m_pProgress->setValue(std::min(done, m_pProgress->maximum()));
  m_pText->setText(QString::fromStdString(m_expand.ProgressText()));
  const double perSecond = m_rate.Update(m_expand.Done(), StepRate::Clock::now());
  // When the rate is not positive, the label keeps its last text.
  if (perSecond > 0) m_pRate->setText(tr("%1 枚/秒").arg(perSecond, 0, 'f', 1));
  // Once a frame is placed, the title names where the images go.
  if (m_expand.HasPlacedFrame()) {
    setWindowTitle(m_expand.IsInMemory() ? tr("データの展開(To memory)")
                                         : tr("データの展開(To HDD)"));
  }
}

void RunExpandDialog(ExpandJob& job, QWidget* parent) {
  CExpandDlg dlg(job, parent);
  dlg.exec();
}
