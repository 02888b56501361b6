/*
 * Builds the video dialog on a VideoJob that the caller owns. The constructor lays out the
 * controls from the job's options. OnOk writes the edited path, interval and size back into the
 * job and starts it, and the step-job base then calls OnStepDone after each step. The dialog keeps
 * a reference to the job, so the job must outlive it; OnVideoExport keeps both on its own stack.
 * OnVideoExport prepares the starting options (size, clamped interval, stereo pairs), runs the
 * dialog modally and returns the path only when the job ran to its end without being cancelled and
 * without failing.
 */
#include "ui/export/video_dlg.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>
#include <vector>

#include "core/datafile/viewer_info.h"
#include "core/export/video_job.h"
#include "core/imaging/frame_store.h"
#include "core/platform/message_hook.h"
#include "core/viewer/shown_pictures.h"
#include "ui/app/file_names.h"
#include "ui/common/control_id.h"
#include "ui/common/last_folder.h"
#include "ui/export/save_as_dlg.h"
#include "ui/export/web_page_dlg.h"
#include "ui/res/resource_ids.h"
#include "ui/viewer/turnsight_view.h"

namespace {
// Each text is only marked here with QT_TRANSLATE_NOOP and is translated by tr where it is used,
// so it is looked up in the "CVideoDlg" context when it is shown.
const char* const kTitle = QT_TRANSLATE_NOOP("CVideoDlg", "動画として保存");
const char* const kNoFile = QT_TRANSLATE_NOOP("CVideoDlg", "ファイル名が指定されていません.");
const char* const kBadExtension =
    QT_TRANSLATE_NOOP("CVideoDlg", "ファイル名の拡張子は .mp4、.webm、.gif のいずれかです.");
const char* const kFailed = QT_TRANSLATE_NOOP("CVideoDlg", "動画を保存できませんでした。");
// The largest side a video is made at.
constexpr int kMaxSide = 8192;
}  // namespace

CVideoDlg::CVideoDlg(VideoJob& job, int tiltDegrees, QWidget* parent)
    : CStepJobDialog(job, parent, kFirstDelay), m_video(job) {
  // OnOk takes the user's path, interval and size into the job before its first step, which would
  // not happen if the job started on show.
  SetStartOnShow(false);  // the job starts with OK
  setWindowTitle(tr(kTitle));
  const VideoJobOptions& options = job.Options();
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(tr("ファイル名："), this), 0, 0);
  m_pFile = new QLineEdit(QString::fromStdString(options.path), this);
  m_pFile->setMinimumWidth(320);
  grid->addWidget(m_pFile, 0, 1, 1, 3);
  m_pBrowse = new QPushButton(tr("参照(&B)"), this);
  grid->addWidget(m_pBrowse, 0, 4);
  grid->addWidget(new QLabel(tr("傾き："), this), 1, 0);
  m_pTilt = new QLabel(tr("%1 度").arg(tiltDegrees), this);
  grid->addWidget(m_pTilt, 1, 1);
  grid->addWidget(new QLabel(tr("表示間隔："), this), 2, 0);
  m_pInterval = new QSpinBox(this);
  // The spin box keeps the interval within the same bounds that OnVideoExport clamps its starting
  // value to, and setValue clamps any preset that lies outside them.
  m_pInterval->setRange(kMinInterval, kMaxInterval);
  m_pInterval->setSuffix(QStringLiteral(" ms"));
  m_pInterval->setValue(options.intervalMs);
  grid->addWidget(m_pInterval, 2, 1);
  m_pIntervalNote = new QLabel(this);
  m_pIntervalNote->setWordWrap(true);
  grid->addWidget(m_pIntervalNote, 3, 1, 1, 4);
  grid->addWidget(new QLabel(tr("画像サイズ"), this), 4, 0);
  m_pWidth = new QSpinBox(this);
  // Width and height run from 1 to kMaxSide, and setValue clamps a preset outside that range: a
  // 10000-pixel data width shows as 8192.
  m_pWidth->setRange(1, kMaxSide);
  m_pWidth->setValue(options.width);
  grid->addWidget(m_pWidth, 4, 1);
  grid->addWidget(new QLabel(QStringLiteral("x"), this), 4, 2);
  m_pHeight = new QSpinBox(this);
  m_pHeight->setRange(1, kMaxSide);
  m_pHeight->setValue(options.height);
  grid->addWidget(m_pHeight, 4, 3);
  const ProgressRows rows = AddProgressRows(grid, 5, 5);
  m_pText = rows.text;
  m_pProgress = rows.bar;
  m_pOk = rows.ok;
  connect(m_pBrowse, &QPushButton::clicked, this, &CVideoDlg::OnBrowse);
  connect(m_pOk, &QPushButton::clicked, this, &CVideoDlg::OnOk);
  // Both the file name and the interval decide whether the GIF note shows, so a change to either
  // re-evaluates it. The call after the connects sets the note for the preset values.
  connect(m_pFile, &QLineEdit::textChanged, this, &CVideoDlg::UpdateIntervalNote);
  connect(m_pInterval, &QSpinBox::valueChanged, this, &CVideoDlg::UpdateIntervalNote);
  UpdateIntervalNote();
}

void CVideoDlg::UpdateIntervalNote() {
  AnimationFormat format = AnimationFormat::Mp4;
  const int interval = m_pInterval->value();
  // The note shows only when the name's extension is a known animation format, that format is GIF,
  // and GifRaisesInterval says this interval would be raised. An unknown extension leaves the note
  // hidden.
  const bool raised = AnimationFormatOf(m_pFile->text().trimmed().toStdString(), format) &&
                      format == AnimationFormat::Gif && GifRaisesInterval(interval);
  m_pIntervalNote->setText(raised ? QString::fromStdString(GifRaisedNotice(interval)) : QString());
  m_pIntervalNote->setVisible(raised);
}

void CVideoDlg::OnBrowse() {
  CSaveAsDlg dlg(this, tr(kTitle),
                 QStringLiteral("MP4 (*.mp4)|*.mp4|WebM (*.webm)|*.webm|GIF (*.gif)|*.gif||"),
                 QStringLiteral("mp4"), false);
  // A typed name is handed to the browser after the remembered folder is applied. An empty edit
  // leaves the browser at that folder.
  const QString current = m_pFile->text().trimmed();
  UseLastFolder(dlg, FolderKind::Video);
  if (!current.isEmpty()) dlg.selectFile(current);
  // Cancelling the browser leaves the edit as it was.
  if (dlg.exec() == QDialog::Accepted) m_pFile->setText(dlg.PathName());
}

void CVideoDlg::OnOk() {
  const QString path = m_pFile->text().trimmed();
  // With no name, the user is told and the dialog stays open; the job is neither changed nor
  // started.
  if (path.isEmpty()) {
    ShowMessage(tr(kNoFile).toStdString());
    return;
  }
  // Starting from the job's own options lets the fields this dialog does not show, such as the
  // stereo pairs and mode set by OnVideoExport, pass through unchanged.
  VideoJobOptions options = m_video.Options();
  options.path = path.toStdString();
  // AnimationFormatOf both checks the extension and fills options.format. A refused name returns
  // before SetOptions, so the job keeps its earlier options.
  if (!AnimationFormatOf(options.path, options.format)) {
    ShowMessage(tr(kBadExtension).toStdString());
    return;
  }
  options.intervalMs = m_pInterval->value();
  options.width = m_pWidth->value();
  options.height = m_pHeight->value();
  m_video.SetOptions(options);
  // Every input is disabled once the job starts, so the options cannot change under the running
  // job; nothing shown here enables them again.
  for (QWidget* w :
       std::initializer_list<QWidget*>{m_pOk, m_pFile, m_pBrowse, m_pInterval, m_pWidth, m_pHeight})
    w->setEnabled(false);
  // The failure text is passed as a callable so that it reads the job's error at the moment of
  // failure, not when the job starts.
  BeginJobWithBar(m_pProgress, [this] { return FailureText(); });
}

std::string CVideoDlg::FailureText() const {
  // The message is the translated failure line, a newline, then whatever Error() holds.
  return tr(kFailed).toStdString() + "\n" + m_video.Error();
}

void CVideoDlg::OnStepDone() {
  ShowStepCount(m_pProgress, m_pText);
  // After each step the bar and the count text are updated first; if the job has failed, the
  // message with its error follows.
  if (m_video.Failed()) ShowMessage(FailureText());
}

bool CanExportVideo(const CTurnsightView& view) {
  return CanExportWebPage(view);  // the same frames from the store
}

QString OnVideoExport(CTurnsightView* view, const ViewerInfo& info, int playbackMs) {
  if (!view || !CanExportVideo(*view)) return {};
  // A slot outside the table, such as -1, makes the label show 0 degrees, while the slot itself is
  // still passed to TurnsAtSlots and StereoPairsFor.
  const int slot = view->SelectedTilt();
  const int tilt = slot >= 0 && slot < kTiltSlotCount ? kTiltAngles[slot] : 0;
  VideoJobOptions options;
  options.width = info.width;
  options.height = info.height;
  // The suggested interval is clamped into the dialog's range: a suggestion of 5 ms starts at 10
  // ms.
  options.intervalMs = std::clamp(FirstVideoIntervalMs(playbackMs), CVideoDlg::kMinInterval,
                                  CVideoDlg::kMaxInterval);
  // One turn of pictures at the selected slot.
  std::vector<ShownFrame> pictures = TurnsAtSlots(info, {slot}, 1);
  // With stereo on, the video is the view's stereo picture through the turn,
  // wherever the tilt has depth; otherwise the plain pictures.
  if (view->IsStereo() && !pictures.empty() &&
      StereoPairsFor(info, slot, pictures, view->StereoParallax(), options.stereoPairs) ==
          StereoPairStatus::Ok) {
    // Stereo is used only when the view has stereo on, there are pictures and StereoPairsFor
    // reports Ok. StereoPictureSize then overwrites width and height in place with the composed
    // picture's size.
    options.stereoMode = view->StereoModeSet();
    StereoPictureSize(options.stereoMode, options.width, options.height, options.width,
                      options.height);
  } else {
    // On any other outcome the pairs are emptied, so pairs that StereoPairsFor filled only partly
    // never reach the job.
    options.stereoPairs.clear();
  }
  // The job takes the pictures by move and reads frames through StoreFrames, which holds a
  // reference to the document, so the document must stay open while the dialog runs.
  VideoJob job(std::move(pictures), StoreFrames(*view->Document()), options);
  CVideoDlg dlg(job, tilt, view->window());
  dlg.exec();
  // The result of exec is not used: success is judged from the job's own state alone.
  if (!job.IsFinished() || job.IsCancelled() || job.Failed()) return {};
  return NameFromBytes(job.Options().path);
}
