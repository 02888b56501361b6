/*
 * Builds the colour-tone dialog at fixed dialog-unit places: four sliders with their value labels,
 * Reset, All update and Close buttons, a hidden default OK, and a hidden frame marking the preview
 * area. The caller fills the thumbnail. On the first show the sliders go to their initial
 * positions and the preview becomes a plain copy of the thumbnail. Each slider change turns the
 * four positions into m_tone and recomputes the preview, but its repaint is requested only when
 * the event filter sees a left-button release. Reset recomputes and repaints at once. paintEvent
 * draws the preview, made opaque, at the frame's top-left.
 */
#include "ui/viewer/color_tone_dlg.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <cstring>

#include "core/imaging/frame_surface.h"
#include "core/viewer/tone_settings.h"
#include "ui/common/control_id.h"
#include "ui/res/dialog_units.h"
#include "ui/res/resource_ids.h"

namespace {

// Format_RGB32 pixels need 0xFF in the top byte, so this is ORed into every painted pixel.
constexpr uint32_t kOpaque = 0xFF000000u;

void CopyPixels(const CFrameSurface& from, CFrameSurface& to) {
  // Copies width x height pixels from the start of each buffer; the two surfaces here are built
  // with the same thumbnail size.
  std::memcpy(to.Pixels(), from.Pixels(),
              size_t(from.Width()) * size_t(from.Height()) * sizeof(uint32_t));
}

}  // namespace

CColorToneDlg::CColorToneDlg(QWidget* parent)
    : QDialog(parent),
      m_thumbnail(std::make_unique<CFrameSurface>(kToneThumbnailWidth, kToneThumbnailHeight)),
      m_preview(std::make_unique<CFrameSurface>(kToneThumbnailWidth, kToneThumbnailHeight)) {
  SetControlId(this, IDD_COLOR_TONE);
  setWindowTitle(tr("色調設定"));
  setFont(DialogFont());
  const DialogUnits du(font());
  setFixedSize(du.X(361), du.Y(179));

  m_pPreviewFrame = new QWidget(this);
  SetControlId(m_pPreviewFrame, IDC_TONE_PREVIEW);
  m_pPreviewFrame->setGeometry(du.Rect(5, 7, 184, 164));
  // Only the frame's geometry is used, as the place where the preview is painted.
  m_pPreviewFrame->hide();  // only marks where the preview is painted

  auto label = [&](const char* text, QRect rect) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    l->setGeometry(rect);
  };
  auto slider = [&](int id, QRect rect, int index) {
    auto* s = new QSlider(Qt::Horizontal, this);
    SetControlId(s, id);
    s->setGeometry(rect);
    const ToneSlider& t = kToneSliders[index];
    s->setRange(t.minimum, t.maximum);
    s->setTickInterval(t.maximum - t.minimum);  // ticks at both ends only
    s->setTickPosition(QSlider::TicksBelow);
    // The filter lets the dialog see each slider's mouse releases, which trigger the preview
    // repaint.
    s->installEventFilter(this);
    connect(s, &QSlider::valueChanged, this, &CColorToneDlg::OnSliderChanged);
    return s;
  };
  label("Hue", du.Rect(195, 3, 35, 8));
  m_pHue = slider(IDC_TONE_HUE, du.Rect(195, 12, 152, 26), 0);
  // Hue alone gets ticks on both sides, overriding the TicksBelow the lambda set.
  m_pHue->setTickPosition(QSlider::TicksBothSides);
  label("Saturation", du.Rect(195, 40, 35, 8));
  m_pSaturation = slider(IDC_TONE_SATURATION, du.Rect(195, 50, 152, 26), 1);
  label("Brightness", du.Rect(195, 77, 35, 8));
  m_pBrightness = slider(IDC_TONE_BRIGHTNESS, du.Rect(195, 87, 153, 26), 2);
  label("Contrast", du.Rect(195, 114, 35, 8));
  m_pContrast = slider(IDC_TONE_CONTRAST, du.Rect(196, 123, 152, 26), 3);

  auto button = [&](int id, const char* text, QRect rect) {
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    SetControlId(b, id);
    b->setGeometry(rect);
    // Without auto-default, a focused button does not take over Enter; keyPressEvent decides what
    // Enter does.
    b->setAutoDefault(false);
    return b;
  };
  connect(button(IDC_TONE_RESET, "Reset", du.Rect(203, 153, 35, 14)), &QPushButton::clicked, this,
          &CColorToneDlg::OnReset);
  connect(button(IDC_TONE_ALL_UPDATE, "All update", du.Rect(244, 153, 35, 14)),
          &QPushButton::clicked, this, [this] { done(ID_ALL_UPDATE_RESULT); });
  QPushButton* ok = button(IDOK, "OK", du.Rect(282, 153, 35, 14));
  ok->setDefault(true);
  // Hidden but still the default and wired to accept, so Enter with no visible button focused
  // accepts.
  ok->hide();
  connect(ok, &QPushButton::clicked, this, &CColorToneDlg::accept);
  connect(button(IDCANCEL, "Close", du.Rect(319, 153, 35, 14)), &QPushButton::clicked, this,
          &CColorToneDlg::reject);

  // The texts beside the slider names, filled with the values when the dialog opens.
  const std::pair<int, int> texts[] = {{IDC_TONE_HUE_TEXT, 3},
                                       {IDC_TONE_SATURATION_TEXT, 40},
                                       {IDC_TONE_BRIGHTNESS_TEXT, 77},
                                       {IDC_TONE_CONTRAST_TEXT, 114}};
  for (int i = 0; i < 4; ++i) {
    // "000" shows only until ShowToneValues fills in the values.
    auto* t = new QLabel(QStringLiteral("000"), this);
    SetControlId(t, texts[i].first);
    t->setGeometry(du.Rect(232, texts[i].second, 15, 10));
    t->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_pValueTexts[i] = t;
  }
}

void CColorToneDlg::ShowToneValues() {
  // The order matches m_pValueTexts: hue, saturation, brightness, contrast.
  const int values[4] = {m_tone.hue, m_tone.saturation, m_tone.brightness, m_tone.contrast};
  for (int i = 0; i < 4; ++i) m_pValueTexts[i]->setText(QString::number(values[i]));
}

CColorToneDlg::~CColorToneDlg() = default;

QRect CColorToneDlg::PreviewRect() const {
  return m_pPreviewFrame->geometry();
}

void CColorToneDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The reset to initial positions happens only on the first show; later shows keep the sliders
  // and the tone.
  if (m_bOpened) return;
  m_bOpened = true;
  // The blockers keep these moves from running OnSliderChanged, so m_tone keeps its value while
  // the preview below starts as an untouched copy.
  const QSignalBlocker h(m_pHue), s(m_pSaturation), b(m_pBrightness), c(m_pContrast);
  m_pHue->setValue(kToneSliders[0].initial);
  m_pSaturation->setValue(kToneSliders[1].initial);
  m_pBrightness->setValue(kToneSliders[2].initial);
  m_pContrast->setValue(kToneSliders[3].initial);
  // Copied here rather than in the constructor because the caller fills the thumbnail after
  // construction.
  CopyPixels(*m_thumbnail, *m_preview);
  ShowToneValues();
}

void CColorToneDlg::RecomputePreview() {
  CopyPixels(*m_thumbnail, *m_preview);
  m_preview->ApplyTone(m_tone);
}

void CColorToneDlg::OnSliderChanged() {
  m_tone = ToneFromSliderPositions(m_pHue->value(), m_pSaturation->value(), m_pBrightness->value(),
                                   m_pContrast->value());
  RecomputePreview();  // painted when the slider lets the mouse go
  ShowToneValues();
}

void CColorToneDlg::InvalidatePreview() {
  // The preview's whole picture, also where it reaches past the marking
  // control with a small dialog font.
  const QRect frame = PreviewRect();
  // When the frame is smaller than the preview, say 276 x 213 against 320 x 240, the union from
  // the same top-left covers the whole 320 x 240.
  update(frame.united(QRect(frame.topLeft(), QSize(m_preview->Width(), m_preview->Height()))));
}

void CColorToneDlg::OnReset() {
  // The tone is reset directly rather than derived from the slider positions, and the blockers
  // below stop the slider moves from recomputing it.
  m_tone = ColorTone{};
  RecomputePreview();
  InvalidatePreview();
  const QSignalBlocker h(m_pHue), s(m_pSaturation), b(m_pBrightness), c(m_pContrast);
  m_pHue->setValue(kToneSliders[0].initial);
  m_pSaturation->setValue(kToneSliders[1].initial);
  m_pBrightness->setValue(kToneSliders[2].initial);
  m_pContrast->setValue(kToneSliders[3].initial);
  ShowToneValues();
}

bool CColorToneDlg::eventFilter(QObject* watched, QEvent* event) {
  // A slider has let the mouse go: the preview follows.
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    InvalidatePreview();
  }
  return QDialog::eventFilter(watched, event);
}

void CColorToneDlg::keyPressEvent(QKeyEvent* event) {
  // Enter goes to the hidden default "OK" unless a button has the focus.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      event->modifiers() == Qt::NoModifier) {
    if (auto* b = qobject_cast<QPushButton*>(focusWidget()); b && b->isVisible()) {
      b->click();
    } else {
      // With no visible button focused, Enter does what the hidden default OK would do.
      accept();
    }
    return;
  }
  // Other keys, Escape among them, get QDialog's handling.
  QDialog::keyPressEvent(event);
}

void CColorToneDlg::paintEvent(QPaintEvent*) {
  const int w = m_preview->Width(), h = m_preview->Height();
  QImage image(w, h, QImage::Format_RGB32);
  for (int i = 0; i < h; ++i) {
    // Rows are read top-down with RowFromTop so the image is not upside down.
    const uint32_t* src = m_preview->RowFromTop(i);
    auto* dst = reinterpret_cast<uint32_t*>(image.scanLine(i));
    for (int j = 0; j < w; ++j) dst[j] = src[j] | kOpaque;
  }
  QPainter painter(this);
  // Drawn from the frame's top-left at full size, even where it reaches past the frame.
  painter.drawImage(PreviewRect().topLeft(), image);
}
