// The rotation view: shows one frame of the loaded data, turns the object
// under the mouse, and walks the tilts. The rules that need no window live in
// core (viewer/view_rules.h); this class binds them to a scroll area.
#pragma once
#include <QAbstractScrollArea>
#include <QImage>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>
#include "core/datafile/calibration.h"
#include "core/imaging/scale_bar.h"
#include "core/imaging/stereo_picture.h"
#include "core/viewer/measure_rules.h"
#include "core/viewer/stereo_pair.h"
#include "core/viewer/view_paint.h"
#include "core/viewer/viewer_notice.h"

class CFrameSurface;
class FrameStore;
class QPrinter;
class ViewerHub;
struct ViewerInfo;

// The printer of the print and print-setup commands: its settings carry
// from one command to the next.
QPrinter& SharedPrinter();

// What the view reads from the document: the frame store and the size and
// number of the stored frames; and what it tells it: that the stored frames
// were rewritten (a colour tone baked in), which may leave it modified.
class ViewDocument {
 public:
  virtual ~ViewDocument() = default;
  virtual FrameStore* Store() = 0;
  virtual uint32_t FrameSize() const = 0;
  virtual uint32_t FrameCount() const = 0;
  virtual void NoteFramesChanged() {}
  virtual bool IsModified() const { return false; }
};

class CTurnsightView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  CTurnsightView(ViewerInfo* info, ViewerHub* hub, QWidget* parent = nullptr);
  ~CTurnsightView() override;

  void SetDocument(ViewDocument* doc) { m_pDocument = doc; }
  ViewDocument* Document() const { return m_pDocument; }

  // A document has been opened or created.
  void OnInitialUpdate();

  // Operations of the hub.
  int ShowFrame(int index);
  void ShowAngle(double theta);
  void StepForward();
  void StepBack();
  void SelectTilt(int slot);
  // Performs the operation a VN_VIEW notice names.
  void OnViewNotice(const ViewerNotice& notice);

  // Commands.
  void OnViewFit();
  void OnViewCrosshair();
  void OnFilePrint();
  // Colour tone: the tone dialog on a thumbnail of the display surface; after
  // "All update" the tone is baked into every stored frame (the document is
  // told once any frame was rewritten, also by a cancelled update) and, when
  // that ran to its end, the current frame is shown again at the current
  // angle.
  void OnColorTone();
  // Draws the picture as the view shows it onto a printer page.
  void PrintTo(QPrinter* printer);

  // Zoom beyond fit and actual size (Ctrl + wheel, Ctrl +/-/0): steps in or
  // out keeping the picture point under anchor (viewport coordinates) in
  // place; ResetZoom goes back to fit or actual size, whichever was on.
  void ZoomBy(int steps, QPoint anchor);
  // ZoomBy around the middle of the window (Ctrl +/-, the zoom commands).
  void ZoomAtMiddle(int steps);
  void ResetZoom();
  bool IsZoomed() const { return m_dZoom > 0; }
  // Screen pixels per picture pixel while zoomed, 0 otherwise.
  double Zoom() const { return m_dZoom; }

  // Off (the default), the plain wheel scrolls as in any scroll view; on, a
  // notch turns the object a step (down: forward). Ctrl + wheel zooms either way.
  void SetWheelTurns(bool on) { m_bWheelTurns = on; }
  bool WheelTurns() const { return m_bWheelTurns; }

  bool IsFit() const { return m_bFit; }
  bool IsCrosshair() const { return m_bCrosshair; }
  bool IsDirty() const { return m_bDirty; }
  // A current frame is held (none before a data file has been opened).
  bool HasFrame() const { return m_bHasFrame; }
  int SelectedTilt() const { return m_nTilt; }
  double DisplayAngle() const { return m_angle; }
  // "MEM" or "HDD" for the frame store of the document, "  ---  " while it
  // holds no frames; empty without a document.
  QString StoreIndicator() const;
  // The display surface (the picture exactly as last rendered), drawn first
  // when the paint has been taking the turned frame straight from the frame.
  CFrameSurface* Surface() const {
    BringSurfaceUp();
    return m_pSurface.get();
  }
  // Stereo: with on, the view shows the shown frame and the other eye's frame
  // (core/viewer/stereo_pair.h) composed by mode instead of the frame alone,
  // wherever a pair exists; parallax in degrees of stage turn.
  void SetStereo(bool on, StereoMode mode, double parallax);
  bool IsStereo() const { return m_bStereo; }
  StereoMode StereoModeSet() const { return m_stereoMode; }
  double StereoParallax() const { return m_dParallax; }
  // What the pair of the shown frame came to while stereo is on (Ok while a
  // stereo picture is shown; NoSlot while stereo is off).
  StereoPairStatus StereoStatus() const { return m_stereoStatus; }
  // The composed stereo picture as shown, at its own size; null while the
  // plain picture is shown.
  const CFrameSurface* StereoPicture() const { return m_bStereoShown ? m_pStereo.get() : nullptr; }

  // The calibration table; the data shown takes its entry by magnification.
  void SetCalibration(const CalibrationTable& table);
  // Micrometres per picture pixel of the data shown; nothing when the table
  // has no entry for its magnification.
  std::optional<double> UmPerPixel() const;
  // Screen pixels per picture pixel as the picture is painted now (fit,
  // actual size or zoom); 0 without a picture.
  double ScreenScale() const;
  // The scale bar over the client area, in the corner options name; drawn
  // only with a calibration.
  void SetScaleBar(bool on, const ScaleBarOptions& options);
  bool IsScaleBar() const { return m_bScaleBar; }
  const ScaleBarOptions& ScaleBarChoice() const { return m_scaleBar; }

  // The measuring tool: while on, a left drag draws a line on the picture
  // instead of turning. The line is kept in picture pixels; a turn, a tilt
  // change, Esc or the tool going off clears it.
  void SetMeasuring(bool on);
  bool IsMeasuring() const { return m_bMeasuring; }
  const std::optional<MeasureLine>& MeasuredLine() const { return m_measure; }
  void ClearMeasure();
  // The line's length and angle ("12.5 µm (10 px), 0°"), and the status
  // text with the note on lengths at a tilt; "" without a line.
  QString MeasureValue() const;
  QString MeasureStatus() const;

  // Cursor id (143, 144, 145) last set on the view, 0 before any.
  int CursorId() const { return m_nCursorId; }

  // The whole picture as painted into a client area of the given size, with
  // the current scroll position (fit or actual size, margins and cross).
  QImage RenderClient(QSize client) const;
  void RenderInto(QImage& image) const;

 signals:
  // Fit, cross or store kind changed: tool-bar checks and the indicator follow.
  void CommandStateChanged();
  // A newly rendered picture has reached the screen.
  void FramePainted();
  // The measured line was drawn, changed or cleared.
  void MeasureChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Notify(int wParam, int tilt = 0, int angle = 0, int frame = 0);
  void SetScrollSizes(QSize total);
  void UpdateScrollBars();
  // Reference rectangle R in client coordinates.
  QRect ReferenceRect() const;
  // Where the whole display surface lies in the viewport, fit or zoomed.
  QRect PictureRect() const;
  // Remembers the point of a left press or release and sets its cursor.
  void TrackButton(QMouseEvent* event, bool down);
  void SetViewCursor(int id);
  void WalkTilt(bool down);
  // Moves `steps` frames on (negative: back) and shows where that lands.
  void Step(int steps);
  void MeasurePendingClient();
  // Frame index's bytes in the memory block, read in place (no copy); null
  // when the frames are in the work file or it lies outside the store.
  const uint8_t* FrameInMemory(int index, size_t& bytes) const;
  // The shown frame's pixel rows and size, cut to the rows its bytes hold;
  // null when there is no 24-bit picture to draw.
  const uint8_t* ShownRows(int& fw, int& fh) const;
  // Draws the shown frame's rows into the surface: turned on black, or
  // upright over black where it does not cover the surface.
  void DrawSurface(const uint8_t* rows, int fw, int fh) const;
  // Composes the stereo picture of the shown frame when stereo is on and the
  // frame has a pair; says when the pair's status changes.
  void UpdateStereo();
  // Frame i's rows and size as stored (read in place, or into copy); null
  // when it is not a readable 24-bit picture.
  const uint8_t* FrameRows(int index, std::vector<uint8_t>& copy, int& fw, int& fh) const;
  // The picture the paint shows: the stereo picture or the display surface.
  const CFrameSurface* Picture() const;
  // Draws the surface if the paint has been taking the picture straight from
  // the frame instead.
  void BringSurfaceUp() const;
  // Paints the shown frame fitted into p straight from the frame; false
  // when that cannot be done (the surface must be drawn and stretched).
  bool StretchShownFrame(const ClientBuffer& buffer, const QRect& p) const;
  // Draws the scale bar and the measured line over the client picture.
  void PaintOverlays(QImage& image) const;
  // A viewport point in picture pixels, and back.
  QPointF ToPicture(QPointF client) const;
  QPointF ToClient(QPointF picture) const;
  // Tilt of the shown frame in degrees.
  int ShownTilt() const;

  ViewerInfo* m_pInfo;
  ViewerHub* m_pHub;
  ViewDocument* m_pDocument = nullptr;

  std::unique_ptr<CFrameSurface> m_pSurface;
  // Fitted and unzoomed, the frame is painted straight from the frame (only
  // the pixels shown are read); the surface then lags behind until something
  // else wants it.
  mutable bool m_bSurfaceBehind = false;
  QSize m_clientSize;
  int m_frameWidth = 0;
  int m_frameHeight = 0;
  double m_angle = 0;
  int m_nFrameIndex = -1;         // the frame shown
  std::vector<uint8_t> m_pFrame;  // copy of the current frame, when it is not in memory
  bool m_bHasFrame = false;       // a frame is shown
  QPoint m_lastPoint;
  double m_dDragCarry = 0;  // the stroke's travel not yet turned, in frame steps
  bool m_bDirty = false;
  bool m_bRotate = true;
  bool m_bFit = true;
  bool m_bCrosshair = false;
  int m_nTilt = 0;

  bool m_bStereo = false;
  StereoMode m_stereoMode = StereoMode::Anaglyph;
  double m_dParallax = kDefaultParallax;
  StereoPairStatus m_stereoStatus = StereoPairStatus::NoSlot;
  bool m_bStereoShown = false;  // m_pStereo holds the shown frame's stereo picture
  std::unique_ptr<CFrameSurface> m_pStereo;
  std::vector<uint8_t> m_stereoLeft, m_stereoRight, m_stereoRows;  // reused buffers

  QSize m_totalSize;  // scroll extent
  QImage m_back;      // the off-screen picture of the last paint
  int m_nCursorId = 0;
  bool m_bMeasurePending = false;  // initial update ran before the first show

  double m_dZoom = 0;    // 0: fit or actual size as m_bFit says
  int m_nWheelZoom = 0;  // Ctrl + wheel angle not yet turned into a step
  bool m_bWheelTurns = false;
  int m_nWheelTurn = 0;     // plain wheel angle not yet turned into a frame step
  bool m_bPanning = false;  // the middle button drags the zoomed picture
  QPoint m_panStart;
  QPoint m_panScroll;

  CalibrationTable m_calibration;
  bool m_bScaleBar = false;
  ScaleBarOptions m_scaleBar;
  // The bar last rendered, kept while area, scale and options stay.
  mutable QImage m_barImage;
  mutable QPoint m_barAt;
  mutable QSize m_barArea;
  mutable double m_barScale = 0;
  mutable ScaleBarOptions m_barOptions;
  mutable bool m_bBarDrawn = false;

  bool m_bMeasuring = false;
  bool m_bMeasureDrag = false;
  std::optional<MeasureLine> m_measure;
};
