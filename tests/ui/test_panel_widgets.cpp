/*
 * Tests three viewer panel widgets: the angle dial, the number entry field and the hover button,
 * each checked by grabbing the widget and sampling pixels. Dial points come from DialPointAt on
 * the dial's geometry, shifted by ClientOrigin into widget pixels. The dial tests cover drawing at
 * set angles, clamping, and that mouse, keys and typing never move the pointer. The button tests
 * sample fixed points of the pictures to tell normal, hover, pressed and disabled apart, and check
 * magenta transparency, the focus rectangle and double clicks.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cmath>

#include "ui/res/panel_bitmaps.h"
#include "ui/res/resource_ids.h"
#include "ui/viewer/angle_dial.h"
#include "ui/viewer/hover_button.h"
#include "ui/viewer/number_edit.h"

namespace {

// Reads one pixel as a QColor so it compares directly with palette colours.
QColor At(const QImage& img, QPoint p) {
  return img.pixelColor(p);
}
// The palette's button colour, which the widgets paint where no picture or ring covers them.
QColor Face(const QWidget& w) {
  return w.palette().color(QPalette::Button);
}

// ---- Angle dial ----

class AngleDialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dial.resize(120, 131);  // the panel's 80 x 87 units at 6 x 12 pixel units
    // Values are hundredths of a degree, so 35999 is 359.99.
    dial.setRange(0, 35999);
    dial.Attach();
    // Starts each test with the pointer at 0.
    dial.SetAngle(0);
  }
  // A point of the dial at radius rho and angle deg, in widget pixels.
  QPoint Polar(double rho, double deg) const {
    // Converts the dial's client coordinates to widget pixels by adding ClientOrigin.
    const DialPoint p = DialPointAt(dial.Geometry(), rho, deg);
    return QPoint(p.x, p.y) + CAngleDial::ClientOrigin();
  }
  QPoint Tip() const {
    // The pointer's first point is its tip on the inner circle.
    const DialPoint p = dial.Pointer().points[0];
    return QPoint(p.x, p.y) + CAngleDial::ClientOrigin();
  }
  CAngleDial dial;
};

TEST_F(AngleDialTest, GeometryAndEntryField) {
  // Centre (60, 60) with an inner radius of 30.
  EXPECT_EQ(dial.Geometry().centreX, 60);
  EXPECT_EQ(dial.Geometry().centreY, 60);
  EXPECT_EQ(dial.Geometry().radius, 30);
  const QRect entry = dial.Edit()->geometry();
  EXPECT_EQ(entry.size(), QSize(52, 18));
  // The 52 x 18 field is centred on the dial's centre, offset by half its size: 26 and 9.
  EXPECT_EQ(entry.topLeft(), QPoint(60 - 26, 60 - 9) + CAngleDial::ClientOrigin());
  EXPECT_EQ(dial.Edit()->maxLength(), 6);
  EXPECT_TRUE(dial.Edit()->font().bold());
  EXPECT_EQ(dial.Edit()->font().pixelSize(), 16);
  EXPECT_EQ(dial.Edit()->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
}

TEST_F(AngleDialTest, RendersRingAndPointerAtAngles) {
  const QColor red(255, 60, 60), grey(100, 100, 100), outline(155, 155, 155);
  struct Case {
    int value;
    QPoint tip;  // client coordinates
  };
  // 0 points straight down to (60, 90), 9000 to the right at (90, 60), and 18000 up to (60, 30),
  // all 30 pixels from the centre.
  for (const Case c : {Case{0, {60, 90}}, Case{9000, {90, 60}}, Case{18000, {60, 30}}}) {
    dial.SetAngle(c.value);
    EXPECT_EQ(Tip(), c.tip + CAngleDial::ClientOrigin()) << c.value;
    const QImage img = dial.grab().toImage();
    // For example, 9000 gives 90 degrees.
    const double deg = c.value * 0.01;
    // The pointer's outline passes through its tip on the inner circle.
    EXPECT_EQ(At(img, Tip()), outline) << c.value;
    // Inside the wedge, halfway across the ring: red.
    EXPECT_EQ(At(img, Polar(40, deg)), red) << c.value;
    // The ring elsewhere: dark grey; the outer circle: white.
    EXPECT_EQ(At(img, Polar(40, deg + 90)), grey) << c.value;
    // Radius 50, opposite the pointer, falls on the white outer circle.
    EXPECT_EQ(At(img, Polar(40, deg + 180)), grey) << c.value;
    EXPECT_EQ(At(img, Polar(50, deg + 180)), QColor(Qt::white)) << c.value;
    // Inside the inner circle, above and below the entry field: button face.
    EXPECT_EQ(At(img, Polar(22, 0)), Face(dial)) << c.value;
    EXPECT_EQ(At(img, Polar(22, 180)), Face(dial)) << c.value;
    // Outside the ring: button face.
    EXPECT_EQ(At(img, QPoint(4, 125)), Face(dial));
  }
}

TEST_F(AngleDialTest, SetAngleClampsToOneAboveTheRange) {
  dial.SetAngle(36000);
  // 36000 shows as "360.00" and Angle keeps it, while the slider value is clamped to its maximum
  // 35999.
  EXPECT_EQ(dial.Edit()->text(), "360.00");
  EXPECT_EQ(dial.Angle(), 36000);
  EXPECT_EQ(dial.value(), 35999);
  // One pixel left of the tip drawn for 0 at (60, 90).
  EXPECT_EQ(Tip(), QPoint(59, 90) + CAngleDial::ClientOrigin());  // straight down again
  // Values above 36000 are clamped to 36000, and negative values to 0.
  dial.SetAngle(50000);
  EXPECT_EQ(dial.Angle(), 36000);
  dial.SetAngle(-5);
  EXPECT_EQ(dial.Edit()->text(), "0.00");
  EXPECT_EQ(dial.Angle(), 0);
}

TEST_F(AngleDialTest, InputOnTheDialChangesNothing) {
  dial.SetAngle(4500);
  dial.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dial));
  const QImage before = dial.grab().toImage();
  // A click, a drag across the ring and an arrow key are all sent to the dial.
  QTest::mouseClick(&dial, Qt::LeftButton, {}, Polar(40, 200));
  QTest::mousePress(&dial, Qt::LeftButton, {}, Polar(40, 10));
  QTest::mouseMove(&dial, Polar(40, 300));
  QTest::mouseRelease(&dial, Qt::LeftButton, {}, Polar(40, 300));
  QTest::keyClick(&dial, Qt::Key_Right);
  EXPECT_EQ(dial.value(), 4500);
  EXPECT_EQ(dial.Angle(), 4500);
  // The grabbed image must match the one taken before the input, pixel for pixel.
  EXPECT_EQ(dial.grab().toImage(), before);
  // Typing into the entry field does not move the pointer either.
  QTest::keyClicks(dial.Edit(), "1");
  // Typing appends to the shown "45.00" without changing Angle.
  EXPECT_EQ(dial.Edit()->text(), "45.001");
  EXPECT_EQ(dial.Angle(), 4500);
}

// ---- Number entry ----

TEST(NumberEdit, TypedCharactersAreFiltered) {
  CNumberEdit edit;
  QTest::keyClicks(&edit, "12.5");
  EXPECT_EQ(edit.text(), "12.5");
  // Letters, the space, the plus sign and the comma are all dropped.
  QTest::keyClicks(&edit, "a Z+,");
  EXPECT_EQ(edit.text(), "12.5");
  QTest::keyClick(&edit, Qt::Key_Home);
  // Minus and the dot are accepted at any position, so the filter keeps characters and does not
  // check that the text is a valid number.
  QTest::keyClicks(&edit, "-");
  QTest::keyClick(&edit, Qt::Key_End);
  QTest::keyClicks(&edit, "-.");
  EXPECT_EQ(edit.text(), "-12.5-.");
  QTest::keyClick(&edit, Qt::Key_Backspace);
  EXPECT_EQ(edit.text(), "-12.5-");
  // Pasted text is not filtered.
  edit.clear();
  // insert bypasses the key filter.
  edit.insert("x9");
  EXPECT_EQ(edit.text(), "x9");
}

// ---- Hover button ----

class HoverButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(200, 100);
    button = new CHoverButton(&window);
    // The button is 64 x 42 and its pictures 60 x 38, leaving a margin of face around them.
    button->setGeometry(10, 10, 64, 42);
    ASSERT_TRUE(
        button->LoadBitmaps(IDB_STEP_FORWARD, IDB_STEP_FORWARD_HOVER, IDB_STEP_FORWARD_PRESSED));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  QImage Shot() { return button->grab().toImage(); }

  QWidget window;
  CHoverButton* button = nullptr;
};

TEST_F(HoverButtonTest, ThreeStatesShowTheirPictures) {
  const QImage normal = LoadBitmapResource(IDB_STEP_FORWARD);
  const QImage hover = LoadBitmapResource(IDB_STEP_FORWARD_HOVER);
  const QImage pressed = LoadBitmapResource(IDB_STEP_FORWARD_PRESSED);
  ASSERT_EQ(normal.size(), QSize(60, 38));
  // Points on the gradient (top and bottom) and on the triangle (centre).
  const QPoint probes[] = {{20, 4}, {45, 33}, {30, 19}};
  // The shot shows a picture when every probe, shifted by the offset, matches the picture's pixel.
  const auto shows = [&](const QImage& shot, const QImage& pic, QPoint offset) {
    for (QPoint p : probes) {
      if (shot.pixel(p + offset) != pic.pixel(p)) return false;
    }
    return true;
  };
  // The three pictures differ at (20, 4), so the probes can tell the states apart.
  EXPECT_NE(normal.pixel(20, 4), hover.pixel(20, 4));
  EXPECT_NE(hover.pixel(20, 4), pressed.pixel(20, 4));

  // The pointer starts outside the button, at (150, 80).
  QTest::mouseMove(&window, QPoint(150, 80));
  EXPECT_FALSE(button->IsHovering());
  QImage shot = Shot();
  EXPECT_TRUE(shows(shot, normal, {0, 0}));
  // Magenta corners show the button face; outside the picture, too.
  EXPECT_EQ(QColor(shot.pixel(0, 0)), Face(*button));
  // (62, 40) lies past the 60 x 38 picture.
  EXPECT_EQ(QColor(shot.pixel(62, 40)), Face(*button));

  QTest::mouseMove(&window, QPoint(40, 30));
  EXPECT_TRUE(button->IsHovering());
  EXPECT_TRUE(shows(Shot(), hover, {0, 0}));

  QTest::mousePress(button, Qt::LeftButton, {}, QPoint(30, 20));
  shot = Shot();
  EXPECT_TRUE(shows(shot, pressed, {1, 1}));  // shifted one pixel right and down
  // Column 0 is left uncovered by the one-pixel shift, so it shows the face.
  EXPECT_EQ(QColor(shot.pixel(0, 20)), Face(*button));
  QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(30, 20));

  QTest::mouseMove(&window, QPoint(150, 80));
  EXPECT_FALSE(button->IsHovering());
  EXPECT_TRUE(shows(Shot(), normal, {0, 0}));

  // Disabled: the empty inactive button, no picture.
  button->setEnabled(false);
  shot = Shot();
  // Disabled, the button shows no picture, not even the normal one.
  EXPECT_FALSE(shows(shot, normal, {0, 0}));
  EXPECT_NE(shot.pixel(30, 19), normal.pixel(30, 19));
}

TEST_F(HoverButtonTest, OnlyMagentaIsTransparent) {
  QImage pic(4, 1, QImage::Format_RGB32);
  // Only exact magenta is transparent; one step less red is drawn as it is.
  pic.setPixel(0, 0, qRgb(255, 0, 255));
  pic.setPixel(1, 0, qRgb(254, 0, 255));
  pic.setPixel(2, 0, qRgb(0, 0, 0));
  pic.setPixel(3, 0, qRgb(12, 200, 40));
  ASSERT_TRUE(button->SetBitmaps(pic, QImage(), QImage(), QImage()));
  const QImage shot = Shot();
  EXPECT_EQ(QColor(shot.pixel(0, 0)), Face(*button));
  EXPECT_EQ(shot.pixel(1, 0), qRgb(254, 0, 255));
  EXPECT_EQ(shot.pixel(2, 0), qRgb(0, 0, 0));
  EXPECT_EQ(shot.pixel(3, 0), qRgb(12, 200, 40));
  // No picture at all: only the face.
  ASSERT_TRUE(button->SetBitmaps(QImage(), QImage(), QImage(), QImage()));
  EXPECT_FALSE(button->HasBitmaps());
  EXPECT_EQ(QColor(Shot().pixel(3, 0)), Face(*button));
}

TEST_F(HoverButtonTest, FocusRectangleWhenAsked) {
  button->setFocus();
  ASSERT_TRUE(button->hasFocus());
  const auto bottomEdge = [&] {
    const QImage shot = Shot();
    QList<QRgb> row;
    for (int x = 0; x < shot.width(); ++x) row << shot.pixel(x, shot.height() - 1);
    return row;
  };
  const QList<QRgb> plain = bottomEdge();
  // The flag is set directly and then repainted.
  button->m_bDrawFocus = true;
  button->update();
  EXPECT_NE(bottomEdge(), plain);
  button->clearFocus();
  // Losing focus removes the rectangle even with the flag still set.
  EXPECT_EQ(bottomEdge(), plain);
}

TEST_F(HoverButtonTest, FastDoubleClickIsTwoClicks) {
  int clicks = 0;
  QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
  // (30, 30) in window coordinates lies inside the button, which spans 10 to 74 by 10 to 52. Both
  // clicks of the double click must emit clicked.
  QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(30, 30));
  EXPECT_EQ(clicks, 2);
}

}  // namespace
