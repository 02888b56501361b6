/*
 * Builds the progress dialog that runs the colour update job through CStepJobDialog with
 * kFirstDelay. The bar starts at 0 on a 0 to 100 range and is rescaled to the job's range once it
 * starts. After each step the bar and text are refreshed from the job. Cancel rejects, and the OK
 * button stays hidden and disabled.
 */
#include "ui/viewer/color_update_dlg.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

#include "core/viewer/color_update_job.h"
#include "ui/common/control_id.h"
#include "ui/res/dialog_units.h"
#include "ui/res/resource_ids.h"

CColorUpdateDlg::CColorUpdateDlg(ColorUpdateJob& job, QWidget* parent)
    : CStepJobDialog(job, parent, kFirstDelay), m_update(job) {
  SetControlId(this, IDD_COLOR_UPDATE);
  setWindowTitle(QStringLiteral("Color update"));
  setFont(DialogFont());
  const DialogUnits du(font());
  setFixedSize(du.X(187), du.Y(79));

  m_pText = new QLabel(this);
  SetControlId(m_pText, IDC_UPDATE_TEXT);
  m_pText->setGeometry(du.Rect(10, 7, 165, 15));
  m_pText->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

  m_pProgress = new QProgressBar(this);
  SetControlId(m_pProgress, IDC_UPDATE_PROGRESS);
  m_pProgress->setGeometry(du.Rect(10, 27, 170, 20));
  m_pProgress->setTextVisible(false);
  m_pProgress->setRange(0, 100);
  m_pProgress->setValue(0);

  m_pCancel = new QPushButton(tr("ｷｬﾝｾﾙ"), this);
  SetControlId(m_pCancel, IDCANCEL);
  m_pCancel->setGeometry(du.Rect(129, 51, 50, 14));
  m_pCancel->setAutoDefault(false);
  connect(m_pCancel, &QPushButton::clicked, this, &CColorUpdateDlg::reject);

  // The default "OK" is never shown nor usable: the dialog ends by itself.
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  SetControlId(ok, IDOK);
  ok->setGeometry(du.Rect(77, 51, 50, 14));
  ok->setDefault(true);
  ok->setEnabled(false);
  ok->hide();
}

void CColorUpdateDlg::OnJobStarted(bool started) {
  // A job that did not start leaves the bar at 0 on its 0 to 100 range.
  if (!started) return;
  // A range of 0..0 would make the bar a busy indicator.
  m_pProgress->setRange(0, std::max(1, int(m_update.ProgressRange())));
  m_pProgress->setValue(0);
}

void CColorUpdateDlg::OnStepDone() {
  // Clamping to the maximum keeps a done count past the range showing a full bar, so with a 0 to 1
  // bar a count of 3 shows 1.
  m_pProgress->setValue(std::min(int(m_update.Done()), m_pProgress->maximum()));
  m_pText->setText(QString::fromStdString(m_update.ProgressText()));
}
