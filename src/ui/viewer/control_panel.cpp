#include "ui/viewer/control_panel.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>

#include "core/datafile/viewer_info.h"
#include "core/viewer/panel_rules.h"
#include "core/viewer/view_rules.h"
#include "core/viewer/viewer_notice.h"
#include "ui/common/control_id.h"
#include "ui/res/dialog_units.h"
#include "ui/res/resource_ids.h"
#include "ui/viewer/angle_dial.h"
#include "ui/viewer/hover_button.h"
#include "ui/viewer/number_edit.h"
#include "ui/viewer/small_caption.h"

namespace {

const char* const kTiltTexts[5] = {
    QT_TRANSLATE_NOOP("CControlPanel", "0度"), QT_TRANSLATE_NOOP("CControlPanel", "25度"),
    QT_TRANSLATE_NOOP("CControlPanel", "35度"), QT_TRANSLATE_NOOP("CControlPanel", "45度"),
    QT_TRANSLATE_NOOP("CControlPanel", "55度")};
const int kTiltTops[5] = {13, 33, 53, 74, 94};
constexpr int kBorder = 1;

}  // namespace

CControlPanel::CControlPanel(QWidget* owner, ViewerHub* hub, ViewerInfo* info)
    // A tool window kept above its owner. It draws its own small caption
    // without text or buttons: window managers may add buttons to any
    // caption they draw, so the manager is asked for none.
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint), m_pHub(hub), m_pInfo(info) {
  setAttribute(Qt::WA_DeleteOnClose);
  SetControlId(this, IDD_CONTROL_PANEL);
  setWindowTitle(QString());
  setFont(DialogFont());
  BuildControls();

  m_playTimer.setSingleShot(true);
  connect(&m_playTimer, &QTimer::timeout, this, &CControlPanel::PlaybackTick);

  // Initialisation, as the dialog's first update leaves it.
  m_pDial->setRange(0, 35999);
  m_nDialValue = 0;
  m_pDial->SetAngle(0);
  m_pDial->update();
  m_pFrameSlider->setRange(0, 359);
  SetSliderQuietly(180);
  m_pStepBack->LoadBitmaps(IDB_STEP_BACK, IDB_STEP_BACK_HOVER, IDB_STEP_BACK_PRESSED);
  m_pStepForward->LoadBitmaps(IDB_STEP_FORWARD, IDB_STEP_FORWARD_HOVER, IDB_STEP_FORWARD_PRESSED);
  m_pPlayBack->LoadBitmaps(IDB_PLAY_BACK, IDB_PLAY_BACK_HOVER, IDB_PLAY_BACK_PRESSED);
  m_pStop->LoadBitmaps(IDB_STOP, IDB_STOP_HOVER, IDB_STOP_PRESSED);
  m_pPlayForward->LoadBitmaps(IDB_PLAY_FORWARD, IDB_PLAY_FORWARD_HOVER, IDB_PLAY_FORWARD_PRESSED);
  for (CHoverButton* b : {m_pStepBack, m_pStepForward, m_pPlayBack, m_pStop, m_pPlayForward}) {
    b->m_bDrawFocus = true;
    // Exactly the picture's size: converted dialog units can come out a
    // pixel short and cut the picture's outline.
    b->resize(b->sizeHint());
  }
  m_bDataReady = false;
  m_pInterval->setCurrentIndex(0);
}

CControlPanel::~CControlPanel() = default;

void CControlPanel::BuildControls() {
  const DialogUnits du(font());
  // The window draws its own small caption and one-pixel border; the
  // template's client area lies inside them.
  const QSize client = du.Size(135, 194);
  setFixedSize(client.width() + 2 * kBorder,
               client.height() + CSmallCaption::kHeight + 2 * kBorder);
  m_pCaption = new CSmallCaption(this);
  m_pCaption->setGeometry(kBorder, kBorder, client.width(), CSmallCaption::kHeight);
  auto* body = new QWidget(this);
  body->setObjectName(QStringLiteral("panelClient"));
  body->setGeometry(QRect(QPoint(kBorder, kBorder + CSmallCaption::kHeight), client));

  // Created in the template's order, which is also the tab order.
  m_pDial = new CAngleDial(body);
  SetControlId(m_pDial, IDC_DIAL);
  m_pDial->setGeometry(du.Rect(4, 5, 80, 87));
  m_pDial->Attach();

  m_pFrameSlider = new QSlider(Qt::Horizontal, body);
  SetControlId(m_pFrameSlider, IDC_FRAME_SLIDER);
  m_pFrameSlider->setGeometry(du.Rect(4, 93, 80, 23));
  m_pFrameSlider->setTickPosition(QSlider::TicksAbove);
  m_pFrameSlider->setTickInterval(359);  // ticks at both ends only
  m_pFrameSlider->setFocusPolicy(Qt::StrongFocus);
  // Every user change of the slider is a move; programmatic ones are not.
  connect(m_pFrameSlider, &QSlider::valueChanged, this, [this] {
    if (!m_bSettingSlider) OnFrameSliderMoved();
  });
  connect(m_pFrameSlider, &QSlider::sliderReleased, this, [this] { OnFrameSliderMoved(); });

  m_pStepBack = new CHoverButton(body);
  SetControlId(m_pStepBack, IDC_STEP_BACK);
  m_pStepBack->setGeometry(du.Rect(4, 118, 34, 25));
  connect(m_pStepBack, &QAbstractButton::clicked, this, [this] { Send(VT_STEP_BACK); });

  m_pStepForward = new CHoverButton(body);
  SetControlId(m_pStepForward, IDC_STEP_FORWARD);
  m_pStepForward->setGeometry(du.Rect(50, 118, 34, 25));
  connect(m_pStepForward, &QAbstractButton::clicked, this, [this] { Send(VT_STEP_FORWARD); });

  m_pTiltFrame = new QGroupBox(body);
  m_pTiltFrame->setGeometry(du.Rect(88, 0, 41, 118));

  m_pTiltGroup = new QButtonGroup(this);
  m_pTiltGroup->setExclusive(true);
  for (int s = 0; s < 5; ++s) {
    auto* b = new QPushButton(tr(kTiltTexts[s]), body);
    SetControlId(b, IDC_TILT_0 + s);
    b->setGeometry(du.Rect(93, kTiltTops[s], 32, 15));
    b->setCheckable(true);  // a radio button in push-button look
    b->setAutoDefault(false);
    b->setEnabled(false);
    b->setFocusPolicy(Qt::ClickFocus);  // no tab stop
    m_pTiltGroup->addButton(b, s);
    m_pTiltButtons[s] = b;
  }
  m_pTiltButtons[m_nTiltSlot]->setChecked(true);
  connect(m_pTiltGroup, &QButtonGroup::idClicked, this, [this](int s) { Send(VT_SELECT_TILT, s); });

  m_pPlayBack = new CHoverButton(body);
  SetControlId(m_pPlayBack, IDC_PLAY_BACK);
  m_pPlayBack->setGeometry(du.Rect(4, 146, 17, 13));
  connect(m_pPlayBack, &QAbstractButton::clicked, this, [this] { OnPlay(-1); });

  m_pStop = new CHoverButton(body);
  SetControlId(m_pStop, IDC_STOP);
  m_pStop->setGeometry(du.Rect(21, 146, 17, 13));
  // Stop only clears the direction; the pending tick ends playback.
  connect(m_pStop, &QAbstractButton::clicked, this, [this] { m_nPlayDirection = 0; });

  m_pPlayForward = new CHoverButton(body);
  SetControlId(m_pPlayForward, IDC_PLAY_FORWARD);
  m_pPlayForward->setGeometry(du.Rect(38, 146, 17, 13));
  connect(m_pPlayForward, &QAbstractButton::clicked, this, [this] { OnPlay(+1); });

  m_pInterval = new QComboBox(body);
  SetControlId(m_pInterval, IDC_INTERVAL);
  const QRect closed = du.Rect(58, 146, 27, 13);
  m_pInterval->setGeometry(closed);
  for (int ms : kPlayIntervals) m_pInterval->addItem(QString::number(ms));
  // The open list fills the template's 74 units of open height.
  const int listRows = (du.Y(74) - closed.height()) / closed.height();
  m_pInterval->setMaxVisibleItems(listRows < 3 ? 3 : listRows);
  // The interval's unit, beside the list.
  auto* unit = new QLabel(tr("ms"), body);
  unit->setObjectName(QStringLiteral("intervalUnit"));
  unit->setGeometry(du.Rect(87, 148, 14, 9));

  m_pInfoBox = new QPlainTextEdit(body);
  SetControlId(m_pInfoBox, IDC_INFO);
  m_pInfoBox->setGeometry(du.Rect(2, 162, 130, 30));
  m_pInfoBox->setReadOnly(true);
  m_pInfoBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m_pInfoBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_pInfoBox->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  m_pInfoBox->setTabChangesFocus(true);
  m_pInfoBox->setFocusPolicy(Qt::StrongFocus);

  // Enter, wherever it is typed inside the panel, is the typed angle.
  installEventFilter(this);
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
}

void CControlPanel::Send(int type, int tilt, int frame, int angle) {
  if (!m_pHub) return;
  ViewerNotice notice;
  notice.type = type;
  notice.tilt = tilt;
  notice.frame = frame;
  notice.angle = angle;
  m_pHub->OnViewerNotify(VN_VIEW, notice);
}

int CControlPanel::ReadTiltSlot() {
  m_nTiltSlot = m_pTiltGroup->checkedId();
  return m_nTiltSlot;
}

void CControlPanel::SetSliderQuietly(int position) {
  m_bSettingSlider = true;
  m_pFrameSlider->setValue(position);
  m_bSettingSlider = false;
}

void CControlPanel::SetDialAngle(int value) {
  value = NormalizeDialAngle(value);
  m_nDialValue = value;
  m_pDial->SetAngle(value);
  m_pDial->update();
}

void CControlPanel::EnableTiltButton(int slot) {
  if (slot == -1) {
    for (QPushButton* b : m_pTiltButtons) b->setEnabled(false);
    m_nTiltSlot = 0;
    m_pTiltButtons[0]->setChecked(true);
  } else if (slot >= 0 && slot <= 4) {
    m_pTiltButtons[slot]->setEnabled(true);
  }
}

void CControlPanel::CheckTiltButton(int slot) {
  // A slot outside the group would leave no button selected and the panel
  // without a tilt; such a request is ignored.
  if (slot < 0 || slot > 4) return;
  m_nTiltSlot = slot;
  m_pTiltButtons[slot]->setChecked(true);
}

void CControlPanel::OnDataReady() {
  if (!m_pInfo) return;
  // No frames at all (a new, empty document): back to the state before data.
  if (m_pInfo->frames.empty()) {
    ResetToNoData();
    return;
  }
  const int r = ReferenceSlot(*m_pInfo);
  if (r < 0) return;
  const int count = SlotFrameCount(m_pInfo->tiltSlots[r]);
  if (count <= 0) return;
  m_bSettingSlider = true;
  m_pFrameSlider->setRange(0, count);
  m_pFrameSlider->setTickInterval(count);  // ticks at both ends only
  m_pFrameSlider->setPageStep(count / 5 > 0 ? count / 5 : 1);
  m_pFrameSlider->setValue(count / 2);
  m_bSettingSlider = false;
  m_bDataReady = true;
  QString text = QString::fromStdString(PanelInfoText(*m_pInfo));
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  m_pInfoBox->setPlainText(text);
}

void CControlPanel::SyncFrameSlider() {
  if (!m_pInfo) return;
  const int s = SlotInUse(*m_pInfo, ReadTiltSlot());
  if (s < 0) return;
  const TiltSlot& ts = m_pInfo->tiltSlots[s];
  if (SlotFrameCount(ts) <= 0) return;
  SetSliderQuietly(SliderPositionOfFrame(ts, ts.current));
}

void CControlPanel::OnFrameSliderMoved() {
  if (!m_bDataReady || !m_pInfo) return;
  const int p = m_pFrameSlider->value();
  const int tilt = ReadTiltSlot();
  const int s = SlotInUse(*m_pInfo, tilt);
  if (s < 0) return;
  const int frame = FrameOfSliderPosition(m_pInfo->tiltSlots[s], p);
  if (frame < 0 || frame >= static_cast<int>(m_pInfo->frames.size())) return;
  Send(VT_GO_TO, tilt, frame, 360 - m_pInfo->frames[static_cast<size_t>(frame)].angle);
  m_pInfo->tiltSlots[s].current = frame;
}

void CControlPanel::GoToTypedAngle() {
  GoToAngleText(ReadTiltSlot(), m_pDial->GetEditText());
  // The field shows the angle on screen again, whatever was typed.
  SetDialAngle(m_nDialValue);
}

void CControlPanel::GoToAngleText(int tilt, const QString& text) {
  if (text.isEmpty() || !m_pInfo) return;
  const int s = SlotInUse(*m_pInfo, tilt);
  if (s < 0) return;
  const int j = TypedAngleFrame(*m_pInfo, s, text.toStdString());
  if (j < 0) return;
  // With the 0-degree tilt the view turns its one picture by the angle.
  Send(VT_GO_TO, tilt, tilt == 0 ? 0 : j, 360 - m_pInfo->frames[static_cast<size_t>(j)].angle);
  m_pInfo->tiltSlots[s].current = j;
  // The slider shows the frame now on screen.
  if (m_bDataReady) SyncFrameSlider();
}

void CControlPanel::ResetToNoData() {
  const bool playing = m_playTimer.isActive();
  m_nPlayDirection = 0;
  m_playTimer.stop();
  if (playing) emit PlaybackStopped();
  EnableTiltButton(-1);
  m_bDataReady = false;
  SetDialAngle(0);
  m_pFrameSlider->setRange(0, 359);
  m_pFrameSlider->setTickInterval(359);
  SetSliderQuietly(180);
  m_pInfoBox->clear();
}

int CControlPanel::SelectedInterval() const {
  const int i = m_pInterval->currentIndex();
  return kPlayIntervals[i >= 0 && i < kPlayIntervalCount ? i : 0];
}

void CControlPanel::OnPlay(int direction) {
  m_nPlayDirection = direction;
  m_playTimer.start(SelectedInterval());  // starts or restarts the wait
}

void CControlPanel::PlaybackTick() {
  m_playTimer.stop();
  if (m_nPlayDirection == 0) {  // Stop was pressed: playback ends here
    emit PlaybackStopped();
    return;
  }
  Send(m_nPlayDirection < 0 ? VT_STEP_BACK : VT_STEP_FORWARD);
  emit PlaybackStepped();
  // The interval selected now, so a change applies from the next tick. The
  // view may have stopped playback meanwhile through a nested notice.
  if (m_nPlayDirection != 0)
    m_playTimer.start(SelectedInterval());
  else
    emit PlaybackStopped();
}

bool CControlPanel::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      GoToTypedAngle();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void CControlPanel::closeEvent(QCloseEvent* event) {
  // The window system's close request (there is no close box, but a key such
  // as Alt+F4 can ask) does not close the panel; the owner's own close does.
  if (event->spontaneous()) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

void CControlPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  painter.setPen(palette().color(QPalette::Shadow));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
