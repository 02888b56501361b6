// The main window: tool bar, status bar, menu, the floating control panel
// pinned to its bottom-right corner, and the hub that relays notices between
// the panel and the view.
#pragma once
#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <map>

#include "core/datafile/calibration.h"
#include "core/imaging/scale_bar.h"
#include "core/imaging/stereo_picture.h"
#include "core/viewer/play_rate.h"
#include "core/viewer/viewer_notice.h"
#include "ui/app/image_menu_frame.h"
#include "ui/viewer/control_panel.h"
#include "ui/viewer/turnsight_view.h"

class QAction;
class QLabel;
class QMenu;
class QStatusBar;
class QToolBar;
struct ViewerInfo;

// Who handles a command and when it is enabled or checked. A command without
// a handler stays disabled, and so do its accelerators.
struct CommandHandler {
  std::function<void()> run;
  std::function<bool()> enabled;  // empty: always enabled
  std::function<bool()> checked;  // empty: not a check command
};

class CMainFrame : public CImageMenuFrame, public ViewerHub {
  Q_OBJECT
 public:
  explicit CMainFrame(ViewerInfo* info, QWidget* parent = nullptr);
  ~CMainFrame() override;

  // The initial size rule for a desktop work area: 1280 x 1024 when that fits
  // the area, otherwise the area's size.
  static QSize InitialSize(QSize workArea);
  // Sizes and places the window by that rule for the screen's work area, at
  // the area's top-left corner; the size is the outer window's, frame
  // included, once the window manager has framed it.
  void ApplyInitialGeometry(QRect workArea);

  void SetView(CTurnsightView* view);
  CTurnsightView* ActiveView() const { return m_pView; }
  CControlPanel* ControlPanel() const { return m_pControlPanel; }

  int OnViewerNotify(int wParam, const ViewerNotice& notice) override;

  void SetCommandHandler(int id, CommandHandler handler);
  // Runs a command as its menu item, button or accelerator would (nothing
  // when it is disabled).
  void RunCommand(int id);
  QAction* Action(int id) const;
  // True when a handler has been given for the command.
  bool HasCommandHandler(int id) const { return m_handlers.count(id) != 0; }
  // Re-evaluates enabling, check marks and the frame-store indicator.
  void UpdateCommandUI();

  // Command 32782: builds a self-extracting bundle from "Turnsee.exe" beside
  // the program and a data file the user picks.
  void OnCreateSelfExtract();

  // Asked before the window closes (Exit, the close box): false keeps it
  // open.
  void SetCloseGuard(std::function<bool()> guard) { m_closeGuard = std::move(guard); }
  // The title as the window shows it: "*" in place of the title's "[*]"
  // while the window is modified, nothing otherwise (before the window
  // first exists, the title as set).
  QString ShownTitle() const;

  // Recent files, newest first, shown in the file menu (at most 4).
  void SetRecentFiles(const QStringList& paths);

  void PlaceControlPanel();

  // The stereo view as chosen (View > Stereo, the tool-bar toggle): on or
  // off, the mode last chosen and the parallax in degrees. Applied to the
  // view and remembered in the settings.
  void SetStereo(bool on, StereoMode mode, double parallax);
  bool IsStereo() const { return m_bStereo; }
  StereoMode StereoModeChosen() const { return m_stereoMode; }
  double StereoParallax() const { return m_dParallax; }

  // The calibration table (View > Calibrate), kept in the settings as the
  // table file's text, and the scale bar's choices (View > Scale bar).
  void SetCalibration(const CalibrationTable& table);
  const CalibrationTable& Calibration() const { return m_calibration; }
  void SetScaleBar(bool on, const ScaleBarOptions& options);
  bool IsScaleBar() const { return m_bScaleBar; }

  // F11: the view takes the whole screen, without menu, tool bar and status
  // bar; the panel stays on it, above. F11 or Esc goes back.
  void ToggleFullScreen();
  bool IsFullScreenView() const { return m_bFullScreen; }

 signals:
  // A file was dropped on the window.
  void FileDropped(const QString& path);

 protected:
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAction* MakeAction(int id, const QString& text = {});
  void CreateToolBar();
  void CreateStatusBar();
  void CreateMenu();
  void CreateAccelerators();
  void CreateStereoMenu(QMenu* view);
  // Calibrate, the scale bar and its corner, and the measuring tool.
  void CreateScaleMenu(QMenu* view);
  void BindScaleView(CTurnsightView* view);
  void OnCalibrate();
  // The message pane's resting text: ready, or why stereo shows the plain
  // picture.
  void UpdateIdleText();
  // The frame is on screen: show and raise the panel, finish the size rule.
  void OnFrameExposed();
  void ApplyOuterSize();
  void UpdateMinimumSize();
  void CreateFullScreenKeys();
  // A finished job says in the message pane where it wrote (nothing for an
  // empty path: the job did not finish).
  void ReportWritten(const QString& path);
  // The playback rate achieved (frames that reached the screen per second),
  // in the message pane while playback runs.
  void OnFramePainted();
  void OnPlaybackStopped();

  ViewerInfo* m_pInfo;
  QStatusBar* m_wndStatusBar = nullptr;
  QToolBar* m_wndToolBar = nullptr;
  QPointer<CControlPanel> m_pControlPanel;
  QPointer<CTurnsightView> m_pView;

  QMenu* m_pFileMenu = nullptr;
  QAction* m_pRecentAnchor = nullptr;  // separator after the recent files
  QList<QAction*> m_recentActions;
  QLabel* m_pStoreIndicator = nullptr;
  std::map<int, QAction*> m_actions;
  std::map<int, CommandHandler> m_handlers;
  std::function<bool()> m_closeGuard;
  bool m_bWatchingHandle = false;
  bool m_bPanelShown = false;
  QSize m_initialOuterSize;  // the outer size to reach once framed
  QPoint m_initialOrigin;
  // Moves and exposures to wait for a window frame before taking none.
  static constexpr int kOuterSizeTries = 4;
  int m_nOuterSizeTries = 0;

  bool m_bFullScreen = false;
  bool m_bToolBarBefore = true;  // bars shown before full screen
  bool m_bStatusBarBefore = true;
  Qt::WindowStates m_stateBefore;
  QAction* m_pLeaveFullScreen = nullptr;
  QElapsedTimer m_playClock;  // monotonic
  PlayRateMeter m_playRate;
  bool m_bPlaying = false;
  bool m_bStereo = false;
  StereoMode m_stereoMode = StereoMode::Anaglyph;
  double m_dParallax = 6;
  QString m_idleText;
  CalibrationTable m_calibration;
  bool m_bScaleBar = false;
  ScaleBarOptions m_scaleBar;
  QLabel* m_pCalibrationPane = nullptr;
};
