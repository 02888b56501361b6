/*
 * Builds a self-extracting bundle from a data file and a stub program under a progress dialog,
 * then turns the job's failure code into one warning. CreateSelfExtractData asks for the source
 * and destination in two file dialogs and passes them to BuildSelfExtractData. That function
 * builds the SelfExtractJob on byte-string paths, runs CSelfExtractDlg modally over it and reports
 * afterwards. While the dialog runs, CStepJobDialog calls OnJobStarted once and OnStepDone after
 * each step; both read the job through a reference, so the job must outlive the dialog.
 */
#include "ui/datafile/self_extract_dlg.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "core/datafile/self_extract_job.h"
#include "core/platform/message_hook.h"
#include "ui/app/file_names.h"
#include "ui/common/control_id.h"
#include "ui/common/last_folder.h"
#include "ui/res/dialog_units.h"
#include "ui/res/resource_ids.h"

CSelfExtractDlg::CSelfExtractDlg(SelfExtractJob& job, QWidget* parent)
    : CStepJobDialog(job, parent), m_bundle(job) {
  SetControlId(this, IDD_SELF_EXTRACT);
  setWindowTitle(tr("自己展開データの作成"));
  setFont(DialogFont());
  const DialogUnits du(font());
  setFixedSize(du.X(179), du.Y(70));

  m_pPath = new QLabel(this);
  SetControlId(m_pPath, IDC_SELF_EXTRACT_PATH);
  m_pPath->setGeometry(du.Rect(7, 7, 165, 10));
  m_pPath->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  m_pCount = new QLabel(this);
  SetControlId(m_pCount, IDC_SELF_EXTRACT_COUNT);
  m_pCount->setGeometry(du.Rect(7, 19, 165, 10));
  m_pCount->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

  m_pProgress = new QProgressBar(this);
  SetControlId(m_pProgress, IDC_SELF_EXTRACT_PROGRESS);
  m_pProgress->setGeometry(du.Rect(7, 31, 165, 12));
  m_pProgress->setTextVisible(false);
  // A 0-to-0 range shows a busy bar until OnJobStarted sets the job's own range.
  m_pProgress->setRange(0, 0);
  m_pProgress->setValue(0);

  m_pCancel = new QPushButton(tr("ｷｬﾝｾﾙ"), this);
  SetControlId(m_pCancel, IDCANCEL);
  m_pCancel->setGeometry(du.Rect(65, 49, 50, 14));
  // Not a default button: Enter must not cancel the copy.
  m_pCancel->setAutoDefault(false);
  connect(m_pCancel, &QPushButton::clicked, this, &CSelfExtractDlg::reject);
}

void CSelfExtractDlg::OnJobStarted(bool started) {
  // The labels are filled whether or not the job started, so the destination is shown either way.
  Q_UNUSED(started);
  // A path longer than the line loses its middle, so the file name stays in
  // sight; the whole path is the tip.
  const QString path = NameFromBytes(m_bundle.Dest());
  // Elided by the glyphs' advance, a text may still need a pixel more for
  // its last glyph's overhang: it is elided again until the label holds it.
  const int width = m_pPath->width();
  // The room shrinks one pixel at a time from the label's width. For example, if the text elided
  // to 165 pixels still draws 166 wide, it is elided again for 164. The loop stops at the first
  // fit or when no room is left.
  for (int room = width; room > 0; --room) {
    m_pPath->setText(m_pPath->fontMetrics().elidedText(path, Qt::ElideMiddle, room));
    if (m_pPath->sizeHint().width() <= width) break;
  }
  m_pPath->setToolTip(path);
  m_pProgress->setRange(0, int(m_bundle.ProgressRange()));
  m_pProgress->setValue(0);
}

void CSelfExtractDlg::OnStepDone() {
  // Capped at the range, because QProgressBar ignores a value past its maximum and would stay
  // short of full.
  m_pProgress->setValue(int(std::min(m_bundle.ProgressPosition(), m_bundle.ProgressRange())));
  m_pCount->setText(QString::fromStdString(m_bundle.ProgressText()));
}

namespace {

// Picks the message for the job's failure code, with the path at fault. The stub is named for the
// three stub failures, the source when it cannot be read, and the destination for the rest. None
// gives an empty string, which the caller takes as nothing to report.
QString FailureText(const SelfExtractJob& job) {
  // The job keeps byte-string paths; each is turned into a QString only for the message.
  auto name = [](const std::string& path) { return NameFromBytes(path); };
  switch (job.GetFailure()) {
    case SelfExtractJob::Failure::StubMissing:
      return QCoreApplication::translate(
                 "CSelfExtractDlg",
                 "自己展開ファイルの元になる実行ファイルが見つかりませんでした。\n%1")
          .arg(name(job.Stub()));
    case SelfExtractJob::Failure::StubTooLarge:
      return QCoreApplication::translate(
                 "CSelfExtractDlg", "自己展開ファイルの元になる実行ファイルが大きすぎます。\n%1")
          .arg(name(job.Stub()));
    case SelfExtractJob::Failure::StubHoldsMarker:
      return QCoreApplication::translate(
                 "CSelfExtractDlg",
                 "自己展開ファイルの元になる実行ファイルが既に自己展開ファイルです。\n%1")
          .arg(name(job.Stub()));
    case SelfExtractJob::Failure::SourceUnreadable:
      return QCoreApplication::translate("CSelfExtractDlg", "LUMデータが読み取れませんでした。\n%1")
          .arg(name(job.Source()));
    case SelfExtractJob::Failure::DestinationIsInput:
      return QCoreApplication::translate(
                 "CSelfExtractDlg",
                 "作成するファイルに、元のデータや実行中のプログラムは指定できません。\n%1")
          .arg(name(job.Dest()));
    case SelfExtractJob::Failure::CannotCreate:
      return QCoreApplication::translate("CSelfExtractDlg",
                                         "自己展開ファイルを作成できませんでした。\n%1")
          .arg(name(job.Dest()));
    case SelfExtractJob::Failure::ReadFailed:
      return QCoreApplication::translate(
                 "CSelfExtractDlg",
                 "データの読み込み中にエラーが発生しました。作成を中止しました。\n%1")
          .arg(name(job.Dest()));
    case SelfExtractJob::Failure::WriteFailed:
      return QCoreApplication::translate(
                 "CSelfExtractDlg",
                 "自己展開ファイルの書き込みに失敗しました(ディスクの空き容量が不足している可能性"
                 "があります)。\n%1")
          .arg(name(job.Dest()));
    case SelfExtractJob::Failure::CannotMarkExecutable:
      return QCoreApplication::translate("CSelfExtractDlg",
                                         "自己展開ファイルに実行の許可を設定できませんでした。\n%1")
          .arg(name(job.Dest()));
    case SelfExtractJob::Failure::None:
      break;
  }
  // Reached for None and for any value that matches no case.
  return {};
}

}  // namespace

QString CreateSelfExtractData(const QString& stubPath) {
  QFileDialog open(nullptr, QCoreApplication::translate("CSelfExtractDlg", "ＬＵＭデータの選択"),
                   QString(), QStringLiteral("LUM File (*.lum)"));
  open.setObjectName(QStringLiteral("selfExtractSource"));
  open.setAcceptMode(QFileDialog::AcceptOpen);
  open.setFileMode(QFileDialog::ExistingFile);
  open.setDefaultSuffix(QStringLiteral("lum"));
  UseLastFolder(open, FolderKind::Open);
  // Cancel, or an accepted dialog with nothing selected, ends the command before any file is
  // touched.
  if (open.exec() != QDialog::Accepted || open.selectedFiles().isEmpty()) return {};
  const QString source = open.selectedFiles().first();

  // The bundle is named ".exe" unless the user picks "every file" and gives
  // a name of his own: on this system a program needs no extension.
  const QString exeFilter =
      QCoreApplication::translate("CSelfExtractDlg", "自己展開ファイル (*.exe)");
  QFileDialog save(nullptr,
                   QCoreApplication::translate("CSelfExtractDlg", "自己展開ＬＵＭデータの作成"),
                   QString(),
                   exeFilter + QStringLiteral(";;") +
                       QCoreApplication::translate("CSelfExtractDlg", "すべてのファイル (*)"));
  save.setObjectName(QStringLiteral("selfExtractDest"));
  save.setAcceptMode(QFileDialog::AcceptSave);
  save.setFileMode(QFileDialog::AnyFile);
  save.setDefaultSuffix(QStringLiteral("exe"));
  // The lambda compares against the exact translated exeFilter text, so any other filter clears
  // the default suffix and choosing it again restores "exe".
  QObject::connect(&save, &QFileDialog::filterSelected, &save,
                   [&save, exeFilter](const QString& f) {
                     save.setDefaultSuffix(f == exeFilter ? QStringLiteral("exe") : QString());
                   });
  UseLastFolder(save, FolderKind::Bundle);
  if (save.exec() != QDialog::Accepted || save.selectedFiles().isEmpty()) return {};
  const QString dest = save.selectedFiles().first();
  // Also empty when the build ran but did not finish, because BuildSelfExtractData returns true
  // only for a finished job.
  return BuildSelfExtractData(source, dest, stubPath) ? dest : QString();
}

bool BuildSelfExtractData(const QString& source, const QString& dest, const QString& stubPath) {
  // The dialog gets no parent and is a window of its own; exec returns only when it closes.
  SelfExtractJob job(NameBytes(source), NameBytes(dest), NameBytes(stubPath));
  CSelfExtractDlg dlg(job, nullptr);
  dlg.exec();
  // Read after the dialog has closed, so a failure is told once, with no dialog behind it.
  const QString failure = FailureText(job);
  if (!failure.isEmpty()) ShowMessage(failure.toStdString(), "Turnsight", MessageIcon::Warning);
  return job.IsFinished();
}
