/*
 * Builds the viewer's main window and routes every command in it: tool-bar buttons, menu items and
 * keys are QActions keyed by command id, and each trigger goes through RunCommand to a
 * CommandHandler stored by SetCommandHandler. A handler holds up to three callables (run, enabled,
 * checked); UpdateCommandUI re-reads them for every action after each command, before each menu
 * opens and on view signals, and also refreshes the status panes and the at-rest message. Stereo,
 * scale-bar, calibration and wheel choices are loaded from QSettings while the menus are built,
 * saved again on each change and pushed to the view once SetView attaches it, which is also where
 * the view's own commands get handlers. The floating control panel is shown after the first expose
 * and kept near the client area's bottom-right corner on every move, resize, state change and
 * expose.
 */
#include "ui/app/main_frame.h"

#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "core/datafile/self_extract_job.h"
#include "core/datafile/viewer_info.h"
#include "core/imaging/length_units.h"
#include "core/viewer/stereo_pair.h"
#include "ui/app/file_names.h"
#include "ui/common/control_id.h"
#include "ui/datafile/save_data_commands.h"
#include "ui/datafile/self_extract_dlg.h"
#include "ui/export/batch_export_dlg.h"
#include "ui/export/save_image.h"
#include "ui/export/video_dlg.h"
#include "ui/export/web_page_dlg.h"
#include "ui/res/images.h"
#include "ui/res/resource_ids.h"
#include "ui/viewer/calibration_dlg.h"
#include "ui/viewer/control_panel.h"
#include "ui/viewer/turnsight_view.h"

namespace {

// Count of recent-file slots in the File menu; their command ids run upward from
// ID_FILE_MRU_FIRST, and SetRecentFiles fills at most this many.
constexpr int kRecentFileCount = 4;
// The message pane's at-rest text; UpdateIdleText may replace m_idleText with a stereo notice or a
// measurement, and the pane returns to m_idleText whenever a message ends.
const char* const kIdleText = QT_TRANSLATE_NOOP("CMainFrame", "ﾚﾃﾞｨ");
// %1: frames per second achieved.
const char* const kPlayRateText = QT_TRANSLATE_NOOP("CMainFrame", "再生速度 %1 fps");
// Shown at rest instead of the idle text while the view is in stereo, has a frame and reports
// StereoPairStatus::FlatTilt; the next text is for NoTurn.
const char* const kStereoFlatText = QT_TRANSLATE_NOOP(
    "CMainFrame",
    "チルト 0 の回転は画像の面内のため奥行きがありません: 通常の画像を表示しています");
const char* const kStereoNoTurnText = QT_TRANSLATE_NOOP(
    "CMainFrame", "このチルトの画像は回転していないため、通常の画像を表示しています");

// The parallax entries of the stereo menu, in degrees of stage turn.
constexpr int kStereoParallaxChoices[] = {2, 3, 4, 5, 6, 8, 10, 12, 15, 20};
// QSettings keys; the mode is stored as the text from StereoModeName and read back through
// ParseStereoMode, the parallax in degrees and clamped on load.
const char* const kStereoKey = "Stereo/On";
const char* const kStereoModeKey = "Stereo/Mode";
const char* const kStereoParallaxKey = "Stereo/Parallax";
// Remembered choice: the plain wheel turns the object instead of scrolling.
const char* const kWheelTurnsKey = "View/WheelTurnsObject";
// %1: the file or folder a finished job wrote.
const char* const kWrittenText = QT_TRANSLATE_NOOP("CMainFrame", "保存しました: %1");
// The table is stored as FormatCalibrationTable's text, the corner as the enum's integer, clamped
// to 0..3 when read.
const char* const kCalibrationKey = "Calibration/Table";
const char* const kScaleBarKey = "ScaleBar/On";
const char* const kScaleBarCornerKey = "ScaleBar/Corner";

// String-table prompts: the status-bar text, then the tool-tip after "\n".
const std::map<int, const char*>& Prompts() {
  // Built on first use. An entry with no "\n" yields a status tip only; MakeAction then clears the
  // tool-tip and marks the action "hasTip" false, so its tool-bar button shows none, as for
  // ID_VIEW_SCALE_BAR.
  static const std::map<int, const char*> prompts = {
      {ID_FILE_OPEN, QT_TRANSLATE_NOOP("CMainFrame", "既存のﾌｧｲﾙを開く\n開く")},
      {ID_COLOR_TONE, QT_TRANSLATE_NOOP("CMainFrame", "色調\n色調の設定をします")},
      {ID_APP_ABOUT,
       QT_TRANSLATE_NOOP("CMainFrame", "ﾌﾟﾛｸﾞﾗﾑの情報、ﾊﾞｰｼﾞｮﾝそして著作権を表示\nﾊﾞｰｼﾞｮﾝ情報")},
      {ID_APP_EXIT, QT_TRANSLATE_NOOP("CMainFrame", "ｱﾌﾟﾘｹｰｼｮﾝを終了し、ﾌｧｲﾙの保存を指示\n終了")},
      {ID_VIEW_TOOLBAR,
       QT_TRANSLATE_NOOP("CMainFrame", "ﾂｰﾙ ﾊﾞｰの 表示/非表示\nﾂｰﾙ ﾊﾞｰの表示切り替え")},
      {ID_VIEW_STATUS_BAR,
       QT_TRANSLATE_NOOP("CMainFrame", "ｽﾃｰﾀｽ ﾊﾞｰの 表示/非表示\nｽﾃｰﾀｽ ﾊﾞｰの表示切り替え")},
      {ID_STEREO_TOGGLE,
       QT_TRANSLATE_NOOP("CMainFrame", "ステレオ表示の 入/切\nステレオ表示の切り替え")},
      {ID_VIEW_SCALE_BAR,
       QT_TRANSLATE_NOOP("CMainFrame", "校正した長さのスケールバーを表示 (校正が必要です)")},
      {ID_VIEW_MEASURE,
       QT_TRANSLATE_NOOP("CMainFrame", "画像の上をドラッグして長さと角度を測定\n測定")},
  };
  return prompts;
}

// Commands that a process started with "/self=" never offers.
bool DisabledWhenSelfExtracting(int id) {
  // UpdateCommandUI applies this after the handler's own enabled test, so while
  // m_pInfo->selfExtract is set these stay disabled whatever their handlers return.
  return id == ID_CREATE_SELF_EXTRACT || id == ID_SAVE_DATA_AS || id == ID_BATCH_EXPORT ||
         id == ID_DATA_CONVERT || id == ID_EXPORT_WEB_PAGE || id == ID_EXPORT_VIDEO;
}

// Returns the first local-file URL whose suffix is lum in any letter case; remote URLs are
// skipped, and null mime data, no URLs or no match give an empty string.
QString LumPathOf(const QMimeData* mime) {
  if (!mime || !mime->hasUrls()) return {};
  for (const QUrl& url : mime->urls()) {
    if (!url.isLocalFile()) continue;
    // The name's own bytes, which a file manager sends percent-encoded.
    const QString path = NameFromBytes(
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString());
    // suffix() is the part after the last dot, so "a.LUM" matches, while "a.lum.bak" and a name
    // without a dot do not.
    if (QFileInfo(path).suffix().compare(QStringLiteral("lum"), Qt::CaseInsensitive) == 0)
      return path;
  }
  return {};
}

}  // namespace

// Order matters: the bars and menus make the actions that later SetCommandHandler calls look up,
// and the control panel must exist before UpdateMinimumSize and PlaceControlPanel, both of which
// return early without it.
CMainFrame::CMainFrame(ViewerInfo* info, QWidget* parent) : CImageMenuFrame(parent), m_pInfo(info) {
  setObjectName(QStringLiteral("mainFrame"));
  setAcceptDrops(true);
  m_idleText = tr(kIdleText);
  CreateToolBar();
  CreateStatusBar();
  CreateMenu();
  CreateAccelerators();
  RegisterImageToolBar(m_wndToolBar);

  // The frame's own commands: the bar toggles.
  SetCommandHandler(ID_VIEW_TOOLBAR,
                    {[this] { m_wndToolBar->setVisible(m_wndToolBar->isHidden()); },
                     {},
                     [this] { return !m_wndToolBar->isHidden(); }});
  // As for the tool bar, setVisible(isHidden()) flips the bar and the checked callable reads it
  // afresh, so the tick also follows bars hidden by full screen.
  SetCommandHandler(ID_VIEW_STATUS_BAR,
                    {[this] { m_wndStatusBar->setVisible(m_wndStatusBar->isHidden()); },
                     {},
                     [this] { return !m_wndStatusBar->isHidden(); }});
  SetCommandHandler(ID_CREATE_SELF_EXTRACT, {[this] { OnCreateSelfExtract(); }, {}, {}});

  // PlaybackStepped only marks playback as running; the rate itself is measured per painted frame
  // in OnFramePainted against m_playClock, started below.
  m_pControlPanel = new CControlPanel(this, this, m_pInfo);
  connect(m_pControlPanel, &CControlPanel::PlaybackStepped, this, [this] { m_bPlaying = true; });
  connect(m_pControlPanel, &CControlPanel::PlaybackStopped, this, &CMainFrame::OnPlaybackStopped);
  m_playClock.start();
  CreateFullScreenKeys();
  UpdateMinimumSize();
  PlaceControlPanel();
  UpdateCommandUI();
}

// The path returned by the bundle job is passed to ReportWritten; an empty result leaves the
// status bar as it is.
void CMainFrame::OnCreateSelfExtract() {
  ReportWritten(CreateSelfExtractData(NameFromBytes(StubPathBesideProgram())));
}

// A non-empty path replaces the current message with native separators; the pane's messageChanged
// hook restores the idle text once that message is cleared.
void CMainFrame::ReportWritten(const QString& path) {
  if (path.isEmpty()) return;
  m_wndStatusBar->showMessage(tr(kWrittenText).arg(QDir::toNativeSeparators(path)));
}

CMainFrame::~CMainFrame() {
  // The panel window goes with the frame; the hub must not reach it later.
  delete m_pControlPanel.data();
}

// Both extents must fit: a 1920 x 1080 area gives 1280 x 1024, while a 1366 x 768 area is too
// short, so all of 1366 x 768 is used.
QSize CMainFrame::InitialSize(QSize workArea) {
  // 1280 x 1024 where it fits; a smaller area is taken whole, so the status
  // bar and the panel's corner stay on the screen.
  if (workArea.width() >= 1280 && workArea.height() >= 1024) return QSize(1280, 1024);
  return workArea;
}

// The wanted outer size and origin are kept for ApplyOuterSize, which later subtracts the
// window-manager frame; until then the client is sized to the outer size, grown to the minimum
// size, and the retry count restarts.
void CMainFrame::ApplyInitialGeometry(QRect workArea) {
  m_initialOuterSize = InitialSize(workArea.size());
  m_initialOrigin = workArea.topLeft();
  m_nOuterSizeTries = 0;
  resize(m_initialOuterSize.expandedTo(minimumSize()));
  move(m_initialOrigin);
}

// An id already known returns its existing action and ignores text, so callers that need new text
// use setText. A new action carries its id as data, takes its tips from Prompts and is added to
// the frame itself.
QAction* CMainFrame::MakeAction(int id, const QString& text) {
  auto it = m_actions.find(id);
  if (it != m_actions.end()) return it->second;
  auto* action = new QAction(text, this);
  action->setObjectName(ControlName(id));
  action->setData(id);
  auto prompt = Prompts().find(id);
  if (prompt != Prompts().end()) {
    const QString full = tr(prompt->second);
    // With no line feed lf is -1, and left(-1) gives the whole string, so all of it becomes the
    // status tip and the tool-tip is cleared.
    const qsizetype lf = full.indexOf(QLatin1Char('\n'));
    action->setStatusTip(full.left(lf));
    action->setToolTip(lf >= 0 ? full.mid(lf + 1) : QString());
    action->setProperty("hasTip", lf >= 0);
  } else {
    action->setProperty("hasTip", false);
  }
  // Triggers from a menu, a button or a key all go through RunCommand, which checks the handler
  // and enabled state once more.
  connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
  addAction(action);  // accelerators work wherever the frame has focus
  m_actions[id] = action;
  return action;
}

// Entries with id 0 become separators. Each button gets the frame as event filter so eventFilter
// can drop tool-tips of actions without one; crosshair and fit are made checkable afterwards so
// their buttons toggle.
void CMainFrame::CreateToolBar() {
  m_wndToolBar = new QToolBar(this);
  m_wndToolBar->setObjectName(QStringLiteral("toolBar128"));
  m_wndToolBar->setIconSize(QSize(kToolImageWidth, kToolImageHeight));
  m_wndToolBar->setMovable(true);  // the band keeps its gripper
  m_wndToolBar->setFloatable(false);
  addToolBar(Qt::TopToolBarArea, m_wndToolBar);

  struct Entry {
    int id;
    int image;
  } const entries[] = {{ID_FILE_OPEN, TI_OPEN},
                       {0, -1},
                       {ID_SAVE_DATA_AS, TI_SAVE_DATA},
                       {0, -1},
                       {ID_SAVE_IMAGE_AS, TI_SAVE_IMAGE},
                       {0, -1},
                       {ID_COLOR_TONE, TI_COLOR_TONE},
                       {0, -1},
                       {ID_VIEW_CROSSHAIR, TI_CROSSHAIR},
                       {ID_VIEW_FIT, TI_FIT},
                       {0, -1},
                       {ID_STEREO_TOGGLE, TI_STEREO},
                       {0, -1},
                       {ID_VIEW_MEASURE, TI_MEASURE}};
  for (const Entry& e : entries) {
    if (e.id == 0) {
      m_wndToolBar->addSeparator();
      continue;
    }
    QAction* action = MakeAction(e.id);
    action->setIcon(QIcon(DrawToolBarImage(e.image)));
    m_wndToolBar->addAction(action);
    // Only a button that widgetForAction finds is named after its id and filtered.
    if (QWidget* button = m_wndToolBar->widgetForAction(action)) {
      button->setObjectName(QStringLiteral("button%1").arg(e.id));
      button->installEventFilter(this);
    }
  }
  MakeAction(ID_VIEW_CROSSHAIR)->setCheckable(true);
  MakeAction(ID_VIEW_FIT)->setCheckable(true);
}

void CMainFrame::CreateStatusBar() {
  m_wndStatusBar = new QStatusBar(this);
  m_wndStatusBar->setObjectName(QStringLiteral("statusBar"));
  setStatusBar(m_wndStatusBar);
  // The message pane falls back to the idle text whenever a prompt ends.
  connect(m_wndStatusBar, &QStatusBar::messageChanged, this, [this](const QString& text) {
    if (text.isEmpty()) m_wndStatusBar->showMessage(m_idleText);
  });
  m_wndStatusBar->showMessage(m_idleText);

  struct Pane {
    int id;
    const char* text;
  } const panes[] = {{ID_INDICATOR_STORE, "  ---  "},
                     {ID_INDICATOR_KANA, QT_TRANSLATE_NOOP("CMainFrame", "ｶﾅ")},
                     {ID_INDICATOR_CAPS, "CAP"},
                     {ID_INDICATOR_NUM, "NUM"},
                     {ID_INDICATOR_SCRL, "SCRL"}};
  // Every pane is a sunken label at least as wide as "  SCRL  " in its font; the first becomes
  // m_pStoreIndicator, whose text UpdateCommandUI takes from the view.
  for (const Pane& pane : panes) {
    auto* label = new QLabel(tr(pane.text), m_wndStatusBar);
    label->setObjectName(ControlName(pane.id));
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("  SCRL  ")));
    // The lock-key panes have no way to read the key state here; they stay
    // greyed like a lock that is off.
    if (pane.id != ID_INDICATOR_STORE) label->setEnabled(false);
    m_wndStatusBar->addPermanentWidget(label);
    if (pane.id == ID_INDICATOR_STORE) m_pStoreIndicator = label;
  }
}

// Actions already made for the tool bar are reused here, so a command has one action and one
// enabled state wherever it appears.
void CMainFrame::CreateMenu() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("menu128"));

  m_pFileMenu = bar->addMenu(tr("ﾌｧｲﾙ(&F)"));
  QAction* open = MakeAction(ID_FILE_OPEN);
  open->setText(tr("開く(&O)...\tCtrl+O"));
  m_pFileMenu->addAction(open);
  m_pFileMenu->addSeparator();
  MakeAction(ID_SAVE_DATA_AS)->setText(tr("名前を付けて保存(&A)"));
  m_pFileMenu->addAction(MakeAction(ID_SAVE_DATA_AS));
  MakeAction(ID_SAVE_IMAGE_AS)->setText(tr("画像に名前を付けて保存(&C)"));
  m_pFileMenu->addAction(MakeAction(ID_SAVE_IMAGE_AS));
  m_pFileMenu->addSeparator();
  m_pFileMenu->addAction(MakeAction(ID_DATA_CONVERT, tr("データの変換(&V)")));
  m_pFileMenu->addAction(MakeAction(ID_BATCH_EXPORT, tr("画像データの一括出力(&T)")));
  m_pFileMenu->addAction(MakeAction(ID_CREATE_SELF_EXTRACT, tr("自己展開データの作成(&E)")));
  m_pFileMenu->addAction(MakeAction(ID_EXPORT_WEB_PAGE, tr("Web ページとして出力(&W)")));
  m_pFileMenu->addAction(MakeAction(ID_EXPORT_VIDEO, tr("動画として保存(&M)")));
  m_pFileMenu->addSeparator();
  // The slots are made once and reused; SetRecentFiles({}) then hides all but the first, which
  // shows a placeholder, and m_pRecentAnchor marks the separator after them.
  for (int i = 0; i < kRecentFileCount; ++i) {
    QAction* recent = MakeAction(ID_FILE_MRU_FIRST + i);
    recent->setStatusTip(tr("指定のﾌｧｲﾙを開く"));
    m_pFileMenu->addAction(recent);
    m_recentActions.append(recent);
  }
  m_pRecentAnchor = m_pFileMenu->addSeparator();
  m_pFileMenu->addAction(MakeAction(ID_APP_EXIT, tr("ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)")));
  SetRecentFiles({});

  QMenu* view = bar->addMenu(tr("表示(&V)"));
  QAction* toolBar = MakeAction(ID_VIEW_TOOLBAR, tr("ﾂｰﾙ ﾊﾞｰ(&T)"));
  QAction* statusBar = MakeAction(ID_VIEW_STATUS_BAR, tr("ｽﾃｰﾀｽ ﾊﾞｰ(&S)"));
  toolBar->setCheckable(true);
  statusBar->setCheckable(true);
  view->addAction(toolBar);
  view->addAction(statusBar);
  // The view's commands, also reached from the tool bar and keys, so that
  // none is lost with the tool bar hidden.
  struct ViewEntry {
    int id;
    const char* text;
    QKeySequence key;
  } const viewEntries[] = {
      {0, nullptr, {}},
      {ID_COLOR_TONE, QT_TRANSLATE_NOOP("CMainFrame", "色調(&C)..."), {}},
      {ID_VIEW_CROSSHAIR, QT_TRANSLATE_NOOP("CMainFrame", "十字線(&R)"), {}},
      {ID_VIEW_FIT, QT_TRANSLATE_NOOP("CMainFrame", "ｳｨﾝﾄﾞｳに合わせる(&F)"), {}},
      {0, nullptr, {}},
      {ID_VIEW_ZOOM_IN, QT_TRANSLATE_NOOP("CMainFrame", "拡大(&I)"), Qt::CTRL | Qt::Key_Plus},
      {ID_VIEW_ZOOM_OUT, QT_TRANSLATE_NOOP("CMainFrame", "縮小(&O)"), Qt::CTRL | Qt::Key_Minus},
      {ID_VIEW_ZOOM_RESET, QT_TRANSLATE_NOOP("CMainFrame", "拡大率を戻す(&Z)"),
       Qt::CTRL | Qt::Key_0},
      {ID_VIEW_FULL_SCREEN, QT_TRANSLATE_NOOP("CMainFrame", "全画面表示(&U)"), Qt::Key_F11},
      {0, nullptr, {}},
      {ID_VIEW_WHEEL_TURNS, QT_TRANSLATE_NOOP("CMainFrame", "ﾏｳｽ ﾎｲｰﾙで回転(&W)"), {}},
  };
  // Id 0 again means a separator; a shortcut is set only where the entry gives one.
  for (const ViewEntry& e : viewEntries) {
    if (e.id == 0) {
      view->addSeparator();
      continue;
    }
    QAction* action = MakeAction(e.id);
    action->setText(tr(e.text));
    if (!e.key.isEmpty()) action->setShortcut(e.key);
    view->addAction(action);
  }
  // Ctrl = zooms in as Ctrl + does (no Shift needed on most layouts).
  MakeAction(ID_VIEW_ZOOM_IN)
      ->setShortcuts(
          {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
  MakeAction(ID_VIEW_FULL_SCREEN)->setCheckable(true);
  MakeAction(ID_VIEW_WHEEL_TURNS)->setCheckable(true);
  CreateStereoMenu(view);
  CreateScaleMenu(view);

  QMenu* help = bar->addMenu(tr("ﾍﾙﾌﾟ(&H)"));
  help->addAction(MakeAction(ID_APP_ABOUT, tr("Turnsight のﾊﾞｰｼﾞｮﾝ情報(&A)...")));

  // Each top menu refreshes command states just before it opens and is passed to InstallImageMenu.
  for (QMenu* menu : {m_pFileMenu, view, help}) {
    connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
    InstallImageMenu(menu);
  }
}

// Settings are read before the items exist, so the first refresh already ticks the stored choice.
// A parallax that is not finite, such as NaN, falls back to kDefaultParallax; any other is clamped
// to kMinParallax..kMaxParallax.
void CMainFrame::CreateStereoMenu(QMenu* view) {
  {
    QSettings settings;
    m_bStereo = settings.value(kStereoKey, false).toBool();
    ParseStereoMode(settings.value(kStereoModeKey).toString().toStdString(), m_stereoMode);
    const double parallax = settings.value(kStereoParallaxKey, kDefaultParallax).toDouble();
    m_dParallax = std::isfinite(parallax) ? std::clamp(parallax, kMinParallax, kMaxParallax)
                                          : kDefaultParallax;
  }
  view->addSeparator();
  QMenu* stereo = view->addMenu(tr("ステレオ(&E)"));
  stereo->setObjectName(QStringLiteral("stereoMenu"));
  auto* modes = new QActionGroup(this);
  // Choices are checkable and share one exclusive group, but the tick comes from each handler's
  // checked callable, set by UpdateCommandUI.
  auto addChoice = [this, modes, stereo](int id, const QString& text, CommandHandler handler) {
    QAction* action = MakeAction(id, text);
    action->setCheckable(true);
    modes->addAction(action);
    stereo->addAction(action);
    SetCommandHandler(id, std::move(handler));
  };
  // Off keeps the mode and parallax, so turning stereo on again restores them.
  addChoice(
      ID_STEREO_OFF, tr("オフ(&O)"),
      {[this] { SetStereo(false, m_stereoMode, m_dParallax); }, {}, [this] { return !m_bStereo; }});
  const char* const modeTexts[] = {
      QT_TR_NOOP("アナグリフ 赤/シアン(&A)"), QT_TR_NOOP("アナグリフ グレー(&G)"),
      QT_TR_NOOP("左右に並べる 平行法(&P)"), QT_TR_NOOP("左右に並べる 交差法(&C)")};
  // ID_STEREO_MODE_FIRST + i stands for StereoMode(i), so modeTexts must stay in the enum's order.
  for (int i = 0; i < 4; ++i) {
    const auto mode = StereoMode(i);
    addChoice(ID_STEREO_MODE_FIRST + i, tr(modeTexts[i]),
              {[this, mode] { SetStereo(true, mode, m_dParallax); },
               {},
               [this, mode] { return m_bStereo && m_stereoMode == mode; }});
  }
  stereo->addSeparator();
  QMenu* parallax = stereo->addMenu(tr("視差(&X)"));
  auto* values = new QActionGroup(this);
  // Each entry keeps the current on/off and mode. Its tick compares with a 1e-9 tolerance, so a
  // stored 7 degrees, which no entry offers, ticks none of them.
  for (size_t i = 0; i < std::size(kStereoParallaxChoices); ++i) {
    const double degrees = kStereoParallaxChoices[i];
    QAction* action =
        MakeAction(ID_STEREO_PARALLAX_FIRST + int(i), tr("%1 度").arg(kStereoParallaxChoices[i]));
    action->setCheckable(true);
    values->addAction(action);
    parallax->addAction(action);
    SetCommandHandler(ID_STEREO_PARALLAX_FIRST + int(i),
                      {[this, degrees] { SetStereo(m_bStereo, m_stereoMode, degrees); },
                       {},
                       [this, degrees] { return std::fabs(m_dParallax - degrees) < 1e-9; }});
  }
  // The toggle flips on/off only; turning on uses the last mode and parallax.
  SetCommandHandler(ID_STEREO_TOGGLE, {[this] { SetStereo(!m_bStereo, m_stereoMode, m_dParallax); },
                                       {},
                                       [this] { return m_bStereo; }});
  for (QMenu* menu : {stereo, parallax}) {
    connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
    InstallImageMenu(menu);
  }
}

// Every stereo choice ends here: the parallax is clamped, all three values are saved together,
// pushed to a view if one is attached, and the ticks refreshed; a parallax above kMaxParallax is
// saved as kMaxParallax.
void CMainFrame::SetStereo(bool on, StereoMode mode, double parallax) {
  m_bStereo = on;
  m_stereoMode = mode;
  m_dParallax = std::clamp(parallax, kMinParallax, kMaxParallax);
  QSettings settings;
  settings.setValue(kStereoKey, m_bStereo);
  settings.setValue(kStereoModeKey, QString::fromLatin1(StereoModeName(m_stereoMode)));
  settings.setValue(kStereoParallaxKey, m_dParallax);
  if (m_pView) m_pView->SetStereo(m_bStereo, m_stereoMode, m_dParallax);
  UpdateCommandUI();
}

void CMainFrame::CreateScaleMenu(QMenu* view) {
  {
    QSettings settings;
    const CalibrationParse parsed =
        ParseCalibrationTable(settings.value(kCalibrationKey).toString().toStdString());
    m_calibration = parsed.table;  // empty when the kept text is refused
    m_bScaleBar = settings.value(kScaleBarKey, false).toBool();
    // Bottom left unless chosen: the control panel stands over the view's
    // bottom-right corner.
    const int corner = settings.value(kScaleBarCornerKey, int(ScaleBarCorner::BottomLeft)).toInt();
    // Out-of-range stored values are pinned, so 7 becomes 3 and -2 becomes 0.
    m_scaleBar.corner = ScaleBarCorner(std::clamp(corner, 0, 3));
  }
  // Inserted at index 0, left of the other permanent panes; its text comes from UpdateCommandUI.
  m_pCalibrationPane = new QLabel(m_wndStatusBar);
  m_pCalibrationPane->setObjectName(ControlName(ID_INDICATOR_CALIBRATION));
  m_pCalibrationPane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  m_pCalibrationPane->setAlignment(Qt::AlignCenter);
  m_wndStatusBar->insertPermanentWidget(0, m_pCalibrationPane);

  view->addSeparator();
  view->addAction(MakeAction(ID_VIEW_CALIBRATE, tr("校正(&L)...")));
  SetCommandHandler(ID_VIEW_CALIBRATE, {[this] { OnCalibrate(); }, {}, {}});
  QAction* bar = MakeAction(ID_VIEW_SCALE_BAR, tr("スケールバー(&B)"));
  bar->setCheckable(true);
  view->addAction(bar);
  // Without a calibration for the data shown there is no length to draw.
  SetCommandHandler(ID_VIEW_SCALE_BAR,
                    {[this] { SetScaleBar(!m_bScaleBar, m_scaleBar); },
                     [this] { return m_calibration.Find(m_pInfo->magnification).has_value(); },
                     [this] { return m_bScaleBar; }});
  QMenu* corners = view->addMenu(tr("スケールバーの位置(&P)"));
  corners->setObjectName(QStringLiteral("scaleBarCornerMenu"));
  auto* group = new QActionGroup(this);
  const char* const cornerTexts[] = {QT_TR_NOOP("右下(&R)"), QT_TR_NOOP("左下(&L)"),
                                     QT_TR_NOOP("右上(&U)"), QT_TR_NOOP("左上(&E)")};
  // ID_SCALE_BAR_CORNER_FIRST + i stands for ScaleBarCorner(i), so cornerTexts must stay in the
  // enum's order; choosing a corner keeps the bar's on/off state.
  for (int i = 0; i < 4; ++i) {
    const auto corner = ScaleBarCorner(i);
    QAction* action = MakeAction(ID_SCALE_BAR_CORNER_FIRST + i, tr(cornerTexts[i]));
    action->setCheckable(true);
    group->addAction(action);
    corners->addAction(action);
    SetCommandHandler(ID_SCALE_BAR_CORNER_FIRST + i,
                      {[this, corner] {
                         ScaleBarOptions options = m_scaleBar;
                         options.corner = corner;
                         SetScaleBar(m_bScaleBar, options);
                       },
                       {},
                       [this, corner] { return m_scaleBar.corner == corner; }});
  }
  QAction* measure = MakeAction(ID_VIEW_MEASURE);  // made with its tool-bar button
  measure->setText(tr("測定(&M)"));
  measure->setCheckable(true);
  measure->setShortcut(QKeySequence(Qt::Key_M));
  view->addAction(measure);
  // run reaches m_pView only when enabled, that is with a view attached, because RunCommand
  // refreshes states and ignores disabled actions first; the copy handler below relies on the same
  // check for its measured line.
  SetCommandHandler(ID_VIEW_MEASURE, {[this] { m_pView->SetMeasuring(!m_pView->IsMeasuring()); },
                                      [this] { return m_pView != nullptr; },
                                      [this] { return m_pView && m_pView->IsMeasuring(); }});
  // Ctrl+C copies the measured length and angle.
  SetCommandHandler(ID_EDIT_COPY,
                    {[this] { QGuiApplication::clipboard()->setText(m_pView->MeasureValue()); },
                     [this] { return m_pView && m_pView->MeasuredLine(); },
                     {}});
  connect(corners, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
  InstallImageMenu(corners);
}

// Pushes the frame's calibration and bar state into a view and refreshes commands whenever its
// measurement changes, so copy and the message pane follow it.
void CMainFrame::BindScaleView(CTurnsightView* view) {
  view->SetCalibration(m_calibration);
  view->SetScaleBar(m_bScaleBar, m_scaleBar);
  connect(view, &CTurnsightView::MeasureChanged, this, &CMainFrame::UpdateCommandUI);
}

// The dialog starts from the current table and the shown data's magnification; only an accepted
// dialog replaces the table.
void CMainFrame::OnCalibrate() {
  CCalibrationDlg dlg(m_calibration, m_pInfo->magnification, this);
  if (dlg.exec() == QDialog::Accepted) SetCalibration(dlg.Table());
}

// The table is saved as text at once, so it survives a restart, then handed to the view and the
// panes refreshed.
void CMainFrame::SetCalibration(const CalibrationTable& table) {
  m_calibration = table;
  QSettings().setValue(kCalibrationKey, QString::fromStdString(FormatCalibrationTable(table)));
  if (m_pView) m_pView->SetCalibration(m_calibration);
  UpdateCommandUI();
}

// Saves on/off and corner only; the view gets the whole options.
void CMainFrame::SetScaleBar(bool on, const ScaleBarOptions& options) {
  m_bScaleBar = on;
  m_scaleBar = options;
  QSettings settings;
  settings.setValue(kScaleBarKey, m_bScaleBar);
  settings.setValue(kScaleBarCornerKey, int(m_scaleBar.corner));
  if (m_pView) m_pView->SetScaleBar(m_bScaleBar, m_scaleBar);
  UpdateCommandUI();
}

// Priority is measurement, then a stereo notice, then the idle text. The pane is rewritten only if
// it still shows the old idle text, so a play rate or prompt on screen stays; the new text appears
// when that message ends.
void CMainFrame::UpdateIdleText() {
  QString text = tr(kIdleText);
  if (m_pView && m_pView->IsStereo() && m_pView->HasFrame()) {
    if (m_pView->StereoStatus() == StereoPairStatus::FlatTilt) text = tr(kStereoFlatText);
    if (m_pView->StereoStatus() == StereoPairStatus::NoTurn) text = tr(kStereoNoTurnText);
  }
  // A measured line's length and angle stay in the message pane.
  if (m_pView && m_pView->MeasuredLine()) text = m_pView->MeasureStatus();
  if (text == m_idleText) return;
  const bool resting = m_wndStatusBar->currentMessage() == m_idleText;
  m_idleText = text;
  if (resting) m_wndStatusBar->showMessage(m_idleText);
}

// Keys are given to actions even for commands without a handler; UpdateCommandUI keeps those
// disabled, and RunCommand ignores them.
void CMainFrame::CreateAccelerators() {
  struct Accel {
    int id;
    QList<QKeySequence> keys;
  } const accels[] = {
      {ID_FILE_NEW, {QKeySequence(Qt::CTRL | Qt::Key_N)}},
      {ID_FILE_OPEN, {QKeySequence(Qt::CTRL | Qt::Key_O)}},
      {ID_FILE_SAVE, {QKeySequence(Qt::CTRL | Qt::Key_S)}},
      {ID_FILE_PRINT, {QKeySequence(Qt::CTRL | Qt::Key_P)}},
      {ID_EDIT_UNDO,
       {QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::ALT | Qt::Key_Backspace)}},
      {ID_EDIT_CUT, {QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::SHIFT | Qt::Key_Delete)}},
      {ID_EDIT_COPY, {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)}},
      {ID_EDIT_PASTE,
       {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)}},
      {ID_NEXT_PANE, {QKeySequence(Qt::Key_F6)}},
      {ID_PREV_PANE, {QKeySequence(Qt::SHIFT | Qt::Key_F6)}},
  };
  for (const Accel& a : accels) MakeAction(a.id)->setShortcuts(a.keys);
  // Print setup has no menu item or key, but is a command of the application.
  MakeAction(ID_FILE_PRINT_SETUP);
}

void CMainFrame::CreateFullScreenKeys() {
  // F11 is the full-screen command's own key (View menu).
  SetCommandHandler(ID_VIEW_FULL_SCREEN,
                    {[this] { ToggleFullScreen(); }, {}, [this] { return m_bFullScreen; }});
  // This action is not in m_actions, so UpdateCommandUI never changes it; only ToggleFullScreen
  // enables it.
  m_pLeaveFullScreen = new QAction(this);
  m_pLeaveFullScreen->setShortcut(QKeySequence(Qt::Key_Escape));
  m_pLeaveFullScreen->setEnabled(false);  // Esc means nothing otherwise
  connect(m_pLeaveFullScreen, &QAction::triggered, this, &CMainFrame::ToggleFullScreen);
  addAction(m_pLeaveFullScreen);
}

// Entering saves the bars' visibility and the window state without the full-screen flag; leaving
// restores them, so a maximised window goes back to maximised.
void CMainFrame::ToggleFullScreen() {
  m_bFullScreen = !m_bFullScreen;
  m_pLeaveFullScreen->setEnabled(m_bFullScreen);
  if (m_bFullScreen) {
    m_bToolBarBefore = !m_wndToolBar->isHidden();
    m_bStatusBarBefore = !m_wndStatusBar->isHidden();
    m_stateBefore = windowState() & ~Qt::WindowFullScreen;
    menuBar()->hide();
    m_wndToolBar->hide();
    m_wndStatusBar->hide();
    showFullScreen();
  } else {
    menuBar()->show();
    m_wndToolBar->setVisible(m_bToolBarBefore);
    m_wndStatusBar->setVisible(m_bStatusBarBefore);
    setWindowState(m_stateBefore);
    show();
  }
  // The panel follows to its corner and stays above the view.
  PlaceControlPanel();
  if (m_pControlPanel && m_bPanelShown) m_pControlPanel->raise();
  if (m_pView) m_pView->setFocus();
  UpdateCommandUI();
}

// Each painted frame during playback feeds the meter the clock's nanoseconds; a positive rate is
// shown with one decimal, 12.34 as "12.3".
void CMainFrame::OnFramePainted() {
  if (!m_bPlaying) return;
  m_playRate.Tick(m_playClock.nsecsElapsed());
  const double rate = m_playRate.Rate();
  if (rate > 0) m_wndStatusBar->showMessage(tr(kPlayRateText).arg(QString::number(rate, 'f', 1)));
}

// Clears the meter's history, so the next playback measures afresh, and puts the idle text back.
void CMainFrame::OnPlaybackStopped() {
  m_bPlaying = false;
  m_playRate.Reset();
  m_wndStatusBar->showMessage(m_idleText);
}

// Paths beyond the slot count are dropped. A path's "&" is doubled so it is not read as a
// mnemonic, and the "&1".."&4" prefix gives each slot a number key; with no paths only the first
// slot shows, with a placeholder.
void CMainFrame::SetRecentFiles(const QStringList& paths) {
  for (int i = 0; i < m_recentActions.size(); ++i) {
    QAction* action = m_recentActions[i];
    if (i < paths.size()) {
      QString shown = QDir::toNativeSeparators(paths[i]);
      shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
      action->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(shown));
      action->setVisible(true);
    } else if (i == 0) {
      action->setText(tr("最近使ったﾌｧｲﾙ"));
      action->setVisible(true);
    } else {
      action->setVisible(false);
    }
  }
  UpdateCommandUI();
}

// Null for an id that MakeAction never made.
QAction* CMainFrame::Action(int id) const {
  auto it = m_actions.find(id);
  return it == m_actions.end() ? nullptr : it->second;
}

// Replaces any earlier handler for the id. Only an existing action is made checkable here; the
// handler of an id made later is stored but its action stays as made.
void CMainFrame::SetCommandHandler(int id, CommandHandler handler) {
  m_handlers[id] = std::move(handler);
  if (QAction* action = Action(id)) {
    if (m_handlers[id].checked) action->setCheckable(true);
  }
  UpdateCommandUI();
}

// States are refreshed first so a stale enabled flag cannot let a disabled command run; an id
// without a handler or run does nothing.
void CMainFrame::RunCommand(int id) {
  UpdateCommandUI();
  QAction* action = Action(id);
  auto it = m_handlers.find(id);
  if (it == m_handlers.end() || !it->second.run || (action && !action->isEnabled())) return;
  auto run = it->second.run;  // the handler may replace itself
  run();
  UpdateCommandUI();
}

// An action is enabled only with a handler that has run and, if present, an enabled callable
// returning true; self-extracting overrides both. An empty store indicator leaves the previous
// text.
void CMainFrame::UpdateCommandUI() {
  for (auto& [id, action] : m_actions) {
    auto it = m_handlers.find(id);
    bool enabled = it != m_handlers.end() && it->second.run;
    if (enabled && it->second.enabled) enabled = it->second.enabled();
    if (m_pInfo->selfExtract && DisabledWhenSelfExtracting(id)) enabled = false;
    action->setEnabled(enabled);
    if (it != m_handlers.end() && it->second.checked) action->setChecked(it->second.checked());
  }
  if (m_pView && m_pStoreIndicator) {
    const QString kind = m_pView->StoreIndicator();
    if (!kind.isEmpty()) m_pStoreIndicator->setText(kind);
  }
  if (m_pCalibrationPane) {
    const std::optional<double> um = m_calibration.Find(m_pInfo->magnification);
    m_pCalibrationPane->setText(um ? QString::fromStdString(FormatUmPerPixel(*um))
                                   : tr("校正なし"));
  }
  UpdateIdleText();
}

// Each handler here captures view itself, so it stays bound to that view until SetView registers
// handlers again.
void CMainFrame::SetView(CTurnsightView* view) {
  m_pView = view;
  setCentralWidget(view);
  view->SetStereo(m_bStereo, m_stereoMode, m_dParallax);
  BindScaleView(view);
  SetCommandHandler(
      ID_VIEW_FIT,
      {[view] { view->OnViewFit(); }, {}, [view] { return view->IsFit() && !view->IsZoomed(); }});
  SetCommandHandler(
      ID_VIEW_CROSSHAIR,
      {[view] { view->OnViewCrosshair(); }, {}, [view] { return view->IsCrosshair(); }});
  SetCommandHandler(ID_SAVE_DATA_AS, {[this, view] { ReportWritten(OnSaveDataAs(view, *m_pInfo)); },
                                      [view] { return CanSaveData(*view); },
                                      {}});
  SetCommandHandler(ID_DATA_CONVERT,
                    {[this, view] { ReportWritten(OnDataConvert(view, *m_pInfo)); }, {}, {}});
  SetCommandHandler(ID_FILE_PRINT, {[view] { view->OnFilePrint(); }, {}, {}});
  SetCommandHandler(ID_SAVE_IMAGE_AS,
                    {[this, view] { ReportWritten(OnSaveImageAs(*view, *m_pInfo)); },
                     [view] { return CanSaveImage(*view); },
                     {}});
  SetCommandHandler(ID_BATCH_EXPORT,
                    {[this, view] { ReportWritten(OnBatchExport(view)); }, {}, {}});
  SetCommandHandler(ID_COLOR_TONE, {[view] { view->OnColorTone(); }, {}, {}});
  SetCommandHandler(ID_VIEW_ZOOM_IN, {[view] { view->ZoomAtMiddle(1); }, {}, {}});
  SetCommandHandler(ID_VIEW_ZOOM_OUT, {[view] { view->ZoomAtMiddle(-1); }, {}, {}});
  SetCommandHandler(ID_VIEW_ZOOM_RESET, {[view] { view->ResetZoom(); }, {}, {}});
  // The remembered wheel choice is applied before its handler exists; the toggle saves the new
  // value immediately.
  view->SetWheelTurns(QSettings().value(QLatin1String(kWheelTurnsKey), false).toBool());
  SetCommandHandler(ID_VIEW_WHEEL_TURNS, {[view] {
                                            view->SetWheelTurns(!view->WheelTurns());
                                            QSettings().setValue(QLatin1String(kWheelTurnsKey),
                                                                 view->WheelTurns());
                                          },
                                          {},
                                          [view] { return view->WheelTurns(); }});
  SetCommandHandler(ID_EXPORT_WEB_PAGE,
                    {[this, view] { ReportWritten(OnWebPageExport(view, *m_pInfo)); },
                     [view] { return CanExportWebPage(*view); },
                     {}});
  // Without a panel the interval 100 is passed instead of the panel's choice.
  SetCommandHandler(
      ID_EXPORT_VIDEO,
      {[this, view] {
         ReportWritten(OnVideoExport(view, *m_pInfo,
                                     m_pControlPanel ? m_pControlPanel->SelectedInterval() : 100));
       },
       [view] { return CanExportVideo(*view); },
       {}});
  connect(view, &CTurnsightView::CommandStateChanged, this, &CMainFrame::UpdateCommandUI);
  connect(view, &CTurnsightView::FramePainted, this, &CMainFrame::OnFramePainted);
  view->setFocus();
}

// VN_VIEW goes to the view, the listed panel notices to the panel; unknown codes, or a missing
// view or panel, are ignored, and 0 is returned in every case.
int CMainFrame::OnViewerNotify(int wParam, const ViewerNotice& notice) {
  if (wParam == VN_VIEW) {
    if (m_pView) m_pView->OnViewNotice(notice);
    return 0;
  }
  CControlPanel* panel = m_pControlPanel;
  if (!panel) return 0;
  switch (wParam) {
    case VN_PANEL_ANGLE:
      panel->SetDialAngle(notice.angle);
      break;
    case VN_PANEL_ENABLE_TILT:
      panel->EnableTiltButton(notice.tilt);
      break;
    case VN_PANEL_DATA_READY:
      panel->OnDataReady();
      break;
    case VN_PANEL_FRAME:
      panel->SyncFrameSlider();
      break;
    case VN_PANEL_CHECK_TILT:
      panel->CheckTiltButton(notice.tilt);
      break;
    default:
      break;
  }
  return 0;
}

// Example: client origin (100, 50), size 800 x 600, panel 200 x 150 gives (100 + 800 - 200 - 20,
// 50 + 600 - 150 - 40) = (680, 460).
void CMainFrame::PlaceControlPanel() {
  CControlPanel* panel = m_pControlPanel;
  if (!panel) return;
  // The panel's bottom-right corner sits 20 px left of and 40 px above the
  // client area's bottom-right corner; its size stays.
  const QPoint client = mapToGlobal(QPoint(0, 0));
  const QRect panelRect = panel->frameGeometry();
  const int right = client.x() + width(), bottom = client.y() + height();
  QPoint target(right - panelRect.width() - 20, bottom - panelRect.height() - 40);
  // Never off the screen's usable area, whatever the frame's position.
  if (const QScreen* s = screen()) {
    const QRect area = s->availableGeometry();
    // std::max keeps the upper bound at or above the lower one, as clamp requires, so a panel
    // wider or taller than the area is pinned to its left or top edge.
    target.setX(std::clamp(target.x(), area.left(),
                           std::max(area.left(), area.right() + 1 - panelRect.width())));
    target.setY(std::clamp(target.y(), area.top(),
                           std::max(area.top(), area.bottom() + 1 - panelRect.height())));
  }
  panel->move(target);
}

// Example: panel 200 x 150, menu bar 20 high and tool bar 40 gives a minimum of 240 x 250.
void CMainFrame::UpdateMinimumSize() {
  // The smallest frame still holds the panel in its corner below the bars.
  CControlPanel* panel = m_pControlPanel;
  if (!panel) return;
  const QSize p = panel->frameGeometry().size();
  const int bars =
      menuBar()->sizeHint().height() + (m_wndToolBar ? m_wndToolBar->sizeHint().height() : 0);
  setMinimumSize(p.width() + 2 * 20, p.height() + 40 + bars);
}

// A move may be the first event after which the window-manager frame is known, so the pending
// outer size is tried here too.
void CMainFrame::moveEvent(QMoveEvent* event) {
  CImageMenuFrame::moveEvent(event);
  ApplyOuterSize();
  PlaceControlPanel();
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
  CImageMenuFrame::resizeEvent(event);
  PlaceControlPanel();
}

// m_bWatchingHandle keeps the expose filter from being installed twice.
void CMainFrame::showEvent(QShowEvent* event) {
  CImageMenuFrame::showEvent(event);
  // The panel is shown once the frame is on screen, so that the window
  // manager already knows its owner and keeps it above the frame.
  if (QWindow* handle = windowHandle(); handle && !m_bWatchingHandle) {
    m_bWatchingHandle = true;
    handle->installEventFilter(this);
  }
  PlaceControlPanel();
}

// Runs deferred after an expose: shows the panel the first time, finishes a pending outer size,
// then places and raises the panel.
void CMainFrame::OnFrameExposed() {
  if (!m_bPanelShown && m_pControlPanel) {
    m_bPanelShown = true;
    m_pControlPanel->show();
  }
  ApplyOuterSize();
  PlaceControlPanel();
  if (m_pControlPanel) m_pControlPanel->raise();
}

// Example: wanted 1280 x 1024 and a frame adding 10 x 30 gives a 1270 x 994 client. While either
// frame extent is zero or less it waits, up to kOuterSizeTries calls, then applies with that
// extra; clearing m_initialOuterSize makes it run once.
void CMainFrame::ApplyOuterSize() {
  if (!m_initialOuterSize.isValid()) return;
  // The rule sizes the outer window; its frame is known only once the
  // window manager has framed it (never, without a manager).
  const QSize frameExtra = frameGeometry().size() - size();
  if (frameExtra.isEmpty() && m_nOuterSizeTries++ < kOuterSizeTries) return;
  const QSize client = m_initialOuterSize - frameExtra;
  m_initialOuterSize = QSize();
  resize(client.expandedTo(minimumSize()));
  move(m_initialOrigin);
}

void CMainFrame::changeEvent(QEvent* event) {
  CImageMenuFrame::changeEvent(event);
  // After a maximise or restore the frame may come up over the panel.
  if (event->type() == QEvent::WindowStateChange && m_pControlPanel && m_bPanelShown) {
    // Deferred to the event loop so the placement uses the geometry after the state change.
    QTimer::singleShot(0, this, [this] {
      PlaceControlPanel();
      if (m_pControlPanel) m_pControlPanel->raise();
    });
  }
}

// m_closeGuard, when set, may refuse the close; when unset the frame closes normally.
void CMainFrame::closeEvent(QCloseEvent* event) {
  if (m_closeGuard && !m_closeGuard()) {
    event->ignore();
    return;
  }
  CImageMenuFrame::closeEvent(event);
}

QString CMainFrame::ShownTitle() const {
  // The window system's title is the one Qt made from the "[*]" rule.
  const QWindow* handle = windowHandle();
  return handle ? handle->title() : windowTitle();
}

// Only drags carrying a local .lum file are accepted, so other drags show as refused.
void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
  if (!LumPathOf(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

// The frame only emits FileDropped; opening the file is left to whoever receives it.
void CMainFrame::dropEvent(QDropEvent* event) {
  const QString path = LumPathOf(event->mimeData());
  if (path.isEmpty()) return;
  event->acceptProposedAction();
  emit FileDropped(path);
}

// Events of the window handle are watched but never consumed; each exposed event schedules
// OnFrameExposed. A tool-tip event on a button whose action has "hasTip" false is consumed, so no
// tip appears.
bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == windowHandle()) {
    if (event->type() == QEvent::Expose && windowHandle()->isExposed()) {
      QTimer::singleShot(0, this, &CMainFrame::OnFrameExposed);
    }
    return false;
  }
  // Buttons of commands without a prompt show no tool-tip at all.
  if (event->type() == QEvent::ToolTip) {
    if (auto* button = qobject_cast<QToolButton*>(watched)) {
      QAction* action = button->defaultAction();
      if (action && !action->property("hasTip").toBool()) return true;
    }
  }
  return CImageMenuFrame::eventFilter(watched, event);
}
