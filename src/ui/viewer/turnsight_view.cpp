/*
 * Shows one frame of a turning object at a time from the document's frame store; the mouse, wheel,
 * keys and panel notices step through frames and tilts. ShowFrame reads a frame, either in place
 * from memory or into a kept copy. ShowAngle decides the frame's turn and either draws it on the
 * surface at once or marks the surface behind, to be drawn by BringSurfaceUp when something reads
 * it. UpdateStereo may compose a second picture that stands in for the surface. paintEvent renders
 * the picture at fit, actual size or zoom into a back buffer, adds the scale bar and measuring
 * line, and copies the result out; panel updates go out through the hub as VN_PANEL notices.
 */
#include "ui/viewer/turnsight_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/datafile/viewer_info.h"
#include "core/imaging/frame_store.h"
#include "core/imaging/frame_surface.h"
#include "core/imaging/length_units.h"
#include "core/viewer/color_update_job.h"
#include "core/viewer/tone_settings.h"
#include "core/viewer/view_paint.h"
#include "core/viewer/view_rules.h"
#include "core/viewer/viewer_notice.h"
#include "core/viewer/zoom_rules.h"
#include "ui/res/images.h"
#include "ui/res/resource_ids.h"
#include "ui/viewer/color_tone_dlg.h"
#include "ui/viewer/color_update_dlg.h"

namespace {

constexpr uint32_t kCrossColour = 0x008000;  // RGB(0, 128, 0)
// Margin colour around a zoomed or actual-size picture; fitted margins are black.
constexpr uint32_t kMarginGrey = kOpaque | 0x808080;
constexpr uint32_t kBlack = kOpaque;
// Bytes before a frame's pixel rows. The readers below take the width at offset 4, the height at 8
// and the bit count at 14 of this header.
constexpr int kHeaderBytes = 40;

// memcpy reads the value at any alignment, in the machine's byte order.
int32_t ReadInt32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Each cursor is loaded once, on the first call; any id other than the tilt or grab one gives the
// hand.
const QCursor& CachedCursor(int id) {
  static const QCursor tilt = ViewCursor(IDR_CURSOR_TILT);
  static const QCursor hand = ViewCursor(IDR_CURSOR_HAND);
  static const QCursor grab = ViewCursor(IDR_CURSOR_GRAB);
  return id == IDR_CURSOR_TILT ? tilt : id == IDR_CURSOR_GRAB ? grab : hand;
}

// 0 stands for no cursor of the view's own, which SetViewCursor turns into the window's arrow.
int CursorIdOf(DragCursor cursor) {
  switch (cursor) {
    case DragCursor::Tilt:
      return IDR_CURSOR_TILT;
    case DragCursor::Hand:
      return IDR_CURSOR_HAND;
    case DragCursor::Grab:
      return IDR_CURSOR_GRAB;
    default:
      return 0;
  }
}

// The buffer points into the image's pixels and is valid only while the image lives unchanged in
// size. The stride counts 32-bit pixels, so 3200 bytes per line gives 800.
ClientBuffer BufferOf(QImage& image) {
  ClientBuffer b;
  b.pixels = reinterpret_cast<uint32_t*>(image.bits());
  b.width = image.width();
  b.height = image.height();
  b.stride = static_cast<int>(image.bytesPerLine() / 4);
  return b;
}

}  // namespace

CTurnsightView::CTurnsightView(ViewerInfo* info, ViewerHub* hub, QWidget* parent)
    : QAbstractScrollArea(parent), m_pInfo(info), m_pHub(hub) {
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setMouseTracking(true);
  // Opaque and without background, because RenderInto writes every pixel of the back buffer, which
  // is then copied over the whole viewport.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAttribute(Qt::WA_NoSystemBackground);
}

CTurnsightView::~CTurnsightView() = default;

// Nothing is sent without a hub; wParam picks the hub message, and the other fields carry its
// values.
void CTurnsightView::Notify(int wParam, int tilt, int angle, int frame) {
  if (!m_pHub) return;
  ViewerNotice notice;
  notice.tilt = tilt;
  notice.angle = angle;
  notice.frame = frame;
  m_pHub->OnViewerNotify(wParam, notice);
}

void CTurnsightView::OnInitialUpdate() {
  ClearMeasure();
  m_pSurface.reset();
  m_bSurfaceBehind = false;
  // Zero sizes in the record become 1600 by 1200 before the surface size is derived from it.
  if (m_pInfo->width == 0) m_pInfo->width = 1600;
  if (m_pInfo->height == 0) m_pInfo->height = 1200;
  const SurfaceSize surface = DisplaySurfaceSize(*m_pInfo);
  m_pSurface = std::make_unique<CFrameSurface>(surface.width, surface.height);
  m_dZoom = 0;  // new data starts at fit or actual size
  // Before the window is first shown its layout has not settled: the size
  // is taken again once it is on screen.
  m_clientSize = isVisible() ? viewport()->size() : size();
  // MeasurePendingClient, scheduled by showEvent, takes the viewport size once the window appears.
  m_bMeasurePending = !isVisible();
  SetScrollSizes(m_bFit ? m_clientSize : QSize(surface.width, surface.height));
  m_nTilt = 0;
  m_bHasFrame = false;  // the previous data's frame is gone with it
  m_bStereoShown = false;
  // Runs before FirstPresentSlot reads the record's tilt mask.
  ScanTiltSlots(*m_pInfo, m_pHub);
  const int first = FirstPresentSlot(m_pInfo->tiltMask);
  if (first > 0) {
    // Without 0-degree frames the view starts on the first tilt it has, so
    // the picture is never turned in the plane and its button is checked.
    m_nTilt = first;
    Notify(VN_PANEL_CHECK_TILT, first);
    ShowFrame(m_pInfo->tiltSlots[first].current);
    Notify(VN_PANEL_FRAME, 0, 0, m_pInfo->tiltSlots[first].current);
  } else {
    // Otherwise frame 0 is shown; ShowFrame returns -1 without effect when the record has no
    // frames.
    ShowFrame(0);
  }
  viewport()->update();
  emit CommandStateChanged();
}

// Returns -1 for an index outside the record's frames and 0 otherwise. Without a document, frames
// or store it still returns 0, with m_bHasFrame left false and no angle shown.
int CTurnsightView::ShowFrame(int index) {
  const size_t count = m_pInfo->frames.size();
  if (count == 0 || index < 0 || static_cast<size_t>(index) >= count) return -1;
  m_bHasFrame = false;
  if (!m_pDocument || m_pDocument->FrameCount() == 0 || !m_pDocument->Store()) return 0;

  if (index != m_nFrameIndex) ClearMeasure();
  m_nFrameIndex = index;
  size_t shownBytes = 0;
  // A frame held in memory is read in place; otherwise it is read into m_pFrame.
  const uint8_t* frame = FrameInMemory(index, shownBytes);
  if (frame) {
    m_pFrame.clear();  // drawn in place; an older copy must not stand in for it
  } else {
    // The copy's buffer is kept from frame to frame; all frames have one size.
    const uint32_t frameSize = m_pDocument->FrameSize();
    // At least the header's size, so the width, height and bit count can be read even when a frame
    // is smaller.
    const size_t bytes = std::max<uint32_t>(frameSize, kHeaderBytes);
    if (m_pFrame.size() != bytes) m_pFrame.assign(bytes, 0);
    // A failed read leaves all zeros: width and height read as 0, ShownRows then returns null, and
    // the surface is only cleared.
    if (!m_pDocument->Store()->ReadFrame(static_cast<uint32_t>(index), frameSize, m_pFrame.data()))
      std::fill(m_pFrame.begin(), m_pFrame.end(), uint8_t{0});
    frame = m_pFrame.data();
  }
  m_bHasFrame = true;
  m_frameWidth = ReadInt32(frame + 4);
  m_frameHeight = ReadInt32(frame + 8);

  // ShownFrameAt gives the angle to show and whether the picture is turned in the plane for this
  // tilt.
  const ShownFrame shown = ShownFrameAt(*m_pInfo, m_nTilt, index);
  m_bRotate = shown.turnInPlane;
  ShowAngle(shown.angle);
  return 0;
}

const uint8_t* CTurnsightView::FrameInMemory(int index, size_t& bytes) const {
  FrameStore* store = m_pDocument ? m_pDocument->Store() : nullptr;
  // bytes is set only on success, so callers start it at 0.
  if (!store || !store->IsInMemory() || index < 0) return nullptr;
  const uint32_t frameSize = m_pDocument->FrameSize();
  if (frameSize < kHeaderBytes) return nullptr;
  const uint8_t* frame = store->FramePointer(static_cast<uint32_t>(index), frameSize);
  if (frame) bytes = frameSize;
  return frame;
}

const uint8_t* CTurnsightView::ShownRows(int& fw, int& fh) const {
  // Draw only what the frame really holds: a header whose size does not
  // match the stored bytes is cut to the rows present. The store may have
  // changed since the frame was shown: without the frame in memory or a copy
  // of it there is nothing to draw.
  size_t frameBytes = 0;
  const uint8_t* frame = FrameInMemory(m_nFrameIndex, frameBytes);
  if (!frame && m_pFrame.size() >= kHeaderBytes) {
    frame = m_pFrame.data();
    frameBytes = m_pFrame.size();
  }
  fw = m_frameWidth;
  fh = m_frameHeight;
  // Little-endian 16-bit bit count; only 24-bit frames are drawn.
  const uint16_t bitCount = frame ? static_cast<uint16_t>(frame[14] | (frame[15] << 8)) : 0;
  // Rows are padded to 4 bytes: fw = 101 gives 303 bytes, rounded up to 304. The 64-bit arithmetic
  // keeps a huge header width from overflowing.
  const uint64_t stride = fw > 0 ? ((3ull * uint64_t(fw) + 3) / 4) * 4 : 0;
  // Both sources hold at least the header, so this cannot go below zero.
  const uint64_t rowBytes = frame ? frameBytes - kHeaderBytes : 0;
  if (bitCount != 24 || fw <= 0 || fh <= 0 || stride == 0 || stride > rowBytes) return nullptr;
  // Example: a stride of 304 and 30,410 bytes of rows give 100 whole rows, so a header height of
  // 120 is cut to 100.
  fh = static_cast<int>(std::min<uint64_t>(uint64_t(fh), rowBytes / stride));
  return frame + kHeaderBytes;
}

void CTurnsightView::DrawSurface(const uint8_t* rows, int fw, int fh) const {
  // Without rows only the clear below runs, leaving an empty surface.
  if (rows && m_bRotate) {
    // A turned frame blackens what it does not cover as it draws.
    m_pSurface->DrawRotatedOnBlack(rows, fw, fh, m_angle, false, false);
    return;
  }
  // An upright frame that covers the whole surface overwrites every pixel,
  // so the black fill is needed only otherwise.
  const bool covers = rows && fw >= m_pSurface->Width() && fh >= m_pSurface->Height();
  if (!covers) m_pSurface->Clear();
  if (rows) m_pSurface->LoadFrame(rows, fw, fh);
}

void CTurnsightView::BringSurfaceUp() const {
  if (!m_bSurfaceBehind || !m_pSurface) return;
  m_bSurfaceBehind = false;
  int fw = 0, fh = 0;
  const uint8_t* rows = ShownRows(fw, fh);
  DrawSurface(rows, fw, fh);
}

void CTurnsightView::ShowAngle(double theta) {
  if (theta != m_angle) ClearMeasure();  // the line was drawn on another picture
  m_angle = theta;
  // The panel's dial follows the angle on every call, even when no frame is shown.
  Notify(VN_PANEL_ANGLE, 0, PanelAngleOf(theta));
  // Runs before the decision below, which reads m_bStereoShown.
  UpdateStereo();
  if (!m_bHasFrame || !m_pSurface) return;

  int fw = 0, fh = 0;
  const uint8_t* rows = ShownRows(fw, fh);
  // Fitted and unzoomed the paint takes the picture straight from the frame,
  // and a stereo picture stands in for it; the surface is drawn when
  // something else reads it.
  m_bSurfaceBehind = rows && ((m_bFit && !IsZoomed()) || m_bStereoShown);
  if (!m_bSurfaceBehind) DrawSurface(rows, fw, fh);
  // paintEvent emits FramePainted once for this change.
  m_bDirty = true;
  viewport()->update();
}

void CTurnsightView::SetStereo(bool on, StereoMode mode, double parallax) {
  m_bStereo = on;
  m_stereoMode = mode;
  m_dParallax = parallax;
  // The same angle again, to rebuild or drop the stereo picture and decide again whether the
  // surface stays behind.
  ShowAngle(m_angle);
  // The stereo picture's size can differ from the surface's.
  UpdateScrollBars();
  viewport()->update();
}

// Unlike ShownRows, this rejects a frame whose rows do not all fit. It reads into the caller's
// vector, so the left and right frames stay valid together.
const uint8_t* CTurnsightView::FrameRows(int index, std::vector<uint8_t>& copy, int& fw,
                                         int& fh) const {
  FrameStore* store = m_pDocument ? m_pDocument->Store() : nullptr;
  const uint32_t frameSize = m_pDocument ? m_pDocument->FrameSize() : 0;
  if (!store || frameSize < kHeaderBytes || index < 0) return nullptr;
  size_t bytes = 0;
  const uint8_t* frame = FrameInMemory(index, bytes);
  if (!frame) {
    copy.resize(frameSize);
    if (!store->ReadFrame(uint32_t(index), frameSize, copy.data())) return nullptr;
    frame = copy.data();
  }
  fw = ReadInt32(frame + 4);
  fh = ReadInt32(frame + 8);
  const uint16_t bitCount = static_cast<uint16_t>(frame[14] | (frame[15] << 8));
  if (bitCount != 24 || fw <= 0 || fh <= 0) return nullptr;
  // frameSize is at least the header here, so the subtraction cannot wrap.
  if (Stride24(uint64_t(fw)) * uint64_t(fh) > frameSize - kHeaderBytes) return nullptr;
  return frame + kHeaderBytes;
}

void CTurnsightView::UpdateStereo() {
  const StereoPairStatus statusBefore = m_stereoStatus;
  const bool shownBefore = m_bStereoShown;
  m_bStereoShown = false;
  // Status and flag are rebuilt from scratch on each call; with stereo off or no frame they stay
  // NoSlot and false.
  m_stereoStatus = StereoPairStatus::NoSlot;
  if (m_bStereo && m_bHasFrame) {
    const StereoPair pair = StereoPairAt(*m_pInfo, m_nTilt, m_nFrameIndex, m_dParallax);
    m_stereoStatus = pair.status;
    int lw = 0, lh = 0, rw = 0, rh = 0;
    const uint8_t* left =
        pair.status == StereoPairStatus::Ok ? FrameRows(pair.left, m_stereoLeft, lw, lh) : nullptr;
    // The right frame is read only after the left one succeeded; pictures of different sizes show
    // no stereo.
    const uint8_t* right = left ? FrameRows(pair.right, m_stereoRight, rw, rh) : nullptr;
    if (right && lw == rw && lh == rh) {
      int pw = 0, ph = 0;
      StereoPictureSize(m_stereoMode, lw, lh, pw, ph);
      m_stereoRows.resize(size_t(Stride24(uint64_t(pw))) * size_t(ph));
      ComposeStereoRows(m_stereoMode, left, right, lw, lh, m_stereoRows.data());
      // The stereo surface is kept while its size stays the same.
      if (!m_pStereo || m_pStereo->Width() != pw || m_pStereo->Height() != ph)
        m_pStereo = std::make_unique<CFrameSurface>(pw, ph);
      m_pStereo->LoadFrame(m_stereoRows.data(), pw, ph);
      m_bStereoShown = true;
    }
  }
  // Scroll bars and command state are refreshed only on a change.
  if (m_bStereoShown != shownBefore) UpdateScrollBars();
  if (m_stereoStatus != statusBefore) emit CommandStateChanged();
}

// The picture that paint and coordinate mapping use: the stereo one while it is shown.
const CFrameSurface* CTurnsightView::Picture() const {
  return m_bStereoShown ? m_pStereo.get() : m_pSurface.get();
}

void CTurnsightView::Step(int steps) {
  if (m_nTilt < 0 || m_nTilt >= kTiltSlotCount || steps == 0) return;
  const int direction = steps > 0 ? 1 : -1;
  // Example: steps = -3 gives direction -1 and loop values 0, -1 and -2, so three single steps
  // back; the frame is shown and the panel told only once, at the end.
  for (int i = 0; i != steps; i += direction) StepSlots(*m_pInfo, m_nTilt, direction);
  const int current = m_pInfo->tiltSlots[m_nTilt].current;
  ShowFrame(current);
  Notify(VN_PANEL_FRAME, 0, 0, current);
}

void CTurnsightView::StepForward() {
  Step(+1);
}
void CTurnsightView::OnViewNotice(const ViewerNotice& notice) {
  switch (notice.type) {
    case VT_STEP_BACK:
      StepBack();
      break;
    case VT_STEP_FORWARD:
      StepForward();
      break;
    case VT_SELECT_TILT:
      SelectTilt(notice.tilt);
      break;
    case VT_GO_TO:
      // Tilt 0 goes by angle (whole degrees); other tilts by frame index.
      if (notice.tilt != 0)
        ShowFrame(notice.frame);
      else
        ShowAngle(static_cast<double>(notice.angle));
      break;
    default:
      break;
  }
}

void CTurnsightView::StepBack() {
  Step(-1);
}

// Does not check the panel's button; callers other than the panel send VN_PANEL_CHECK_TILT first.
void CTurnsightView::SelectTilt(int slot) {
  if (slot < 0 || slot >= kTiltSlotCount) return;
  m_nTilt = slot;
  const int current = m_pInfo->tiltSlots[slot].current;
  ShowFrame(current);
  // The panel's slider follows the frame now shown.
  Notify(VN_PANEL_FRAME, 0, 0, current);
}

void CTurnsightView::WalkTilt(bool down) {
  const int k =
      down ? NextTiltDown(m_pInfo->tiltMask, m_nTilt) : NextTiltUp(m_pInfo->tiltMask, m_nTilt);
  // Negative when there is no further present tilt that way.
  if (k < 0) return;
  Notify(VN_PANEL_CHECK_TILT, k);
  SelectTilt(k);
}

void CTurnsightView::OnViewFit() {
  // From a zoom the command goes to fit.
  m_bFit = IsZoomed() ? true : !m_bFit;
  m_dZoom = 0;
  // At actual size the scroll extent is a fixed 1600 by 1200.
  SetScrollSizes(m_bFit ? m_clientSize : QSize(1600, 1200));
  // Decides again whether the surface may stay behind, which depends on fit and zoom.
  ShowAngle(m_angle);
  emit CommandStateChanged();
}

void CTurnsightView::OnViewCrosshair() {
  m_bCrosshair = !m_bCrosshair;
  ShowAngle(m_angle);
  viewport()->update();
  emit CommandStateChanged();
}

void CTurnsightView::OnColorTone() {
  CColorToneDlg toneDlg(nullptr);
  if (m_pSurface) {
    // The surface may be behind the shown frame, so it is brought up before the thumbnail is taken
    // from it.
    BringSurfaceUp();
    toneDlg.Thumbnail()->StretchFrom(*m_pSurface, m_pSurface->Width(), m_pSurface->Height(), 0, 0,
                                     kToneThumbnailWidth, kToneThumbnailHeight);
  }
  // Only the dialog's all-update result goes on to change the frames.
  if (toneDlg.exec() != ID_ALL_UPDATE_RESULT) return;

  FrameStore* store = m_pDocument ? m_pDocument->Store() : nullptr;
  ColorUpdateJob job(store, m_pDocument ? m_pDocument->FrameSize() : 0,
                     m_pDocument ? m_pDocument->FrameCount() : 0, *m_pInfo, toneDlg.Tone());
  CColorUpdateDlg updateDlg(job, window());
  const bool finished = updateDlg.exec() == QDialog::Accepted && job.IsFinished();
  // Frames already changed are reported even when the update was cancelled part way.
  if (store && job.Done() > 0 && m_pDocument->FrameCount() > 0) m_pDocument->NoteFramesChanged();
  if (!finished) return;
  // The changed frame is read again and drawn at the angle shown before.
  const double angle = m_angle;
  if (m_nTilt >= 0 && m_nTilt < kTiltSlotCount) ShowFrame(m_pInfo->tiltSlots[m_nTilt].current);
  ShowAngle(angle);
}

QString CTurnsightView::StoreIndicator() const {
  if (!m_pDocument || !m_pDocument->Store()) return {};
  if (m_pDocument->FrameCount() == 0) return QStringLiteral("  ---  ");  // no frames anywhere
  return m_pDocument->Store()->IsInMemory() ? QStringLiteral("MEM") : QStringLiteral("HDD");
}

void CTurnsightView::SetScrollSizes(QSize total) {
  m_totalSize = total;
  UpdateScrollBars();
}

void CTurnsightView::UpdateScrollBars() {
  QScrollBar* h = horizontalScrollBar();
  QScrollBar* v = verticalScrollBar();
  const CFrameSurface* picture = Picture();
  // Zoomed: the ranges come from the zoomed layout, and a line step is a twentieth of the
  // viewport.
  if (IsZoomed() && picture) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    const QSize vp = viewport()->size();
    const ZoomLayout l =
        LayoutAtZoom(picture->Width(), picture->Height(), m_dZoom, vp.width(), vp.height());
    h->setRange(0, l.rangeX);
    h->setPageStep(std::max(1, vp.width()));
    h->setSingleStep(std::max(1, vp.width() / 20));
    v->setRange(0, l.rangeY);
    v->setPageStep(std::max(1, vp.height()));
    v->setSingleStep(std::max(1, vp.height() / 20));
    return;
  }
  // Fit mode shows the whole picture: nothing to scroll, no scroll bars.
  const Qt::ScrollBarPolicy policy = m_bFit ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
  setHorizontalScrollBarPolicy(policy);
  setVerticalScrollBarPolicy(policy);
  // At actual size a side-by-side pair may be wider than the data's size.
  QSize total = m_totalSize;
  if (m_bStereoShown && !m_bFit)
    total = total.expandedTo(QSize(picture->Width(), picture->Height()));
  // Fitted, vp equals total, so both ranges are 0. Example at actual size: a total of 1600 by 1200
  // in a 1000 by 800 viewport gives ranges 600 and 400, page steps 1000 and 800, and line steps 16
  // and 12.
  const QSize vp = m_bFit ? total : viewport()->size();
  h->setRange(0, std::max(0, total.width() - vp.width()));
  h->setPageStep(std::max(1, vp.width()));
  h->setSingleStep(std::max(1, total.width() / 100));
  v->setRange(0, std::max(0, total.height() - vp.height()));
  v->setPageStep(std::max(1, vp.height()));
  v->setSingleStep(std::max(1, total.height() / 100));
}

QRect CTurnsightView::ReferenceRect() const {
  // At a zoom the strokes go around the middle of the window.
  if (IsZoomed()) return QRect(QPoint(0, 0), viewport()->size());
  // Fitted: the whole view area, mapped into viewport coordinates.
  if (m_bFit) return QRect(viewport()->mapFrom(this, QPoint(0, 0)), size());
  const CFrameSurface* picture = Picture();
  if (!picture) return QRect(0, 0, 0, 0);
  return QRect(0, 0, picture->ShownWidth(), picture->ShownHeight());
}

QRect CTurnsightView::PictureRect() const {
  const CFrameSurface* picture = Picture();
  if (!picture) return {};
  const int sw = picture->Width(), sh = picture->Height();
  const int hs = horizontalScrollBar()->value(), vs = verticalScrollBar()->value();
  if (IsZoomed()) {
    const QSize vp = viewport()->size();
    const ZoomLayout l = LayoutAtZoom(sw, sh, m_dZoom, vp.width(), vp.height());
    return QRect(l.left - hs, l.top - vs, l.width, l.height);
  }
  // Actual size: the picture at its own size, moved by the scroll values.
  if (!m_bFit) return QRect(-hs, -vs, sw, sh);
  const QRect r = ReferenceRect();
  const double s = FitScale(sw, sh, r.width(), r.height());
  // A zero or NaN scale gives no rectangle.
  if (!(s > 0)) return {};
  // s is picture pixels per screen pixel. With s = 2, a 1600 by 1200 picture becomes 800 by 600
  // and, in an 800 by 700 area, sits at x 0, y 50.
  const int dw = static_cast<int>(sw / s), dh = static_cast<int>(sh / s);
  return QRect((r.width() - dw) / 2 - hs, (r.height() - dh) / 2 - vs, dw, dh);
}

void CTurnsightView::ZoomBy(int steps, QPoint anchor) {
  if (!m_pSurface || steps == 0) return;
  const QRect picture = PictureRect();
  if (picture.isEmpty()) return;
  const int sw = Picture()->Width(), sh = Picture()->Height();
  // The current scale in screen pixels per picture pixel: the zoom, or 800 / 1600 = 0.5 when a
  // 1600-wide picture is fitted to 800.
  const double from = IsZoomed() ? m_dZoom : double(picture.width()) / sw;
  const double to = StepZoom(from, steps);
  // The picture point under the anchor, in picture pixels.
  const double ix = (anchor.x() - picture.left()) * double(sw) / picture.width();
  const double iy = (anchor.y() - picture.top()) * double(sh) / picture.height();
  m_dZoom = to;
  // The new ranges come first, so setValue below is not clamped to the old ones.
  UpdateScrollBars();
  const QSize vp = viewport()->size();
  const ZoomLayout l = LayoutAtZoom(sw, sh, m_dZoom, vp.width(), vp.height());
  const ScrollPosition pos = ScrollToShow(l, m_dZoom, ix, iy, anchor.x(), anchor.y());
  horizontalScrollBar()->setValue(pos.x);
  verticalScrollBar()->setValue(pos.y);
  viewport()->update();
  emit CommandStateChanged();
}

void CTurnsightView::ZoomAtMiddle(int steps) {
  ZoomBy(steps, QPoint(viewport()->width() / 2, viewport()->height() / 2));
}

void CTurnsightView::ResetZoom() {
  // When not zoomed, nothing changes and no signal is sent.
  if (!IsZoomed()) return;
  m_dZoom = 0;
  UpdateScrollBars();
  viewport()->update();
  emit CommandStateChanged();
}

// Renders the view as the viewport would show it, into a new image of the given size.
QImage CTurnsightView::RenderClient(QSize client) const {
  QImage image(client, QImage::Format_RGB32);
  RenderInto(image);
  PaintOverlays(image);
  return image;
}

void CTurnsightView::RenderInto(QImage& image) const {
  if (image.isNull()) return;
  const ClientBuffer buffer = BufferOf(image);
  const int hs = horizontalScrollBar()->value(), vs = verticalScrollBar()->value();
  // No surface yet: the whole buffer is black.
  if (!m_pSurface) {
    FillRect(buffer, 0, 0, buffer.width, buffer.height, kBlack);
    return;
  }
  // A stereo picture is painted in place of the surface, as the surface is.
  const CFrameSurface* picture = m_bStereoShown ? m_pStereo.get() : m_pSurface.get();
  const int sw = picture->Width(), sh = picture->Height();
  // Straight: the fitted frame is stretched directly from its rows, so the surface may stay
  // behind.
  const bool straight = !m_bStereoShown && m_bSurfaceBehind && m_bFit && !IsZoomed();
  // Every other paint of the surface needs it current.
  if (!straight && !m_bStereoShown) BringSurfaceUp();
  if (IsZoomed()) {
    // The whole surface at the zoom; grey around it, the cross in the middle.
    const QRect p = PictureRect();
    StretchSurface(picture->Pixels(), sw, sh, buffer, p.x(), p.y(), p.width(), p.height());
    FillOutside(buffer, p.x(), p.y(), p.width(), p.height(), kMarginGrey);
    if (m_bCrosshair) XorCross(buffer, buffer.width / 2, buffer.height / 2, kCrossColour);
  } else if (m_bFit) {
    // The whole surface is fitted to R; the margins are black.
    const QRect r = ReferenceRect();
    const QRect p = PictureRect();
    // If the direct stretch fails, the surface is brought up and stretched instead.
    if (!p.isEmpty() && !(straight && StretchShownFrame(buffer, p))) {
      if (!m_bStereoShown) BringSurfaceUp();
      StretchSurface(picture->Pixels(), sw, sh, buffer, p.x(), p.y(), p.width(), p.height());
    }
    FillOutside(buffer, p.x(), p.y(), p.width(), p.height(), kBlack);
    if (m_bCrosshair)
      XorCross(buffer, r.left() + r.width() / 2 - hs, r.top() + r.height() / 2 - vs, kCrossColour);
  } else {
    const int shownW = picture->ShownWidth(), shownH = picture->ShownHeight();
    CopySurface(picture->Pixels(), sw, sh, shownW, shownH, buffer, -hs, -vs);
    // Margins are filled only outside the part of the surface that is shown.
    FillOutside(buffer, -hs, -vs, std::min(shownW, sw), std::min(shownH, sh), kMarginGrey);
    if (m_bCrosshair) XorCross(buffer, shownW / 2 - hs, shownH / 2 - vs, kCrossColour);
  }
}

bool CTurnsightView::StretchShownFrame(const ClientBuffer& buffer, const QRect& p) const {
  int fw = 0, fh = 0;
  const uint8_t* rows = ShownRows(fw, fh);
  // False sends RenderInto back to stretching the surface.
  if (!rows) return false;
  const StretchTarget target{buffer.pixels, buffer.width, buffer.height, buffer.stride, p.x(),
                             p.y(),         p.width(),    p.height(),    kOpaque};
  const int sw = m_pSurface->Width(), sh = m_pSurface->Height();
  // Nearest-neighbour from the raw rows, turned by m_angle when the frame is turned in the plane.
  return m_bRotate ? StretchRotatedNearest(rows, fw, fh, m_angle, sw, sh, target)
                   : StretchUprightNearest(rows, fw, fh, sw, sh, target);
}

// The back buffer is kept between paints and reallocated only when the viewport size changes.
void CTurnsightView::paintEvent(QPaintEvent*) {
  // Drawn off screen first, then copied in one piece.
  if (m_back.size() != viewport()->size())
    m_back = QImage(viewport()->size(), QImage::Format_RGB32);
  RenderInto(m_back);
  PaintOverlays(m_back);
  QPainter painter(viewport());
  painter.drawImage(0, 0, m_back);
  const bool shownNew = m_bDirty;
  m_bDirty = false;
  // Emitted once per frame change, on the first paint after ShowAngle.
  if (shownNew) emit FramePainted();
}

void CTurnsightView::PrintTo(QPrinter* printer) {
  const QImage picture = RenderClient(viewport()->size());
  QPainter painter;
  // Nothing is printed when the printer cannot be opened.
  if (!painter.begin(printer)) return;
  // The picture as the window shows it, as large as the page allows.
  const QRect page = painter.viewport();
  // Example: a 1000 by 800 picture on a 5000 by 7000 page prints at 5000 by 4000, at the page's
  // top left.
  QSize size = picture.size().scaled(page.size(), Qt::KeepAspectRatio);
  painter.drawImage(QRect(page.topLeft(), size), picture);
  painter.end();
}

QPrinter& SharedPrinter() {
  // One printer for the session, so choices made in the print dialog carry over to the next print.
  static QPrinter printer(QPrinter::HighResolution);
  return printer;
}

void CTurnsightView::OnFilePrint() {
  QPrinter& printer = SharedPrinter();
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() == QDialog::Accepted) PrintTo(&printer);
}

void CTurnsightView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

void CTurnsightView::wheelEvent(QWheelEvent* event) {
  // Ctrl + wheel zooms around the pointer, a step per notch.
  if (event->modifiers() & Qt::ControlModifier) {
    // Deltas are summed and whole notches of 120 taken: 40 + 40 + 50 gives one step and keeps 10.
    // Division truncates toward zero, so -130 gives -1 and keeps -10.
    m_nWheelZoom += event->angleDelta().y();
    const int steps = m_nWheelZoom / 120;
    m_nWheelZoom -= steps * 120;
    ZoomBy(steps, event->position().toPoint());
    event->accept();
    return;
  }
  // When chosen, each notch steps the object as the arrow keys do.
  if (m_bWheelTurns) {
    event->accept();
    // Accepted even without frames, so the wheel does not scroll in this mode.
    if (m_pInfo->frames.empty()) return;
    // Down (a negative angle) turns forward, as the right arrow does.
    m_nWheelTurn += event->angleDelta().y();
    const int notches = m_nWheelTurn / 120;
    m_nWheelTurn -= notches * 120;
    if (notches != 0) Step(-notches);
    return;
  }
  // The wheel scrolls the actual-size or zoomed picture only.
  if (m_bFit && !IsZoomed()) {
    event->accept();
    return;
  }
  QAbstractScrollArea::wheelEvent(event);
}

void CTurnsightView::scrollContentsBy(int, int) {
  // The whole viewport is repainted, because RenderInto places everything by the scroll values.
  viewport()->update();
}

void CTurnsightView::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  // Deferred to the event loop so that the layout has settled when the size is read.
  if (m_bMeasurePending) QTimer::singleShot(0, this, &CTurnsightView::MeasurePendingClient);
}

void CTurnsightView::MeasurePendingClient() {
  if (!m_bMeasurePending || !isVisible()) return;
  m_bMeasurePending = false;
  m_clientSize = viewport()->size();
  if (m_bFit) SetScrollSizes(m_clientSize);
  viewport()->update();
}

void CTurnsightView::SetViewCursor(int id) {
  // Remembered so that panning and measuring can restore it.
  m_nCursorId = id;
  // No cursor of the view's own: the window's normal arrow.
  if (id == 0)
    viewport()->unsetCursor();
  else
    viewport()->setCursor(CachedCursor(id));
}

void CTurnsightView::mouseMoveEvent(QMouseEvent* event) {
  if (m_bPanning) {
    // The picture follows the pointer: moving right by 10 lowers the horizontal scroll value by
    // 10.
    const QPoint moved = event->position().toPoint() - m_panStart;
    horizontalScrollBar()->setValue(m_panScroll.x() - moved.x());
    verticalScrollBar()->setValue(m_panScroll.y() - moved.y());
    return;
  }
  if (m_bMeasuring) {
    // Only the end point moves, while the left button is held after a press in measuring mode.
    if (m_bMeasureDrag && (event->buttons() & Qt::LeftButton) && m_measure) {
      const QPointF end = ToPicture(event->position());
      m_measure->x1 = end.x();
      m_measure->y1 = end.y();
      viewport()->update();
      emit MeasureChanged();
    }
    event->accept();
    return;
  }
  const QRect r = ReferenceRect();
  DragInput in;
  in.x = event->position().toPoint().x();
  in.y = event->position().toPoint().y();
  in.width = r.width();
  in.height = r.height();
  in.lastX = m_lastPoint.x();
  in.lastY = m_lastPoint.y();
  in.leftDown = (event->buttons() & Qt::LeftButton) != 0;
  in.dirty = m_bDirty;
  in.selectedTilt = m_nTilt;
  in.tiltMask = m_pInfo->tiltMask;
  in.framesPerTurn = FramesPerTurn(*m_pInfo, m_nTilt);
  // The carry goes into each evaluation and comes back from it; TrackButton zeroes it at every
  // press and release.
  in.carry = m_dDragCarry;
  const DragResult result = EvaluateDrag(in);
  m_dDragCarry = result.carry;
  SetViewCursor(CursorIdOf(result.cursor));
  switch (result.action) {
    case DragAction::StepForward:
      Step(result.steps);
      break;
    case DragAction::StepBack:
      Step(-result.steps);
      break;
    case DragAction::SelectTilt:
      Notify(VN_PANEL_CHECK_TILT, result.tilt);
      SelectTilt(result.tilt);
      break;
    case DragAction::None:
      break;
  }
  // The last point moves only when the rules accepted this move.
  if (result.accepted) m_lastPoint = QPoint(in.x, in.y);
  QAbstractScrollArea::mouseMoveEvent(event);
}

void CTurnsightView::TrackButton(QMouseEvent* event, bool down) {
  if (event->button() != Qt::LeftButton) return;
  const QRect r = ReferenceRect();
  m_lastPoint = event->position().toPoint();
  m_dDragCarry = 0;  // each stroke starts afresh
  SetViewCursor(
      CursorIdOf(ButtonCursor(m_lastPoint.x(), m_lastPoint.y(), r.width(), r.height(), down)));
}

void CTurnsightView::mousePressEvent(QMouseEvent* event) {
  // The middle button pans a zoomed picture; the left one keeps turning.
  if (event->button() == Qt::MiddleButton && IsZoomed()) {
    m_bPanning = true;
    m_panStart = event->position().toPoint();
    m_panScroll = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    viewport()->setCursor(Qt::ClosedHandCursor);
    event->accept();
    return;
  }
  if (m_bMeasuring) {
    // A line is started only on a shown frame with a picture, as a zero-length line at the press
    // point.
    if (event->button() == Qt::LeftButton && HasFrame() && Picture()) {
      const QPointF at = ToPicture(event->position());
      m_measure = MeasureLine{at.x(), at.y(), at.x(), at.y()};
      m_bMeasureDrag = true;
      viewport()->update();
      emit MeasureChanged();
    }
    // While measuring, the left button never turns or tilts.
    event->accept();
    return;
  }
  TrackButton(event, true);
  QAbstractScrollArea::mousePressEvent(event);
}

void CTurnsightView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::MiddleButton && m_bPanning) {
    m_bPanning = false;
    SetViewCursor(m_nCursorId);
    // SetViewCursor restores the drag cursor; measuring then puts the cross back.
    if (m_bMeasuring) viewport()->setCursor(Qt::CrossCursor);
    event->accept();
    return;
  }
  if (m_bMeasuring) {
    if (event->button() == Qt::LeftButton && m_bMeasureDrag) {
      m_bMeasureDrag = false;
      // A click without a drag leaves no line.
      if (m_measure && LineLengthPixels(*m_measure) == 0) ClearMeasure();
    }
    event->accept();
    return;
  }
  TrackButton(event, false);
  QAbstractScrollArea::mouseReleaseEvent(event);
}

void CTurnsightView::keyPressEvent(QKeyEvent* event) {
  // Escape with no line falls through to the other keys.
  if (event->key() == Qt::Key_Escape && m_measure) {
    ClearMeasure();
    event->accept();
    return;
  }
  // Ctrl +, Ctrl - and Ctrl 0 zoom around the middle of the window.
  if (event->modifiers() & Qt::ControlModifier) {
    switch (event->key()) {
      case Qt::Key_Plus:
      // Key_Equal too: on many layouts + needs Shift on that key.
      case Qt::Key_Equal:
        ZoomAtMiddle(1);
        event->accept();
        return;
      case Qt::Key_Minus:
        ZoomAtMiddle(-1);
        event->accept();
        return;
      case Qt::Key_0:
        ResetZoom();
        event->accept();
        return;
      default:
        break;
    }
  }
  // Arrow keys turn and tilt as the mouse strokes do.
  if (m_pInfo->frames.empty()) {
    // Without frames the arrows go to the scroll area, which scrolls.
    QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  switch (event->key()) {
    case Qt::Key_Left:
      StepBack();
      break;
    case Qt::Key_Right:
      StepForward();
      break;
    case Qt::Key_Up:
      WalkTilt(false);
      break;
    case Qt::Key_Down:
      WalkTilt(true);
      break;
    default:
      QAbstractScrollArea::keyPressEvent(event);
      return;
  }
  event->accept();
}

void CTurnsightView::SetCalibration(const CalibrationTable& table) {
  m_calibration = table;
  viewport()->update();
  // The measured value depends on the calibration.
  if (m_measure) emit MeasureChanged();
}

std::optional<double> CTurnsightView::UmPerPixel() const {
  // Looked up anew on each call by the record's magnification.
  return m_calibration.Find(m_pInfo->magnification);
}

// Screen pixels per picture pixel: the zoom, 1 at actual size, or the inverse of the fit scale; 0
// without a picture.
double CTurnsightView::ScreenScale() const {
  const CFrameSurface* picture = Picture();
  if (!picture || picture->Width() <= 0 || picture->Height() <= 0) return 0;
  if (IsZoomed()) return m_dZoom;
  if (!m_bFit) return 1;
  const QRect r = ReferenceRect();
  const double s = FitScale(picture->Width(), picture->Height(), r.width(), r.height());
  return s > 0 ? 1 / s : 0;
}

void CTurnsightView::SetScaleBar(bool on, const ScaleBarOptions& options) {
  m_bScaleBar = on;
  m_scaleBar = options;
  viewport()->update();
}

QPointF CTurnsightView::ToPicture(QPointF client) const {
  const double scale = ScreenScale();
  // A zero scale gives the origin.
  if (!(scale > 0)) return {};
  const QRect p = PictureRect();
  return (client - QPointF(p.topLeft())) / scale;
}

QPointF CTurnsightView::ToClient(QPointF picture) const {
  return picture * ScreenScale() + QPointF(PictureRect().topLeft());
}

int CTurnsightView::ShownTilt() const {
  // 0 when the index lies outside the record's frames.
  if (m_nFrameIndex < 0 || size_t(m_nFrameIndex) >= m_pInfo->frames.size()) return 0;
  return m_pInfo->frames[size_t(m_nFrameIndex)].tilt;
}

void CTurnsightView::PaintOverlays(QImage& image) const {
  if (!m_pSurface || !m_bHasFrame) return;
  if (m_bScaleBar) {
    const std::optional<double> um = UmPerPixel();
    const double scale = ScreenScale();
    const double perScreen = um && scale > 0 ? UmPerScreenPixel(*um, scale) : 0;
    // Rendered again only when the area, the scale or the choice changed.
    if (image.size() != m_barArea || perScreen != m_barScale ||
        m_barOptions.corner != m_scaleBar.corner || m_barOptions.fixedUm != m_scaleBar.fixedUm) {
      m_barArea = image.size();
      m_barScale = perScreen;
      m_barOptions = m_scaleBar;
      m_bBarDrawn = false;
      // Without a calibration entry or a scale, perScreen is 0 and no bar is laid out, so none is
      // drawn.
      const std::optional<ScaleBarLayout> layout =
          perScreen > 0 ? LayoutScaleBar(image.width(), image.height(), perScreen, m_scaleBar)
                        : std::nullopt;
      if (layout) {
        const ScaleBarOverlay overlay = RenderScaleBar(*layout);
        const std::vector<uint32_t> argb = OverlayArgbPremultiplied(overlay);
        // A QImage over the vector's buffer does not own the pixels; copy() takes them before argb
        // is destroyed.
        m_barImage =
            QImage(reinterpret_cast<const uchar*>(argb.data()), overlay.rect.width,
                   overlay.rect.height, overlay.rect.width * 4, QImage::Format_ARGB32_Premultiplied)
                .copy();
        m_barAt = QPoint(overlay.rect.left, overlay.rect.top);
        m_bBarDrawn = true;
      }
    }
    if (m_bBarDrawn) {
      QPainter painter(&image);
      painter.drawImage(m_barAt, m_barImage);
    }
  }
  if (m_measure) {
    // A yellow line over a dark one, readable on light and dark pictures.
    const QPointF a = ToClient(QPointF(m_measure->x0, m_measure->y0));
    const QPointF b = ToClient(QPointF(m_measure->x1, m_measure->y1));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 0, 0, 160), 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(a, b);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(QColor(255, 230, 0), 1));
    painter.drawLine(a, b);
  }
}

void CTurnsightView::SetMeasuring(bool on) {
  m_bMeasuring = on;
  m_bMeasureDrag = false;
  // Leaving the mode drops the line and restores the drag cursor.
  if (on) {
    viewport()->setCursor(Qt::CrossCursor);
  } else {
    ClearMeasure();
    SetViewCursor(m_nCursorId);
  }
}

void CTurnsightView::ClearMeasure() {
  // With no line there is no repaint and no signal.
  if (!m_measure) return;
  m_measure.reset();
  m_bMeasureDrag = false;
  viewport()->update();
  emit MeasureChanged();
}

QString CTurnsightView::MeasureValue() const {
  if (!m_measure) return {};
  // Empty without a line; the value uses the calibration when it has one for the magnification.
  return QString::fromStdString(MeasureText(*m_measure, UmPerPixel()));
}

QString CTurnsightView::MeasureStatus() const {
  if (!m_measure) return {};
  return QString::fromStdString(MeasureStatusText(*m_measure, UmPerPixel(), ShownTilt()));
}
