/*
 * Draws a push button entirely from per-state pictures: normal, hover, and a pressed picture drawn
 * one pixel down and to the right. SetBitmaps turns each picture into two images: the picture with
 * its transparent pixels blackened, and a black-and-white mask. DrawState ANDs the mask into an
 * off-screen surface filled with the button colour, then ORs the picture on top. Hover is tracked
 * through enter, move and leave events. A disabled button falls back to the style's plain bevel.
 */
#include "ui/viewer/hover_button.h"

#include <QEnterEvent>
#include <QPainter>
#include <QStyleOptionButton>

#include "ui/res/panel_bitmaps.h"

CHoverButton::CHoverButton(QWidget* parent) : QAbstractButton(parent) {
  // Pointer moves arrive without a button held, for the hover picture.
  setMouseTracking(true);
  // Opaque, because every branch of paintEvent covers the whole rectangle, so Qt need not clear it
  // first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  // A press that turns into a double click still releases into a click, so
  // two quick clicks step twice.
}

CHoverButton::~CHoverButton() = default;

void CHoverButton::ReleaseAll() {
  // Every state goes back to a null image and zero size, so HasBitmaps turns false.
  for (StateImage& s : m_images) s = StateImage{};
}

bool CHoverButton::LoadBitmaps(int normal, int hover, int pressed) {
  const QImage n = LoadBitmapResource(normal);
  const QImage h = hover ? LoadBitmapResource(hover) : QImage();
  const QImage p = pressed ? LoadBitmapResource(pressed) : QImage();
  // The pressed picture fills both pressed states; paintEvent draws state 3 while the button is
  // down.
  return SetBitmaps(n, h, p, p);
}

bool CHoverButton::BuildMask(StateImage& state) {
  QImage& img = state.image;
  if (img.isNull() || img.width() <= 0 || img.height() <= 0) return false;
  // Converted to RGB32 so each scan line can be read as 32-bit QRgb values; only the low 24 bits
  // are compared, so alpha never decides transparency.
  img = img.convertToFormat(QImage::Format_RGB32);
  state.mask = QImage(img.size(), QImage::Format_RGB32);
  if (state.mask.isNull()) return false;
  const QRgb t = state.transparent & 0xFFFFFF;
  for (int y = 0; y < img.height(); ++y) {
    auto* px = reinterpret_cast<QRgb*>(img.scanLine(y));
    auto* mk = reinterpret_cast<QRgb*>(state.mask.scanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      // Example: a transparent pixel gets a white mask and a black picture pixel, so AND keeps the
      // surface and OR adds nothing. Any other colour c gets a black mask, so AND clears the
      // surface and OR writes c.
      if ((px[x] & 0xFFFFFF) == t) {
        mk[x] = 0xFFFFFFFF;
        px[x] = 0xFF000000;
      } else {
        mk[x] = 0xFF000000;
      }
    }
  }
  return true;
}

bool CHoverButton::SetBitmaps(const QImage& normal, const QImage& hover, const QImage& pressed,
                              const QImage& pressedDrawn) {
  ReleaseAll();
  if (normal.isNull()) {
    update();
    return true;
  }
  const QImage* given[4] = {&normal, &hover, &pressed, &pressedDrawn};
  for (int k = 0; k < 4; ++k) {
    if (given[k]->isNull()) continue;
    StateImage& s = m_images[k];
    s.image = *given[k];
    s.transparent = kTransparentColour;
    s.width = s.image.width();
    s.height = s.image.height();
    if (!BuildMask(s)) {
      ReleaseAll();
      update();
      return false;
    }
  }
  update();
  return true;
}

QSize CHoverButton::sizeHint() const {
  if (HasBitmaps()) return QSize(m_images[0].width, m_images[0].height);
  return QSize(30, 19);
}

void CHoverButton::DrawState(QImage& surface, int k) const {
  const StateImage& s = m_images[k];
  if (s.image.isNull()) return;
  // State 3 is drawn at (1, 1), so the pressed button appears to sink.
  const QPoint at = k == 3 ? QPoint(1, 1) : QPoint(0, 0);
  QPainter p(&surface);
  p.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
  p.drawImage(at, s.mask);
  p.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
  p.drawImage(at, s.image);
}

void CHoverButton::paintEvent(QPaintEvent*) {
  const QRect item = rect();
  QPainter painter(this);
  if (isDown()) {
    // Off-screen first, so the picture lands in one copy.
    QImage surface(item.size(), QImage::Format_RGB32);
    surface.fill(palette().color(QPalette::Button));
    DrawState(surface, 3);
    painter.drawImage(0, 0, surface);
  } else if (!isEnabled()) {
    // The standard inactive push button: no picture, no focus rectangle.
    QStyleOptionButton opt;
    opt.initFrom(this);
    opt.rect = item;
    opt.state &= ~(QStyle::State_Enabled | QStyle::State_HasFocus | QStyle::State_MouseOver);
    painter.fillRect(item, palette().color(QPalette::Button));
    style()->drawControl(QStyle::CE_PushButtonBevel, &opt, &painter, this);
    return;
  } else {
    QImage surface(item.size(), QImage::Format_RGB32);
    surface.fill(palette().color(QPalette::Button));
    DrawState(surface, m_bHovering ? 1 : 0);
    painter.drawImage(0, 0, surface);
  }
  // Drawn only with m_bDrawFocus set; the disabled branch has already returned before this.
  if (hasFocus() && m_bDrawFocus) {
    QPen pen(palette().color(QPalette::WindowText), 1, Qt::DotLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(item.adjusted(0, 0, -1, -1));
  }
}

// m_bTracking makes the hover repaint happen once per entry; mouseMoveEvent does the same, so a
// move that arrives first also starts the hover.
void CHoverButton::enterEvent(QEnterEvent* event) {
  if (!m_bTracking) {
    m_bHovering = true;
    update();
  }
  m_bTracking = true;
  QAbstractButton::enterEvent(event);
}

void CHoverButton::mouseMoveEvent(QMouseEvent* event) {
  if (!m_bTracking) {
    m_bHovering = true;
    update();
  }
  m_bTracking = true;
  QAbstractButton::mouseMoveEvent(event);
}

void CHoverButton::leaveEvent(QEvent* event) {
  m_bTracking = false;
  m_bHovering = false;
  update();
  QAbstractButton::leaveEvent(event);
}
