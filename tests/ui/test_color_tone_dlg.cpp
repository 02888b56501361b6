// The colour tone dialog previews the tone on its thumbnail and repaints when
// a slider lets the mouse go; the update dialog bakes the tone into every
// frame; the view's command joins them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "core/imaging/color_tone.h"
#include "core/imaging/frame_surface.h"
#include "core/viewer/color_update_job.h"
#include "texts_fit.h"
#include "ui/common/control_id.h"
#include "ui/res/resource_ids.h"
#include "ui/viewer/color_tone_dlg.h"
#include "ui/viewer/color_update_dlg.h"
#include "ui/viewer/turnsight_view.h"
#include "view_fixture.h"

namespace {

// Looks the control up by the object name ControlName(id) gives it, so a null result means no
// child of type T carries that name, and the ASSERT_NE checks below rely on that.
template <typename T>
T* Control(QWidget& dlg, int id) {
  return dlg.findChild<T*>(ControlName(id));
}

// Thumbnail pixel (x, y): colourful, so every tone changes it.
uint32_t ThumbPixel(int x, int y) {
  // Packs 0x00RRGGBB with red 40 + x/2, green 200 - y/2 and blue the low byte of x*7 + y; at (319,
  // 239) that is red 199, green 81, blue 2472 & 0xFF = 168, so no channel leaves 0..255 on a 320
  // by 240 thumbnail.
  return uint32_t(40 + x / 2) << 16 | uint32_t(200 - y / 2) << 8 | uint32_t((x * 7 + y) & 0xFF);
}

// Writes through RowFromTop, so y counts from the top row whatever order the surface keeps its
// rows in, matching how the tests read the preview back.
void FillThumbnail(CFrameSurface& s) {
  for (int y = 0; y < s.Height(); ++y)
    for (int x = 0; x < s.Width(); ++x) s.RowFromTop(y)[x] = ThumbPixel(x, y);
}

// Fills a style option with the slider's own range, position and ticks so the style reports the
// handle rectangle where it is painted; pressing its centre grabs the handle and the later move
// drags it.
QPoint HandleCentre(QSlider* slider) {
  QStyleOptionSlider opt;
  opt.initFrom(slider);
  opt.orientation = slider->orientation();
  opt.minimum = slider->minimum();
  opt.maximum = slider->maximum();
  opt.sliderPosition = slider->sliderPosition();
  opt.sliderValue = slider->value();
  opt.tickPosition = slider->tickPosition();
  opt.tickInterval = slider->tickInterval();
  opt.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
  return slider->style()
      ->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider)
      .center();
}

// The texts beside the slider names: hue, saturation, brightness, contrast.
QStringList ValueTexts(QWidget& dlg) {
  // The order is fixed as hue, saturation, brightness, contrast, which is the order the expected
  // lists in the tests use.
  QStringList texts;
  for (int id : {IDC_TONE_HUE_TEXT, IDC_TONE_SATURATION_TEXT, IDC_TONE_BRIGHTNESS_TEXT,
                 IDC_TONE_CONTRAST_TEXT})
    texts << Control<QLabel>(dlg, id)->text();
  return texts;
}

std::vector<uint32_t> SurfacePixels(const CFrameSurface& s) {
  // Copies Width × Height pixels laid out contiguously from Pixels(), multiplying in size_t before
  // the pointer arithmetic.
  return std::vector<uint32_t>(s.Pixels(), s.Pixels() + size_t(s.Width()) * size_t(s.Height()));
}

// What the window shows now (its backing store), not a fresh rendering.
QImage OnScreen(QWidget& w) {
  // Runs pending events first, so paints already queued land in the backing store before it is
  // grabbed; a repaint that was never requested is still absent.
  QApplication::processEvents();
  // Grabs the window's pixels from the screen; ShownAt later masks away the alpha byte.
  return w.screen()->grabWindow(w.winId()).toImage();
}

// The pixel painted for thumbnail position (x, y) when the whole thumbnail is
// toned with tone.
uint32_t Toned(int x, int y, const ColorTone& tone) {
  return TonePixel(ThumbPixel(x, y), tone);
}

// Each test gets a fresh, shown dialog whose thumbnail holds the ThumbPixel pattern.
class ToneDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Filled before show(), so the dialog's first paint and its initial preview come from these
    // known pixels.
    FillThumbnail(*dlg.Thumbnail());
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // Position of the preview inside the dialog; ShownAt adds it so tests can address thumbnail
    // coordinates directly.
    origin = dlg.PreviewRect().topLeft();
  }
  uint32_t ShownAt(const QImage& shot, int x, int y) {
    // Drops the alpha byte so the value compares against the 0x00RRGGBB values ThumbPixel and
    // TonePixel give.
    return shot.pixel(origin + QPoint(x, y)) & 0xFFFFFFu;
  }
  std::vector<uint32_t> PreviewPixels() { return SurfacePixels(*dlg.Preview()); }

  CColorToneDlg dlg;
  QPoint origin;
};

}  // namespace

TEST_F(ToneDlgTest, OpensNeutralWithItsControlsAndTheThumbnailAsPreview) {
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("色調設定"));
  EXPECT_EQ(dlg.property("ctrlId").toInt(), IDD_COLOR_TONE);
  // Ranges and starting positions per slider; with the texts below they imply hue = position −
  // 180, saturation and brightness = position − 100, and contrast = position.
  struct {
    int id, minimum, maximum, position;
  } sliders[] = {{IDC_TONE_HUE, 0, 360, 180},
                 {IDC_TONE_SATURATION, 0, 100, 100},
                 {IDC_TONE_BRIGHTNESS, 0, 200, 100},
                 {IDC_TONE_CONTRAST, 0, 200, 100}};
  for (auto s : sliders) {
    auto* slider = Control<QSlider>(dlg, s.id);
    ASSERT_NE(slider, nullptr) << s.id;
    EXPECT_EQ(slider->minimum(), s.minimum);
    EXPECT_EQ(slider->maximum(), s.maximum);
    EXPECT_EQ(slider->value(), s.position);
  }
  // Positions 180, 100, 100, 100 thus read as 0, 0, 0, 100.
  EXPECT_EQ(ValueTexts(dlg), QStringList({"0", "0", "0", "100"}));
  auto* ok = Control<QPushButton>(dlg, IDOK);
  EXPECT_TRUE(ok->isDefault());
  // OK is the default button yet hidden; Return still ends the dialog through it, as the last case
  // of the exec test shows.
  EXPECT_FALSE(ok->isVisible());
  EXPECT_EQ(Control<QPushButton>(dlg, IDCANCEL)->text(), QStringLiteral("Close"));
  // The control under the preview id stays hidden; the preview is read from the dialog's own
  // pixels at PreviewRect.
  EXPECT_FALSE(Control<QWidget>(dlg, IDC_TONE_PREVIEW)->isVisible());
  textsfit::ExpectTextsFit(dlg);

  const ColorTone& t = dlg.Tone();
  EXPECT_EQ(t.hue, 0);
  EXPECT_EQ(t.contrast, 100);
  // The preview starts as the unadjusted thumbnail and is painted as it is.
  EXPECT_EQ(PreviewPixels(), SurfacePixels(*dlg.Thumbnail()));
  // Checking both corners shows the preview is painted at origin at one pixel per thumbnail pixel.
  const QImage shot = OnScreen(dlg);
  EXPECT_EQ(ShownAt(shot, 0, 0), ThumbPixel(0, 0));
  EXPECT_EQ(ShownAt(shot, 319, 239), ThumbPixel(319, 239));
}

// Dragging recomputes the preview at once but repaints it only on release.
TEST_F(ToneDlgTest, PreviewFollowsTheSliderOnRelease) {
  auto* hue = Control<QSlider>(dlg, IDC_TONE_HUE);
  const QPoint handle = HandleCentre(hue);
  QTest::mousePress(hue, Qt::LeftButton, {}, handle);
  // Built by hand so the move carries the held left button; x = 0 is the groove's left end and
  // drags the value to the minimum.
  QMouseEvent move(QEvent::MouseMove, QPointF(0, handle.y()),
                   hue->mapToGlobal(QPointF(0, handle.y())), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(hue, &move);
  EXPECT_EQ(hue->value(), 0);
  EXPECT_EQ(dlg.Tone().hue, -179);                             // position 0 is raised to -179
  EXPECT_EQ(ValueTexts(dlg).front(), QStringLiteral("-179"));  // follows while dragging
  // The preview surface already holds the toned pixel while the mouse is still down.
  EXPECT_EQ(dlg.Preview()->RowFromTop(5)[7], Toned(7, 5, dlg.Tone()));
  EXPECT_EQ(ShownAt(OnScreen(dlg), 7, 5), ThumbPixel(7, 5));  // not yet repainted

  // Releasing triggers the repaint, after which the screen matches the toned preview at both
  // corners.
  QTest::mouseRelease(hue, Qt::LeftButton, {}, QPoint(0, handle.y()));
  const QImage shot = OnScreen(dlg);
  EXPECT_EQ(ShownAt(shot, 7, 5), Toned(7, 5, dlg.Tone()));
  EXPECT_EQ(ShownAt(shot, 319, 239), Toned(319, 239, dlg.Tone()));
}

// Keys move a slider and recompute the preview; Reset brings everything back
// to the neutral tone, which is no identity.
TEST_F(ToneDlgTest, KeysChangeTheToneAndResetRestoresTheSliders) {
  // Steps build on one another: each row's tone is what all the keys so far add up to, e.g.
  // saturation End stays at 100 (0) and then Left gives 99 (−1).
  struct {
    int id;
    int key;
    ColorTone tone;
  } steps[] = {
      {IDC_TONE_HUE, Qt::Key_Home, {-179, 0, 0, 100}},
      {IDC_TONE_SATURATION, Qt::Key_End, {-179, 0, 0, 100}},  // 100 is the top already
      {IDC_TONE_SATURATION, Qt::Key_Left, {-179, -1, 0, 100}},
      {IDC_TONE_BRIGHTNESS, Qt::Key_Home, {-179, -1, -100, 100}},
      {IDC_TONE_CONTRAST, Qt::Key_End, {-179, -1, -100, 200}},
  };
  for (auto s : steps) {
    auto* slider = Control<QSlider>(dlg, s.id);
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key(s.key));
    const ColorTone& t = dlg.Tone();
    // Tying the four fields compares the whole tone in one check and shows all four on failure.
    EXPECT_EQ(std::tie(t.hue, t.saturation, t.brightness, t.contrast),
              std::tie(s.tone.hue, s.tone.saturation, s.tone.brightness, s.tone.contrast))
        << s.id;
    EXPECT_EQ(ValueTexts(dlg),
              QStringList({QString::number(s.tone.hue), QString::number(s.tone.saturation),
                           QString::number(s.tone.brightness), QString::number(s.tone.contrast)}))
        << s.id;
  }
  // The preview has been recomputed for the last tone, {−179, −1, −100, 200}.
  EXPECT_EQ(dlg.Preview()->RowFromTop(9)[30], Toned(30, 9, dlg.Tone()));
  textsfit::ExpectTextsFit(dlg);  // the widest values

  QTest::mouseClick(Control<QPushButton>(dlg, IDC_TONE_RESET), Qt::LeftButton);
  EXPECT_EQ(Control<QSlider>(dlg, IDC_TONE_HUE)->value(), 180);
  EXPECT_EQ(Control<QSlider>(dlg, IDC_TONE_SATURATION)->value(), 100);
  EXPECT_EQ(Control<QSlider>(dlg, IDC_TONE_BRIGHTNESS)->value(), 100);
  EXPECT_EQ(Control<QSlider>(dlg, IDC_TONE_CONTRAST)->value(), 100);
  EXPECT_EQ(dlg.Tone().hue, 0);
  EXPECT_EQ(dlg.Tone().contrast, 100);
  EXPECT_EQ(ValueTexts(dlg), QStringList({"0", "0", "0", "100"}));
  // A default ColorTone is the neutral tone the reset returns to; the preview is compared with
  // TonePixel under it, on screen as well, so Reset also repaints.
  const ColorTone neutral;
  const QImage shot = OnScreen(dlg);
  for (auto [x, y] : {std::pair{0, 0}, {100, 50}, {319, 239}}) {
    EXPECT_EQ(dlg.Preview()->RowFromTop(y)[x], Toned(x, y, neutral));
    EXPECT_EQ(ShownAt(shot, x, y), Toned(x, y, neutral));
  }
}

TEST(ToneDlg, EndsWithAllUpdateCloseOrTheHiddenOk) {
  struct {
    std::function<void(CColorToneDlg&)> act;
    int result;
  } cases[] = {
      {[](CColorToneDlg& d) {
         // All update ends the dialog with its own result code rather than Accepted or Rejected.
         QTest::mouseClick(Control<QPushButton>(d, IDC_TONE_ALL_UPDATE), Qt::LeftButton);
       },
       ID_ALL_UPDATE_RESULT},
      {[](CColorToneDlg& d) {
         QTest::mouseClick(Control<QPushButton>(d, IDCANCEL), Qt::LeftButton);
       },
       QDialog::Rejected},
      {[](CColorToneDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, QDialog::Rejected},
      {[](CColorToneDlg& d) {
         Control<QSlider>(d, IDC_TONE_HUE)->setFocus();
         QTest::keyClick(Control<QSlider>(d, IDC_TONE_HUE), Qt::Key_Return);
       },
       QDialog::Accepted},
  };
  for (auto& c : cases) {
    CColorToneDlg dlg;
    // A zero-delay timer runs the action only once exec() has started its modal loop, and exec()
    // returns the code the action ends the dialog with.
    QTimer::singleShot(0, &dlg, [&] { c.act(dlg); });
    EXPECT_EQ(dlg.exec(), c.result);
  }
}

namespace {

// The view over generated frames, its command run with the dialogs driven by
// the given actions.
class ColorToneCommandTest : public ::testing::Test {
 protected:
  // A zero first delay lets the update dialog start its steps at once; TearDown sets −1 so the
  // override does not reach later tests, such as the last one, which expects 100 ms.
  void SetUp() override { CStepJobDialog::SetFirstDelayOverride(0); }
  void TearDown() override { CStepJobDialog::SetFirstDelayOverride(-1); }
  void Open(const std::string& workFile = {}) {
    // Builds 48 × 36 frames, 24 of them as the update test counts, kept in memory or in workFile
    // when that is given.
    doc.Fill(info, TiltRuns({0, 25}, 30), 48, 36, workFile);
    view = std::make_unique<CTurnsightView>(&info, &hub);
    hub.view = view.get();
    view->SetDocument(&doc);
    view->resize(200, 150);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    // Called after the window is exposed so the view's first frame is drawn on a realised widget.
    view->OnInitialUpdate();
    // Keeps a copy of every stored frame to compare with after the command; Open appends, so
    // callers clear it before opening again.
    for (uint32_t i = 0; i < doc.frameCount; ++i) {
      std::vector<uint8_t> f(doc.frameSize);
      doc.store.ReadFrame(i, doc.frameSize, f.data());
      before.push_back(f);
    }
  }
  std::vector<uint8_t> Stored(uint32_t i) {
    std::vector<uint8_t> f(doc.frameSize);
    doc.store.ReadFrame(i, doc.frameSize, f.data());
    return f;
  }
  // Runs the command: onTone acts in the tone dialog, onUpdate (if given) in
  // the update dialog after each frame.
  void Run(const std::function<void(CColorToneDlg&)>& onTone,
           const std::function<void(CColorUpdateDlg&, int)>& onUpdate = {}) {
    // OnColorTone blocks in the tone dialog's modal loop, and this timer fires inside it; the
    // captures by reference stay valid because Run does not return before OnColorTone does.
    QTimer::singleShot(0, [&] {
      auto* dlg = qobject_cast<CColorToneDlg*>(QApplication::activeModalWidget());
      ASSERT_NE(dlg, nullptr);
      // The inner timer is queued before onTone ends the tone dialog, so it fires in the next
      // modal loop, the update dialog's.
      if (onUpdate) {
        // The update dialog opens once the tone dialog has ended.
        QTimer::singleShot(0, [&] {
          auto* upd = qobject_cast<CColorUpdateDlg*>(QApplication::activeModalWidget());
          ASSERT_NE(upd, nullptr);
          // stepDone gives the step count, so onUpdate sees the dialog after each frame and can
          // cancel midway.
          QObject::connect(upd, &CStepJobDialog::stepDone, [&, upd](int n) { onUpdate(*upd, n); });
        });
      }
      onTone(*dlg);
    });
    view->OnColorTone();
  }
  static void SetHueAndUpdate(CColorToneDlg& dlg) {
    // Position 300 minus 180 gives hue +120, the tone the update test expects.
    Control<QSlider>(dlg, IDC_TONE_HUE)->setValue(300);  // hue +120
    QTest::mouseClick(Control<QPushButton>(dlg, IDC_TONE_ALL_UPDATE), Qt::LeftButton);
  }

  ViewerInfo info;
  TestDocument doc;
  RecordingHub hub;
  std::unique_ptr<CTurnsightView> view;
  std::vector<std::vector<uint8_t>> before;
};

}  // namespace

TEST_F(ColorToneCommandTest, ThumbnailIsTheWholeDisplaySurfaceStretched) {
  Open();
  std::vector<uint32_t> thumb;
  // The preview is copied while the dialog is open; rejecting then ends the command without
  // touching frames.
  Run([&](CColorToneDlg& dlg) {
    thumb = SurfacePixels(*dlg.Preview());
    dlg.reject();
  });
  const CFrameSurface& s = *view->Surface();
  ASSERT_EQ(thumb.size(), 320u * 240u);
  for (auto [x, y] : {std::pair{0, 0}, {319, 0}, {160, 120}, {319, 239}, {7, 200}}) {
    // Row y from the top sits at index (239 − y) × 320 + x, so the thumbnail is stored bottom row
    // first; sampling is nearest-pixel, e.g. (319, 239) reads surface row 239 × 36 / 240 = 35,
    // column 319 × 48 / 320 = 47.
    EXPECT_EQ(thumb[size_t(239 - y) * 320 + size_t(x)], s.RowFromTop(y * 36 / 240)[x * 48 / 320])
        << x << "," << y;
  }
  for (uint32_t i = 0; i < doc.frameCount; ++i) EXPECT_EQ(Stored(i), before[i]) << i;
}

// "All update" bakes the tone into every frame and the view shows the
// changed frame again at the angle it showed before.
TEST_F(ColorToneCommandTest, AllUpdateChangesEveryFrameAndRedrawsTheView) {
  // Runs the same command over frames held in memory and over a work file, since both stores must
  // take the toned frames.
  for (bool workFile : {false, true}) {
    SCOPED_TRACE(workFile ? "work file" : "memory");
    QTemporaryDir dir;
    Open(workFile ? dir.filePath("$view.dat").toStdString() : std::string());
    ASSERT_EQ(doc.store.IsInMemory(), !workFile);
    hub.OnViewerNotify(VN_VIEW, ViewerNotice{VT_SELECT_TILT, 0, 1, 0});
    hub.OnViewerNotify(VN_VIEW, ViewerNotice{VT_STEP_FORWARD, 0, 0, 0});  // frame 13
    // Taken after stepping so the test can show the view returns to the same angle after the
    // update.
    const double angle = view->DisplayAngle();
    std::vector<QString> texts;
    Run(SetHueAndUpdate,
        [&](CColorUpdateDlg& upd, int) { texts.push_back(upd.CountText()->text()); });
    ASSERT_EQ(texts.size(), 25u);  // 24 frames and the step that ends
    // Both counts are right-aligned in three characters, so 1 of 24 reads "  1 /  24".
    EXPECT_EQ(texts.front(), QStringLiteral("  1 /  24"));
    EXPECT_EQ(texts[23], QStringLiteral(" 24 /  24"));
    const ColorTone tone{120, 0, 0, 100};
    for (uint32_t i = 0; i < doc.frameCount; ++i) {
      // Expected frames are toned from the saved originals with ToneFramePlain and a scratch 48 ×
      // 36 surface, independently of the job's path.
      std::vector<uint8_t> expected = before[i];
      CFrameSurface work(48, 36);
      ToneFramePlain(expected.data(), expected.size(), work, tone);
      EXPECT_EQ(Stored(i), expected) << i;
    }
    EXPECT_DOUBLE_EQ(view->DisplayAngle(), angle);
    EXPECT_EQ(doc.framesChanged, workFile ? 2 : 1);  // the document is told once per update
    // Frame 13 upright: the surface holds its toned pixels.
    EXPECT_EQ(view->Surface()->RowFromTop(3)[5], TonePixel(FramePixel(13, 5, 3), tone));
    // Open appends to before, so it is emptied for the second pass.
    before.clear();
  }
}

TEST_F(ColorToneCommandTest, CancelledUpdateKeepsTheViewAndCloseChangesNothing) {
  Open();
  const std::vector<uint32_t> shown = SurfacePixels(*view->Surface());
  // Escape rejects the tone dialog; with no onUpdate, no update dialog is looked for.
  Run([](CColorToneDlg& dlg) { QTest::keyClick(&dlg, Qt::Key_Escape); });
  for (uint32_t i = 0; i < doc.frameCount; ++i) EXPECT_EQ(Stored(i), before[i]) << i;
  EXPECT_EQ(doc.framesChanged, 0);

  // Cancelling after the tenth step leaves frames 0 to 9 toned and 10 onward as they were.
  Run(SetHueAndUpdate, [](CColorUpdateDlg& upd, int n) {
    if (n == 10) QTest::mouseClick(upd.CancelButton(), Qt::LeftButton);
  });
  for (uint32_t i = 0; i < doc.frameCount; ++i) {
    if (i < 10)
      EXPECT_NE(Stored(i), before[i]) << i;
    else
      EXPECT_EQ(Stored(i), before[i]) << i;
  }
  EXPECT_EQ(SurfacePixels(*view->Surface()), shown);  // not refreshed
  EXPECT_EQ(doc.framesChanged, 1);                    // the frames written are changes all the same
}

TEST(ColorUpdateDlg, FirstFrameFollowsAHundredMillisecondsAfterOpening) {
  ViewerInfo info;
  info.frames.resize(3);
  // Three frames in info, nothing else; the progress bar takes its maximum from that count.
  ColorUpdateJob job(nullptr, 0, 0, info, ColorTone{});
  CColorUpdateDlg dlg(job, nullptr);
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Color update"));
  EXPECT_EQ(dlg.property("ctrlId").toInt(), IDD_COLOR_UPDATE);
  EXPECT_EQ(dlg.CancelButton()->text(), QStringLiteral("ｷｬﾝｾﾙ"));
  auto* ok = Control<QPushButton>(dlg, IDOK);
  EXPECT_FALSE(ok->isEnabled());
  EXPECT_TRUE(ok->isHidden());
  dlg.show();
  textsfit::ExpectTextsFit(dlg);
  // This plain TEST sets no first-delay override, so the dialog's own 100 ms applies.
  EXPECT_EQ(dlg.PendingDelay(), 100);
  EXPECT_EQ(dlg.ProgressBar()->maximum(), 3);
  // Cancelling before the first step marks the job cancelled with no frame done.
  QTest::mouseClick(dlg.CancelButton(), Qt::LeftButton);
  EXPECT_TRUE(job.IsCancelled());
  EXPECT_EQ(job.Done(), 0u);
}
