/*
 * Shows the progress of a SaveDataJob in a fixed-size modal dialog laid out in dialog units.
 * CStepJobDialog drives the job and calls OnJobStarted once, then OnStepDone after each step; this
 * class only mirrors the job's Done count and progress text into the bar and label.
 * RunSaveDataDialog runs the dialog to its close and then reports any failure the job recorded.
 */
#include "ui/datafile/save_data_dlg.h"

#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

#include "core/datafile/save_data_job.h"
#include "core/platform/message_hook.h"
#include "ui/common/control_id.h"
#include "ui/res/dialog_units.h"
#include "ui/res/resource_ids.h"

CSaveDataDlg::CSaveDataDlg(SaveDataJob& job, QWidget* parent)
    : CStepJobDialog(job, parent), m_save(job) {
  SetControlId(this, IDD_SAVE_DATA);
  setWindowTitle(tr("データの保存"));
  setFont(DialogFont());
  const DialogUnits du(font());
  setFixedSize(du.X(187), du.Y(73));

  m_pText = new QLabel(this);
  SetControlId(m_pText, IDC_SAVE_DATA_TEXT);
  m_pText->setGeometry(du.Rect(10, 8, 167, 12));
  m_pText->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

  m_pProgress = new QProgressBar(this);
  SetControlId(m_pProgress, IDC_SAVE_DATA_PROGRESS);
  m_pProgress->setGeometry(du.Rect(10, 24, 167, 14));
  m_pProgress->setTextVisible(false);
  m_pProgress->setRange(0, 100);
  m_pProgress->setValue(0);

  m_pCancel = new QPushButton(tr("ｷｬﾝｾﾙ"), this);
  SetControlId(m_pCancel, IDCANCEL);
  m_pCancel->setGeometry(du.Rect(68, 48, 50, 14));
  m_pCancel->setAutoDefault(false);
  connect(m_pCancel, &QPushButton::clicked, this, &CSaveDataDlg::reject);

  // The default button of the template: hidden and disabled.
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  SetControlId(ok, IDOK);
  ok->setGeometry(du.Rect(10, 48, 50, 14));
  ok->setDefault(true);
  ok->setEnabled(false);
  ok->hide();
}

void CSaveDataDlg::keyPressEvent(QKeyEvent* event) {
  // The dialog's own OK action does nothing, so Enter never ends it.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  CStepJobDialog::keyPressEvent(event);
}

void CSaveDataDlg::OnJobStarted(bool started) {
  if (!started) return;  // no progress: the dialog waits for Cancel
  // At least 1, because a 0-to-0 range turns a QProgressBar into a busy indicator; a job with
  // nothing to save shows an empty bar instead.
  m_pProgress->setRange(0, std::max(1, int(m_save.ProgressRange())));
  m_pProgress->setValue(0);
}

void CSaveDataDlg::OnStepDone() {
  // Clamped to the bar's maximum, since QProgressBar ignores a value outside its range and would
  // stay short of full.
  m_pProgress->setValue(std::min(int(m_save.Done()), m_pProgress->maximum()));
  m_pText->setText(QString::fromStdString(m_save.ProgressText()));
}

void RunSaveDataDialog(SaveDataJob& job, QWidget* parent) {
  {
    CSaveDataDlg dlg(job, parent);
    dlg.exec();
  }
  const std::string message = SaveDataFailureMessage(job);
  if (!message.empty()) ShowMessage(message, "Turnsight", MessageIcon::Warning);
}
