/*
 * Builds the web-page dialog on a WebPageJob that the caller owns, and provides the frame source
 * and the enabling check that the video export also uses. The constructor lays out the folder,
 * size and single-file controls. OnOk turns them into WebPageOptions, stores them in the job and
 * starts it, and OnStepDone follows each step. OnWebPageExport creates the job with the data's
 * size as its width and height, runs the dialog, and returns the folder only when the job finished
 * without being cancelled and without failing.
 */
#include "ui/export/web_page_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <vector>

#include "core/datafile/viewer_info.h"
#include "core/export/web_page_job.h"
#include "core/imaging/frame_store.h"
#include "core/imaging/image_writer.h"
#include "core/platform/message_hook.h"
#include "ui/app/file_names.h"
#include "ui/common/control_id.h"
#include "ui/export/batch_export_dlg.h"
#include "ui/res/resource_ids.h"
#include "ui/viewer/turnsight_view.h"

namespace {
const char* const kTitle = QT_TRANSLATE_NOOP("CWebPageDlg", "Web ページとして出力");
const char* const kNoFolder =
    QT_TRANSLATE_NOOP("CWebPageDlg", "出力先フォルダが指定されていません.");
const char* const kFailed = QT_TRANSLATE_NOOP("CWebPageDlg", "Web ページを出力できませんでした。");
// The fixed sizes offered between "fit" and "the data's own size".
constexpr int kFixedRows[] = {2, 3, 4, 5};
}  // namespace

CWebPageDlg::CWebPageDlg(WebPageJob& job, QWidget* parent)
    : CStepJobDialog(job, parent, kFirstDelay), m_web(job) {
  SetStartOnShow(false);  // the job starts with OK
  setWindowTitle(tr(kTitle));
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(tr("出力先："), this), 0, 0);
  m_pFolder = new QLineEdit(this);
  m_pFolder->setMinimumWidth(320);
  grid->addWidget(m_pFolder, 0, 1);
  m_pBrowse = new QPushButton(tr("参照(&B)"), this);
  grid->addWidget(m_pBrowse, 0, 2);
  grid->addWidget(new QLabel(tr("画像サイズ"), this), 1, 0);
  m_pSize = new QComboBox(this);
  // The item order must match the index arithmetic in OnOk: index 0 fits, indexes 1 to 4 are
  // kOutputSizes rows 2 to 5, and the last index keeps the data's size.
  m_pSize->addItem(tr("%1 x %2 に収める").arg(kWebFitWidth).arg(kWebFitHeight));
  for (int row : kFixedRows)
    m_pSize->addItem(
        QStringLiteral("%1 x %2").arg(kOutputSizes[row].width).arg(kOutputSizes[row].height));
  m_pSize->addItem(tr("元のサイズ"));
  grid->addWidget(m_pSize, 1, 1);
  m_pSingle = new QCheckBox(tr("画像を埋め込んだ 1 つの HTML ファイル"), this);
  grid->addWidget(m_pSingle, 2, 1, 1, 2);
  const ProgressRows rows = AddProgressRows(grid, 3, 3);
  m_pText = rows.text;
  m_pProgress = rows.bar;
  m_pOk = rows.ok;
  // The current text is passed in as the starting folder, and the edit changes only when
  // BrowseForFolder reports a choice.
  connect(m_pBrowse, &QPushButton::clicked, this, [this] {
    QString path = m_pFolder->text();
    if (BrowseForFolder(this, path, FolderKind::WebPage)) m_pFolder->setText(path);
  });
  connect(m_pOk, &QPushButton::clicked, this, &CWebPageDlg::OnOk);
}

void CWebPageDlg::OnOk() {
  const QString folder = m_pFolder->text().trimmed();
  if (folder.isEmpty()) {
    ShowMessage(tr(kNoFolder).toStdString());
    return;
  }
  WebPageOptions options = m_web.Options();
  options.folder = folder.toStdString();
  options.singleFile = m_pSingle->isChecked();
  const int choice = m_pSize->currentIndex();
  options.width = options.height = 0;  // item 0: fitted
  // With six items, choice 3 takes kFixedRows[2], which is kOutputSizes row 4. Choice 5 falls to
  // the last-item branch, and choice 0 keeps the 0 x 0 that means fitted.
  if (choice >= 1 && choice <= int(std::size(kFixedRows))) {
    options.width = kOutputSizes[kFixedRows[choice - 1]].width;
    options.height = kOutputSizes[kFixedRows[choice - 1]].height;
  } else if (choice == m_pSize->count() - 1) {
    // The size is read from the job rather than from options, because options.width and
    // options.height were just set to 0.
    options.width = m_web.Options().width;  // set to the data's size by the command
    options.height = m_web.Options().height;
  }
  m_web.SetOptions(options);
  // The inputs are disabled so the options cannot change while the job runs.
  m_pOk->setEnabled(false);
  m_pFolder->setEnabled(false);
  m_pBrowse->setEnabled(false);
  m_pSize->setEnabled(false);
  m_pSingle->setEnabled(false);
  BeginJobWithBar(m_pProgress, [this] { return FailureText(); });
}

std::string CWebPageDlg::FailureText() const {
  return tr(kFailed).toStdString() + "\n" + m_web.Error();
}

void CWebPageDlg::OnStepDone() {
  ShowStepCount(m_pProgress, m_pText);
  if (m_web.Failed()) ShowMessage(FailureText());
}

UprightFrameSource StoreFrames(ViewDocument& doc) {
  return [&doc](int frame, DibBuffer& out) {
    // An index outside 0 to FrameCount()-1 gives Missing without touching out; the negative test
    // comes before the unsigned cast.
    if (frame < 0 || uint32_t(frame) >= doc.FrameCount()) return FrameRead::Missing;
    // The buffer is sized to one frame before the store writes into it, and a failed read gives
    // Unreadable.
    out.resize(doc.FrameSize());
    return doc.Store()->ReadFrame(uint32_t(frame), doc.FrameSize(), out.data())
               ? FrameRead::Ok
               : FrameRead::Unreadable;
  };
}

bool CanExportWebPage(const CTurnsightView& view) {
  const ViewDocument* doc = view.Document();
  // Store() is reached through a const_cast because doc is const. Export needs a store, at least
  // one frame and a frame size above 40.
  return doc && const_cast<ViewDocument*>(doc)->Store() && doc->FrameCount() > 0 &&
         doc->FrameSize() > 40;
}

QString OnWebPageExport(CTurnsightView* view, const ViewerInfo& info) {
  if (!view || !CanExportWebPage(*view)) return {};
  // The job starts with an empty folder, the data's size and single-file off; OnOk fills in the
  // folder and may replace the size.
  WebPageJob job(info, StoreFrames(*view->Document()), {"", info.width, info.height, 85, false});
  CWebPageDlg dlg(job, view->window());
  dlg.exec();
  // As with the video, the exec result is ignored and only the job's state decides what is
  // returned.
  if (!job.IsFinished() || job.IsCancelled() || job.Failed()) return {};
  return NameFromBytes(job.Options().folder);
}
