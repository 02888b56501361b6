// The floating control panel. The main frame creates it and the hub calls the
// five operations below; everything the panel wants done goes out as a
// VN_VIEW notice through the hub. The rules without a window (slider mapping,
// typed angle, information text) live in viewer/panel_rules.h.
#pragma once
#include <QTimer>
#include <QWidget>

class CAngleDial;
class CHoverButton;
class CSmallCaption;
class QButtonGroup;
class QComboBox;
class QGroupBox;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class ViewerHub;
struct ViewerInfo;

class CControlPanel : public QWidget {
  Q_OBJECT
 public:
  // owner: the main frame window; hub: where notices go; info: the shared record.
  CControlPanel(QWidget* owner, ViewerHub* hub, ViewerInfo* info);
  ~CControlPanel() override;

  // Operations the hub calls.
  void SetDialAngle(int value);
  void EnableTiltButton(int slot);
  void OnDataReady();
  void SyncFrameSlider();
  void CheckTiltButton(int slot);
  // Back to the state before any data: tilt buttons disabled with "0度"
  // selected, slider inert, dial at 0, no information, playback stopped.
  void ResetToNoData();

  // One playback tick, as the one-shot timer delivers it.
  void PlaybackTick();
  // The typed angle of the dial's entry field (the Enter key); afterwards
  // the field shows the angle on screen again.
  void GoToTypedAngle();

  bool IsDataReady() const { return m_bDataReady; }
  int DialValue() const { return m_nDialValue; }
  int PlayDirection() const { return m_nPlayDirection; }
  const QTimer& PlayTimer() const { return m_playTimer; }
  CAngleDial* Dial() const { return m_pDial; }
  // The playback interval chosen in the list, in milliseconds.
  int SelectedInterval() const;

 signals:
  // Playback showed one more frame; playback has ended.
  void PlaybackStepped();
  void PlaybackStopped();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // Goes to the frame the text names, if any.
  void GoToAngleText(int tilt, const QString& text);
  void BuildControls();
  void Send(int type, int tilt = 0, int frame = 0, int angle = 0);
  // The selected tilt button, as the radio group shows it (-1 when none).
  int ReadTiltSlot();
  void SetSliderQuietly(int position);
  void OnFrameSliderMoved();
  void OnPlay(int direction);

  ViewerHub* m_pHub;
  CSmallCaption* m_pCaption = nullptr;
  ViewerInfo* m_pInfo;

  bool m_bDataReady = false;
  int m_nDialValue = 0;
  int m_nPlayDirection = 0;
  QComboBox* m_pInterval = nullptr;
  CHoverButton* m_pStop = nullptr;
  CHoverButton* m_pPlayForward = nullptr;
  CHoverButton* m_pPlayBack = nullptr;
  QPlainTextEdit* m_pInfoBox = nullptr;
  QSlider* m_pFrameSlider = nullptr;
  CHoverButton* m_pStepForward = nullptr;
  CHoverButton* m_pStepBack = nullptr;
  CAngleDial* m_pDial = nullptr;
  int m_nTiltSlot = 0;

  QGroupBox* m_pTiltFrame = nullptr;
  QPushButton* m_pTiltButtons[5] = {};
  QButtonGroup* m_pTiltGroup = nullptr;
  QTimer m_playTimer;
  bool m_bSettingSlider = false;
};
