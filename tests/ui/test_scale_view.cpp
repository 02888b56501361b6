// Calibration, the scale bar and the measuring tool in the viewer: the
// calibration dialog and its table file, the bar painted over the view at
// the scale shown, and a line dragged on the picture that reads its length.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <cmath>

#include "command_fixture.h"
#include "core/datafile/calibration.h"
#include "core/imaging/frame_surface.h"
#include "core/imaging/length_units.h"
#include "core/imaging/scale_bar.h"
#include "core/viewer/measure_rules.h"
#include "texts_fit.h"
#include "ui/res/resource_ids.h"
#include "ui/viewer/calibration_dlg.h"

namespace {

void ForgetChoices() {
  QSettings settings;
  settings.remove(QStringLiteral("Calibration"));
  settings.remove(QStringLiteral("ScaleBar"));
}

CalibrationTable TableOf(const std::string& magnification, double um) {
  CalibrationTable table;
  EXPECT_EQ(table.Set(magnification, um), CalibrationError::None);
  return table;
}

// A shown main frame over 320 x 240 frames at tilts 0 and 25, 30 degrees
// apart, magnification "x50".
class ScaleViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ForgetChoices();
    Make();
    doc.Fill(info, viewfix::TiltRuns({0, 25}, 30), 320, 240);
    info.magnification = "x50";
    frame->resize(900, 700);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    view->OnInitialUpdate();
    view->viewport()->repaint();
  }
  void TearDown() override { ForgetChoices(); }
  void Make() {
    frame = std::make_unique<CMainFrame>(&info);
    hub.forward = frame.get();
    view = new CTurnsightView(&info, &hub);
    view->SetDocument(&doc);
    frame->SetView(view);
  }
  QAction* Act(int id) { return frame->findChild<QAction*>(ControlName(id)); }
  QWidget* Port() { return view->viewport(); }
  QString Status() { return frame->statusBar()->currentMessage(); }
  QString CalibrationPane() {
    return frame->findChild<QLabel*>(ControlName(ID_INDICATOR_CALIBRATION))->text();
  }
  // The run of pure white pixels through the middle of where the core puts
  // the bar: its first column and length.
  std::pair<int, int> WhiteRun(const QImage& shot, const ScaleBarLayout& layout) {
    const int y = layout.bar.top + layout.bar.height / 2;
    int x = layout.bar.left + layout.bar.width / 2;
    if (viewfix::Rgb(shot, x, y) != 0xFFFFFF) return {x, 0};
    while (x > 0 && viewfix::Rgb(shot, x - 1, y) == 0xFFFFFF) --x;
    int end = x;
    while (end < shot.width() && viewfix::Rgb(shot, end, y) == 0xFFFFFF) ++end;
    return {x, end - x};
  }

  ViewerInfo info;
  viewfix::TestDocument doc;
  viewfix::RecordingHub hub;
  std::unique_ptr<CMainFrame> frame;
  CTurnsightView* view = nullptr;
};

}  // namespace

// Typed values are refused with the core's reasons, an accepted one becomes
// the table kept in the settings and the status bar's calibration.
TEST_F(ScaleViewTest, CalibrateDialogTakesTheValueForTheDataMagnification) {
  EXPECT_EQ(CalibrationPane(), QStringLiteral("校正なし"));
  CalibrationTable other = TableOf("x10", 4);
  frame->SetCalibration(other);

  QStringList shownErrors;
  WhenModal([&](QWidget* modal) {
    auto* dlg = qobject_cast<CCalibrationDlg*>(modal);
    if (!dlg) return false;
    EXPECT_EQ(dlg->findChild<QLabel*>(QStringLiteral("magnification"))->text(),
              QStringLiteral("x50"));
    EXPECT_TRUE(dlg->ValueEdit()->text().isEmpty());
    textsfit::ExpectTextsFit(*dlg);
    for (const char* typed : {"abc", "0", "-2", "1e999", "1.25"}) {
      dlg->ValueEdit()->setText(QString::fromLatin1(typed));
      QTest::keyClick(dlg->ValueEdit(), Qt::Key_Return);
      if (dlg->isVisible()) shownErrors << dlg->ErrorText()->text();
    }
    return true;
  });
  frame->RunCommand(ID_VIEW_CALIBRATE);

  EXPECT_EQ(
      shownErrors,
      (QStringList{QString::fromStdString(CalibrationErrorText(CalibrationError::NotANumber)),
                   QString::fromStdString(CalibrationErrorText(CalibrationError::NotPositive)),
                   QString::fromStdString(CalibrationErrorText(CalibrationError::NotPositive)),
                   QString::fromStdString(CalibrationErrorText(CalibrationError::NotFinite))}));
  CalibrationTable want = other;
  want.Set("x50", 1.25);
  EXPECT_EQ(frame->Calibration(), want) << "the other magnification's value stays";
  EXPECT_EQ(QSettings().value(QStringLiteral("Calibration/Table")).toString().toStdString(),
            FormatCalibrationTable(want));
  EXPECT_EQ(CalibrationPane(), QString::fromUtf8("1.25 µm/px"));
  EXPECT_EQ(view->UmPerPixel(), 1.25);

  // A new window reads the kept table back.
  Make();
  EXPECT_EQ(frame->Calibration(), want);
  EXPECT_EQ(view->UmPerPixel(), 1.25);
}

namespace {

// Clicks the dialog's button and answers the file picker it opens with path.
void PickThrough(CCalibrationDlg& dlg, const char* button, const QString& path) {
  WhenModal([path](QWidget* modal) {
    auto* picker = qobject_cast<QFileDialog*>(modal);
    if (!picker) return false;
    picker->selectFile(path);
    static_cast<QDialog*>(picker)->accept();
    return true;
  });
  QTest::mouseClick(dlg.findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
}

}  // namespace

TEST_F(ScaleViewTest, CalibrationTableFileExportAndImport) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("cal.txt"));
  CCalibrationDlg dlg(TableOf("x10", 4), "x50");
  dlg.show();
  dlg.ValueEdit()->setText(QStringLiteral("0.5"));
  PickThrough(dlg, "exportTable", path);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  CalibrationTable both = TableOf("x10", 4);
  both.Set("x50", 0.5);
  EXPECT_EQ(file.readAll().toStdString(), FormatCalibrationTable(both));
  EXPECT_FALSE(dlg.ExportTable(dir.filePath(QStringLiteral("none/cal.txt"))));
  EXPECT_TRUE(dlg.ErrorText()->isVisibleTo(&dlg));

  // Read into a dialog of other data: its value shows, the table is the file's.
  CCalibrationDlg reader(CalibrationTable{}, " x10 ");
  reader.show();
  PickThrough(reader, "importTable", path);
  EXPECT_EQ(reader.ValueEdit()->text(), QStringLiteral("4"));
  reader.accept();
  EXPECT_EQ(reader.Table(), both);

  // A refused file names the line at fault and changes nothing.
  QFile bad(dir.filePath(QStringLiteral("bad.txt")));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("turnsight-calibration 1\n\"x10\" 4\n\"x10\" 5\n");
  bad.close();
  CCalibrationDlg refused(TableOf("x50", 2), "x50");
  EXPECT_FALSE(refused.ImportTable(bad.fileName()));
  EXPECT_EQ(refused.ErrorText()->text(),
            QString::fromStdString(CalibrationErrorText(CalibrationError::Duplicate, 3)));
  EXPECT_EQ(refused.ValueEdit()->text(), QStringLiteral("2"));
  EXPECT_FALSE(refused.ImportTable(dir.filePath(QStringLiteral("missing.txt"))));
}

// The bar's white run in a grab of the view has the length the core gives
// for the scale shown, within a pixel, fitted, at actual size and zoomed.
TEST_F(ScaleViewTest, ScaleBarFollowsTheScaleShown) {
  // Bottom left by default, clear of the control panel's corner.
  EXPECT_TRUE(Act(ID_SCALE_BAR_CORNER_FIRST + int(ScaleBarCorner::BottomLeft))->isChecked());
  const QImage plain = Port()->grab().toImage();
  frame->SetScaleBar(true, ScaleBarOptions{});
  frame->UpdateCommandUI();
  EXPECT_FALSE(Act(ID_VIEW_SCALE_BAR)->isEnabled()) << "no calibration for x50";
  EXPECT_EQ(Port()->grab().toImage(), plain) << "nothing drawn without a calibration";
  frame->SetScaleBar(false, ScaleBarOptions{});

  frame->SetCalibration(TableOf("x50", 0.8));
  ASSERT_TRUE(Act(ID_VIEW_SCALE_BAR)->isEnabled());
  frame->RunCommand(ID_VIEW_SCALE_BAR);
  EXPECT_TRUE(Act(ID_VIEW_SCALE_BAR)->isChecked());

  const QSize vp = Port()->size();
  const double fitScale = std::min(double(vp.width()) / view->Surface()->Width(),
                                   double(vp.height()) / view->Surface()->Height());
  struct Case {
    const char* name;
    std::function<void()> go;
    std::function<double()> scale;  // screen pixels per picture pixel
  } const cases[] = {
      {"fit", [] {}, [&] { return fitScale; }},
      {"actual size", [&] { frame->RunCommand(ID_VIEW_FIT); }, [] { return 1.0; }},
      {"zoomed", [&] { view->ZoomBy(3, QPoint(100, 100)); }, [&] { return view->Zoom(); }},
  };
  std::vector<int> lengths;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.go();
    const QImage shot = Port()->grab().toImage();
    const std::optional<ScaleBarLayout> layout =
        LayoutScaleBar(shot.width(), shot.height(), 0.8 / c.scale(), ScaleBarOptions{});
    ASSERT_TRUE(layout);
    EXPECT_NEAR(layout->bar.width, layout->um / (0.8 / c.scale()), 0.5);
    const auto [left, length] = WhiteRun(shot, *layout);
    EXPECT_NEAR(length, layout->bar.width, 1);
    EXPECT_NEAR(left, layout->bar.left, 1);
    EXPECT_GT(layout->bar.left, shot.width() / 2) << "bottom right";
    lengths.push_back(length);
  }
  EXPECT_NE(lengths[0], lengths[2]);

  // Top left, and both choices kept for the next window.
  frame->RunCommand(ID_SCALE_BAR_CORNER_FIRST + int(ScaleBarCorner::TopLeft));
  const QImage shot = Port()->grab().toImage();
  const std::optional<ScaleBarLayout> topLeft = LayoutScaleBar(
      shot.width(), shot.height(), 0.8 / view->Zoom(), ScaleBarOptions{ScaleBarCorner::TopLeft, 0});
  ASSERT_TRUE(topLeft);
  EXPECT_LT(topLeft->bar.top, shot.height() / 2);
  EXPECT_NEAR(WhiteRun(shot, *topLeft).second, topLeft->bar.width, 1);
  Make();
  EXPECT_TRUE(frame->IsScaleBar());
  EXPECT_TRUE(Act(ID_SCALE_BAR_CORNER_FIRST + int(ScaleBarCorner::TopLeft))->isChecked());
  EXPECT_TRUE(view->IsScaleBar());
  EXPECT_EQ(view->ScaleBarChoice().corner, ScaleBarCorner::TopLeft);

  // Off paints the plain picture again.
  frame->RunCommand(ID_VIEW_SCALE_BAR);
  EXPECT_FALSE(view->IsScaleBar());
}

// A drag with the tool on measures instead of turning; the line stays on
// the picture through a zoom, and a turn, Esc or the tool going off clears
// it. Turning by drag is as before once the tool is off.
TEST_F(ScaleViewTest, MeasuringLineReadsItsLengthAndClears) {
  frame->SetCalibration(TableOf("x50", 0.5));
  frame->RunCommand(ID_VIEW_FIT);  // actual size: screen and picture pixels agree
  view->viewport()->repaint();
  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
  view->setFocus();
  QTest::keyClick(view, Qt::Key_M);
  ASSERT_TRUE(view->IsMeasuring());
  EXPECT_TRUE(Act(ID_VIEW_MEASURE)->isChecked());

  const double angle = view->DisplayAngle();
  QTest::mousePress(Port(), Qt::LeftButton, {}, QPoint(10, 200));
  QTest::mouseMove(Port(), QPoint(60, 150));
  view->viewport()->repaint();
  QTest::mouseMove(Port(), QPoint(110, 100));
  QTest::mouseRelease(Port(), Qt::LeftButton, {}, QPoint(110, 100));
  EXPECT_EQ(view->DisplayAngle(), angle) << "the drag did not turn";
  const MeasureLine drawn{10, 200, 110, 100};
  EXPECT_EQ(Status(), QString::fromStdString(MeasureStatusText(drawn, 0.5, 0)));
  EXPECT_TRUE(Status().contains(QString::fromUtf8("70.71 µm"))) << Status().toStdString();
  // Painted where it was drawn.
  const QImage shot = Port()->grab().toImage();
  int yellow = 0;
  for (int y = 149; y <= 151; ++y)
    for (int x = 59; x <= 61; ++x) yellow += viewfix::Rgb(shot, x, y) == 0xFFE600u;
  EXPECT_GT(yellow, 0);

  // Zoom and resize keep the line on the same picture points.
  view->ZoomBy(2, QPoint(60, 150));
  frame->resize(800, 650);
  ASSERT_TRUE(view->MeasuredLine());
  EXPECT_DOUBLE_EQ(view->MeasuredLine()->x0, 10);
  EXPECT_DOUBLE_EQ(view->MeasuredLine()->y1, 100);
  EXPECT_EQ(Status(), QString::fromStdString(MeasureStatusText(drawn, 0.5, 0)));

  QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(MeasureText(drawn, 0.5)));

  QTest::keyClick(view, Qt::Key_Escape);
  EXPECT_FALSE(view->MeasuredLine());
  EXPECT_EQ(Status(), QStringLiteral("ﾚﾃﾞｨ"));
  EXPECT_FALSE(Act(ID_EDIT_COPY)->isEnabled());

  // At a tilt the text says lengths are in the picture's plane; a turn clears.
  view->ResetZoom();
  view->SelectTilt(1);
  view->viewport()->repaint();
  QTest::mousePress(Port(), Qt::LeftButton, {}, QPoint(20, 20));
  QTest::mouseMove(Port(), QPoint(20, 60));
  QTest::mouseRelease(Port(), Qt::LeftButton, {}, QPoint(20, 60));
  EXPECT_EQ(Status(),
            QString::fromStdString(MeasureStatusText(MeasureLine{20, 20, 20, 60}, 0.5, 25)));
  EXPECT_TRUE(Status().contains(QString::fromStdString(PlaneLengthNote(25))));
  view->StepForward();
  EXPECT_FALSE(view->MeasuredLine());

  // Off: a drag turns the object again.
  frame->RunCommand(ID_VIEW_FIT);
  QWidget* button = frame->findChild<QToolBar*>(QStringLiteral("toolBar128"))
                        ->findChild<QWidget*>(QStringLiteral("button%1").arg(ID_VIEW_MEASURE));
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_FALSE(view->IsMeasuring());
  view->viewport()->repaint();
  const double before = view->DisplayAngle();
  const QPoint c(Port()->width() / 2, Port()->height() / 2);
  QTest::mousePress(Port(), Qt::LeftButton, {}, c + QPoint(0, -200));
  QTest::mouseMove(Port(), c + QPoint(200, -100));
  QTest::mouseRelease(Port(), Qt::LeftButton, {}, c + QPoint(200, -100));
  EXPECT_NE(view->DisplayAngle(), before);
  EXPECT_FALSE(view->MeasuredLine());
}
