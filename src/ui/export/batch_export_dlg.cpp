/*
 * Exports every image of a data file into a folder. OnBatchExport picks the file and builds an
 * ExportJob on it. CBatchExportDlg first acts as an options form that InitOptions presets from the
 * file's header; the job does not start when the dialog is shown. OnOk checks the folder, copies
 * the choices into ExportOptions, hands them to the job and starts it. CStepJobDialog then calls
 * OnStepDone after each step, which moves the bar and, once the job is finished, reports failures.
 */
#include "ui/export/batch_export_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <algorithm>

#include "core/export/export_job.h"
#include "core/imaging/image_writer.h"
#include "core/platform/message_hook.h"
#include "ui/app/file_names.h"
#include "ui/common/control_id.h"
#include "ui/common/last_folder.h"
#include "ui/common/output_controls.h"
#include "ui/export/save_as_dlg.h"
#include "ui/res/dialog_units.h"
#include "ui/res/resource_ids.h"

bool BrowseForFolder(QWidget* owner, QString& path, FolderKind kind) {
  QFileDialog dlg(owner, QCoreApplication::translate("CBatchExportDlg", "フォルダの指定"));
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  dlg.setOption(QFileDialog::ShowDirsOnly, true);
  dlg.setFileMode(QFileDialog::Directory);
  UseLastFolder(dlg, kind);  // the folder in the field, if any, comes first
  QString start = path;
  while (start.size() > 1 && start.endsWith(QLatin1Char('/'))) start.chop(1);
  // A path that is empty or no longer exists leaves the dialog in the kind's last folder, set just
  // above.
  if (!start.isEmpty() && QDir(start).exists()) dlg.setDirectory(start);
  if (dlg.exec() != QDialog::Accepted) return false;
  const QStringList files = dlg.selectedFiles();
  if (files.isEmpty()) return false;
  path = files.first();
  // On OK the result ends in '/'; the start-up code above strips it again the next time.
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  return true;
}

CBatchExportDlg::CBatchExportDlg(ExportJob& job, QWidget* parent)
    : CStepJobDialog(job, parent, kFirstDelay), m_export(job) {
  SetStartOnShow(false);  // the export starts with OK
  // Taken from the job as bytes. It must be set before InitOptions, which reads the header through
  // it.
  m_strSource = NameFromBytes(job.SourcePath());
  BuildControls();
  InitOptions();
}

void CBatchExportDlg::BuildControls() {
  SetControlId(this, IDD_BATCH_EXPORT);
  setWindowTitle(tr("画像データの一括出力"));
  setFont(DialogFont());
  const DialogUnits du(font());
  setFixedSize(du.X(291), du.Y(93));

  auto label = [&](const QString& text, QRect rect) {
    auto* l = new QLabel(text, this);
    l->setGeometry(rect);
    return l;
  };
  label(tr("出力先："), du.Rect(7, 9, 32, 10));
  m_pFolder = new QLineEdit(this);
  SetControlId(m_pFolder, IDC_EXPORT_FOLDER);
  m_pFolder->setGeometry(du.Rect(40, 7, 188, 13));
  // Read-only, so in this code the folder text changes only through Browse.
  m_pFolder->setReadOnly(true);
  m_pBrowse = new QPushButton(tr("参照(&B)"), this);
  SetControlId(m_pBrowse, IDC_EXPORT_BROWSE);
  m_pBrowse->setGeometry(du.Rect(234, 6, 50, 14));
  m_pBrowse->setAutoDefault(false);

  OutputControlPlaces places;
  places.sizeLabel = du.Rect(7, 29, 40, 10);
  places.size = du.Rect(48, 26, 72, 14);
  places.formatLabel = du.Rect(126, 29, 34, 10);
  places.format = du.Rect(160, 26, 44, 14);
  places.xLabel = du.Rect(48, 48, 8, 10);
  places.resizeX = du.Rect(58, 46, 36, 13);
  places.yLabel = du.Rect(100, 48, 8, 10);
  places.resizeY = du.Rect(110, 46, 36, 13);
  places.sizeId = IDC_EXPORT_SIZE;
  places.formatId = IDC_EXPORT_FORMAT;
  places.resizeXId = IDC_EXPORT_RESIZE_X;
  places.resizeYId = IDC_EXPORT_RESIZE_Y;
  OutputControls controls;
  MakeSizeAndFormatRow(this, places, controls);
  m_pSize = controls.size;
  // Only the index reaches the job, through sizeChoice. The order of these items must match
  // kSizeNoResize, kSizeTyped and what the job expects.
  m_pSize->addItems({QStringLiteral("No resize"), QStringLiteral("Resize"),
                     QStringLiteral("640 x 480"), QStringLiteral("1024 x 768"),
                     QStringLiteral("1280 x 960"), QStringLiteral("1600 x 1200")});
  m_pFormat = controls.format;
  // The format also travels as an index: 0 for BMP, 1 for JPG, 2 for PNG.
  m_pFormat->addItems({QStringLiteral("BMP"), QStringLiteral("JPG"), QStringLiteral("PNG")});
  // The rotate box comes between the two rows, as the keyboard goes.
  m_pRotate = new QCheckBox(tr("画像の回転"), this);
  SetControlId(m_pRotate, IDC_EXPORT_ROTATE);
  m_pRotate->setGeometry(du.Rect(212, 27, 70, 12));
  MakeResizeRow(this, places, controls);
  m_pResizeX = controls.resizeX;
  m_pResizeY = controls.resizeY;

  m_pText = new QLabel(this);
  SetControlId(m_pText, IDC_EXPORT_TEXT);
  m_pText->setGeometry(du.Rect(152, 48, 76, 10));
  m_pProgress = new QProgressBar(this);
  SetControlId(m_pProgress, IDC_EXPORT_PROGRESS);
  m_pProgress->setGeometry(du.Rect(7, 68, 221, 14));
  m_pProgress->setTextVisible(false);
  m_pProgress->setRange(0, 100);
  m_pProgress->setValue(0);

  m_pOk = new QPushButton(QStringLiteral("OK"), this);
  SetControlId(m_pOk, IDOK);
  m_pOk->setGeometry(du.Rect(234, 48, 50, 14));
  m_pOk->setDefault(true);
  m_pCancel = new QPushButton(tr("ｷｬﾝｾﾙ"), this);
  SetControlId(m_pCancel, IDCANCEL);
  m_pCancel->setGeometry(du.Rect(234, 68, 50, 14));
  m_pCancel->setAutoDefault(false);

  connect(m_pBrowse, &QPushButton::clicked, this, &CBatchExportDlg::OnBrowse);
  connect(m_pSize, &QComboBox::currentIndexChanged, this,
          [this](int index) { m_nSizeChoice = index; });
  connect(m_pRotate, &QCheckBox::clicked, this, &CBatchExportDlg::OnRotateClicked);
  connect(m_pOk, &QPushButton::clicked, this, &CBatchExportDlg::OnOk);
  connect(m_pCancel, &QPushButton::clicked, this, &CBatchExportDlg::reject);
}

void CBatchExportDlg::InitOptions() {
  const ExportPresets presets = ReadExportPresets(NameBytes(m_strSource));
  // A header format with no item falls back to BMP, so a format is always
  // chosen.
  m_nFormat = presets.format >= 0 && presets.format < m_pFormat->count() ? presets.format : 0;
  m_pFormat->setCurrentIndex(m_nFormat);
  m_nResizeX = presets.width;
  m_nResizeY = presets.height;
  // Without a header, the rotate box keeps the state it was built with: enabled and unchecked.
  if (presets.fromHeader) {
    m_pRotate->setEnabled(presets.rotateAllowed);
    m_pRotate->setChecked(false);
  }
  {
    // Blocked so that the preset does not run the tracking lambda; m_nSizeChoice is set directly
    // below.
    const QSignalBlocker block(m_pSize);
    m_pSize->setCurrentIndex(kSizeNoResize);
  }
  m_nSizeChoice = kSizeNoResize;
  m_pResizeX->setText(QString::number(m_nResizeX));
  m_pResizeY->setText(QString::number(m_nResizeY));
}

void CBatchExportDlg::OnBrowse() {
  QString path = m_pFolder->text();
  if (BrowseForFolder(this, path, FolderKind::Export)) m_pFolder->setText(path);
}

// Checking forces No resize and locks the size box. Unchecking unlocks it but does not bring back
// the earlier choice.
void CBatchExportDlg::OnRotateClicked(bool checked) {
  if (checked) {
    // Turned pictures keep their own size; the edits keep their state.
    const QSignalBlocker block(m_pSize);
    m_pSize->setCurrentIndex(kSizeNoResize);
    m_pSize->setEnabled(false);
  } else {
    m_pSize->setEnabled(true);
  }
}

void CBatchExportDlg::OnOk() {
  const QString folder = m_pFolder->text();
  if (folder.isEmpty()) {
    ShowMessage(tr("出力先フォルダが指定されていません.").toStdString(), "Turnsight",
                MessageIcon::Warning);
    return;
  }
  if (!IsUsableFolder(folder.toStdString())) {
    // Checked here so that the user may pick another folder.
    ShowMessage(tr("出力先フォルダに書き込めません.").toStdString(), "Turnsight",
                MessageIcon::Warning);
    return;
  }
  m_strFolder = folder;
  ExportOptions options;
  options.folder = m_strFolder.toStdString();
  m_nSizeChoice = m_pSize->currentIndex();
  // Only the typed choice reads the edits, and a non-number reads as 0. Other choices send the
  // header presets in resizeX and resizeY.
  if (m_nSizeChoice == kSizeTyped) {
    m_nResizeX = EditNumber(m_pResizeX);
    m_nResizeY = EditNumber(m_pResizeY);
  }
  options.sizeChoice = m_nSizeChoice;
  options.resizeX = m_nResizeX;
  options.resizeY = m_nResizeY;
  m_nFormat = m_pFormat->currentIndex();
  options.format = m_nFormat;
  options.rotate = m_pRotate->isChecked();
  m_export.SetOptions(options);

  // Disabled before the start so that a second OK cannot start the job again; nothing in this code
  // enables it again.
  m_pOk->setEnabled(false);
  if (!BeginJob()) {
    // Nothing can be exported: the message, then the dialog ends.
    ShowMessage(tr("データがオープン出来ません.").toStdString());
    // The dialog's result is not used: OnBatchExport goes by the job's own state.
    accept();
    return;
  }
  m_pProgress->setRange(0, std::max(1, int(m_export.ProgressRange())));
  m_pProgress->setValue(0);
}

void CBatchExportDlg::OnStepDone() {
  m_pProgress->setValue(std::min(int(m_export.Done()), m_pProgress->maximum()));
  m_pText->setText(QString::fromStdString(m_export.ProgressText()));
  // Reported from the step that finishes the job, while the dialog is still open.
  if (m_export.IsFinished()) ReportFailures();
}

void CBatchExportDlg::ReportFailures() {
  if (m_export.Failed() == 0) return;
  // For example, 3 failures, 2 undecodable and 1 not created, give the total line and then one
  // line for each of those two causes, in the table's order.
  QString text = tr("%1 枚の画像を出力出来ませんでした.").arg(m_export.Failed());
  const struct {
    uint32_t count;
    const char* what;
  } lines[] = {
      {m_export.Undecodable(), QT_TR_NOOP("画像データが読み取れません")},
      {m_export.NoTempFile(), QT_TR_NOOP("一時ファイルが作成出来ません")},
      {m_export.NotCreated(), QT_TR_NOOP("画像ファイルが作成出来ません")},
      {m_export.WriteFailed(), QT_TR_NOOP("画像ファイルが書き込めません")},
      {m_export.CutShort(), QT_TR_NOOP("データファイルが途中で切れています")},
      {m_export.Missing(),
       QT_TR_NOOP("データファイルにありません (ヘッダーの枚数より前に終わっています)")},
      {m_export.NoMemory(), QT_TR_NOOP("メモリが足りません")},
  };
  for (const auto& line : lines)
    if (line.count)
      text += QStringLiteral("\n") + tr("%1: %2 枚").arg(tr(line.what)).arg(line.count);
  ShowMessage(text.toStdString(), "Turnsight", MessageIcon::Warning);
}

QString OnBatchExport(QWidget* view) {
  QFileDialog open(view, QCoreApplication::translate("CBatchExportDlg", "展開するＬＵＭデータ"));
  open.setOption(QFileDialog::DontUseNativeDialog, true);
  open.setAcceptMode(QFileDialog::AcceptOpen);
  open.setFileMode(QFileDialog::ExistingFile);
  open.setNameFilters(NameFiltersFromPairs(QStringLiteral("LUM Files (*.lum)|*.lum||")));
  UseLastFolder(open, FolderKind::Open);
  if (open.exec() != QDialog::Accepted || open.selectedFiles().isEmpty()) return {};
  ExportJob job(open.selectedFiles().first().toStdString());
  CBatchExportDlg dlg(job, nullptr);
  dlg.exec();
  // Empty when the dialog closed before the job finished, when the job was cancelled, or when its
  // source failed. Images that failed one by one do not make the result empty.
  if (!job.IsFinished() || job.IsCancelled() || job.SourceFailed()) return {};
  return NameFromBytes(job.Options().folder);
}
