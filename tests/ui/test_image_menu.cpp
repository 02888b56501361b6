/*
 * Tests that menus installed through CImageMenuFrame draw, in a column beside each item, the
 * picture of the registered tool-bar button that has the same command id. The fixture builds a
 * tool bar of picture buttons and a menu with three kinds of item: one with a picture, one
 * disabled with a picture, and one with no button. Open() registers the tool bar, then installs
 * the menu and pops it up. The tests then read pixels from a grab of the menu, or ask the frame
 * directly for tool-bar pictures by id.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QSet>
#include <QTest>
#include <QToolBar>

#include "ui/app/image_menu_frame.h"
#include "ui/app/image_menu_style.h"
#include "ui/common/control_id.h"
#include "ui/res/resource_ids.h"

namespace {

// A 35 x 15 tool-bar picture: transparent, a coloured block, a white block.
QIcon Picture(QColor colour) {
  // The size matches the tool-bar icon size set in SetUp, so the pixel offsets used by the tests
  // fall on the same picture pixels.
  QPixmap pm(35, 15);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  // fillRect(4, 3, 10, 9) covers x 4..13 and y 3..11, so (4, 3) and (13, 11) are its corners and
  // (3, 3) lies just outside it.
  p.fillRect(QRect(4, 3, 10, 9), colour);
  // The white block covers x 20..29 and y 3..11; the tests probe (22, 5) inside it.
  p.fillRect(QRect(20, 3, 10, 9), Qt::white);
  return QIcon(pm);
}

// The id goes into both data() and the object name, so a menu action and a tool-bar action are
// separate objects linked only by their shared id.
QAction* Command(QWidget* owner, int id, const QString& text) {
  auto* a = new QAction(text, owner);
  a->setData(id);
  a->setObjectName(ControlName(id));
  return a;
}

class ImageMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    toolBar = new QToolBar(&frame);
    toolBar->setIconSize(QSize(35, 15));
    frame.addToolBar(toolBar);
    for (int id : {ID_FILE_OPEN, ID_SAVE_DATA_AS, ID_SAVE_IMAGE_AS}) {
      // Tool-bar buttons have no text, only the red picture.
      QAction* b = Command(&frame, id, QString());
      b->setIcon(Picture(QColor(220, 30, 30)));
      toolBar->addAction(b);
      toolBar->addSeparator();
    }
    menu = frame.menuBar()->addMenu(QString::fromUtf8("ﾌｧｲﾙ(&F)"));
    open = Command(&frame, ID_FILE_OPEN, QString::fromUtf8("開く(&O)...\tCtrl+O"));
    saveData = Command(&frame, ID_SAVE_DATA_AS, QString::fromUtf8("名前を付けて保存(&A)"));
    // Disabled so that its picture is drawn as the one-colour silhouette checked in
    // ItemsShowTheirToolBarPictures.
    saveData->setEnabled(false);
    menu->addAction(open);
    menu->addAction(saveData);
    menu->addSeparator();
    // ID_APP_EXIT has no tool-bar button, so this row's image column must stay empty.
    exitItem = Command(&frame, ID_APP_EXIT, QString::fromUtf8("ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)"));
    menu->addAction(exitItem);
  }

  void Open() {
    frame.RegisterImageToolBar(toolBar);
    frame.InstallImageMenu(menu);
    frame.show();
    menu->popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  }
  // qobject_cast yields null if the installed style is not an ImageMenuStyle; the first test
  // asserts it is set.
  const ImageMenuStyle* Style() const { return qobject_cast<ImageMenuStyle*>(menu->style()); }
  // The colours inside the image area of an item.
  QSet<QRgb> ColumnColours(const QImage& shot, QAction* a) const {
    const QRect item = menu->actionGeometry(a);
    // The picture area is the column width less the frame's m_imageGap and 2 more pixels. The scan
    // below skips the item's top and bottom rows and its first two columns, which keeps the frame
    // edges out of the colour set.
    const int width = Style()->ImageColumnSize().width() - frame.m_imageGap - 2;
    QSet<QRgb> colours;
    for (int y = item.top() + 1; y < item.bottom(); ++y) {
      for (int x = item.left() + 2; x < item.left() + width; ++x) colours.insert(shot.pixel(x, y));
    }
    return colours;
  }

  CImageMenuFrame frame;
  QToolBar* toolBar = nullptr;
  QMenu* menu = nullptr;
  QAction* open = nullptr;
  QAction* saveData = nullptr;
  QAction* exitItem = nullptr;
};

TEST_F(ImageMenuTest, ColumnFollowsTheMeasuringRule) {
  Open();
  ASSERT_NE(Style(), nullptr);
  // For 35 x 15 pictures the test expects a 40 x 17 image column.
  EXPECT_EQ(Style()->ImageColumnSize(), QSize(40, 17));
  const int h = menu->actionGeometry(open).height();
  EXPECT_GE(h, 17);
  // Rows without a picture and disabled rows get the same height as a row with a picture.
  EXPECT_EQ(menu->actionGeometry(exitItem).height(), h);
  EXPECT_EQ(menu->actionGeometry(saveData).height(), h);
}

TEST_F(ImageMenuTest, ItemsShowTheirToolBarPictures) {
  Open();
  const QImage shot = menu->grab().toImage();
  const QRgb menuColour = menu->palette().color(QPalette::Window).rgb();
  const QRect item = menu->actionGeometry(open);
  // The picture is centred in the image area: x = 1, y = (height - 15) / 2 + 1.
  const QPoint at = item.topLeft() + QPoint(1, (item.height() - 15) / 2 + 1);
  // The corners (4, 3) and (13, 11) of the red block show that the whole 10 x 9 block is drawn
  // unscaled at the offset given above.
  EXPECT_EQ(QColor(shot.pixel(at + QPoint(4, 3))), QColor(220, 30, 30));
  EXPECT_EQ(QColor(shot.pixel(at + QPoint(13, 11))), QColor(220, 30, 30));
  EXPECT_EQ(shot.pixel(at + QPoint(3, 3)), menuColour);  // transparent picture pixel
  EXPECT_EQ(QColor(shot.pixel(at + QPoint(22, 5))), QColor(Qt::white));

  // No tool-bar button: an empty column.
  EXPECT_EQ(ColumnColours(shot, exitItem), QSet<QRgb>{menuColour});

  // Disabled: a one-colour silhouette; white picture pixels stay menu colour.
  const QSet<QRgb> grey = ColumnColours(shot, saveData);
  // Exactly two colours: the menu background and one silhouette colour.
  EXPECT_EQ(grey.size(), 2);
  EXPECT_TRUE(grey.contains(menuColour));
  const QRect dis = menu->actionGeometry(saveData);
  const QPoint d = dis.topLeft() + QPoint(1, (dis.height() - 15) / 2 + 1);
  // (6, 5) is inside the red block, so it takes the silhouette colour.
  EXPECT_NE(shot.pixel(d + QPoint(6, 5)), menuColour);
  EXPECT_EQ(shot.pixel(d + QPoint(22, 5)), menuColour);
}

TEST_F(ImageMenuTest, HighlightedItemHasARaisedFrame) {
  Open();
  menu->setActiveAction(open);
  const QImage shot = menu->grab().toImage();
  const QRect item = menu->actionGeometry(open);
  const int areaW = Style()->ImageColumnSize().width() - frame.m_imageGap - 2;
  const int areaH = item.height();
  const QPalette pal = menu->palette();
  // Light on the left and top edges and Dark on the right edge make the frame look raised.
  EXPECT_EQ(shot.pixel(item.topLeft() + QPoint(1, areaH / 2)), pal.color(QPalette::Light).rgb());
  EXPECT_EQ(shot.pixel(item.topLeft() + QPoint(areaW / 2, 0)), pal.color(QPalette::Light).rgb());
  EXPECT_EQ(shot.pixel(item.topLeft() + QPoint(areaW, areaH / 2)), pal.color(QPalette::Dark).rgb());
  // The rest of the row is highlighted; the picture still shows.
  EXPECT_EQ(shot.pixel(item.topLeft() + QPoint(areaW + 10, 1)),
            pal.color(QPalette::Highlight).rgb());
  const QPoint at = item.topLeft() + QPoint(1, (areaH - 15) / 2 + 1);
  EXPECT_EQ(QColor(shot.pixel(at + QPoint(6, 5))), QColor(220, 30, 30));
}

// A checked command with a picture shows its state as a sunken picture,
// highlighted or not.
TEST_F(ImageMenuTest, CheckedItemHasASunkenFrame) {
  open->setCheckable(true);
  open->setChecked(true);
  Open();
  const QRect item = menu->actionGeometry(open);
  const int areaW = Style()->ImageColumnSize().width() - frame.m_imageGap - 2;
  const int areaH = item.height();
  const QPalette pal = menu->palette();
  for (bool highlighted : {false, true}) {
    // Activating the exit item leaves open unhighlighted, so both states are covered.
    menu->setActiveAction(highlighted ? open : exitItem);
    const QImage shot = menu->grab().toImage();
    // The edges are the reverse of the raised frame: Dark on the left and Light on the right.
    EXPECT_EQ(shot.pixel(item.topLeft() + QPoint(1, areaH / 2)), pal.color(QPalette::Dark).rgb())
        << highlighted;
    EXPECT_EQ(shot.pixel(item.topLeft() + QPoint(areaW, areaH / 2)),
              pal.color(QPalette::Light).rgb())
        << highlighted;
  }
  // Unchecked, the plain picture again.
  open->setChecked(false);
  menu->setActiveAction(exitItem);
  const QImage plain = menu->grab().toImage();
  // With no check and no highlight, the left edge shows the plain background, so no frame is
  // drawn.
  EXPECT_EQ(plain.pixel(item.topLeft() + QPoint(1, areaH / 2)), pal.color(QPalette::Window).rgb());
}

TEST(ImageMenu, WithoutToolBarsMenusKeepTheStandardLook) {
  CImageMenuFrame frame;
  QMenu* styled = frame.menuBar()->addMenu("A");
  // The plain menu has no parent and is never installed, so it serves as the reference for the
  // standard look.
  QMenu plain;
  for (QMenu* m : {styled, &plain}) {
    m->addAction(Command(&frame, ID_FILE_OPEN, QString::fromUtf8("開く(&O)...\tCtrl+O")));
    m->addAction(Command(&frame, ID_APP_EXIT, QString::fromUtf8("終了(&X)")));
  }
  frame.InstallImageMenu(styled);
  EXPECT_EQ(styled->sizeHint(), plain.sizeHint());
  // Identical pixels as well as size show that nothing is added when no tool bar is registered.
  EXPECT_EQ(styled->grab().toImage(), plain.grab().toImage());
}

TEST(ImageMenu, FirstToolBarInTheSetWins) {
  CImageMenuFrame frame;
  QToolBar* a = new QToolBar(&frame);
  QToolBar* b = new QToolBar(&frame);
  for (QToolBar* t : {a, b}) {
    t->setIconSize(QSize(35, 15));
    QAction* act = Command(&frame, ID_FILE_OPEN, QString());
    act->setIcon(Picture(t == a ? Qt::red : Qt::blue));
    t->addAction(act);
  }
  frame.RegisterImageToolBar(b);
  frame.RegisterImageToolBar(a);
  frame.RegisterImageToolBar(b);  // no duplicates
  // The winner is chosen by pointer order, not registration order, so "first" means first in a set
  // ordered by address.
  const QColor expected = std::less<QToolBar*>()(a, b) ? QColor(Qt::red) : QColor(Qt::blue);
  // (5, 5) lies inside the coloured block.
  EXPECT_EQ(frame.ToolBarImage(ID_FILE_OPEN).toImage().pixelColor(5, 5), expected);
  // An id with no button on any registered tool bar yields a null pixmap.
  EXPECT_TRUE(frame.ToolBarImage(ID_APP_EXIT).isNull());
  // A destroyed tool bar leaves the set.
  delete (std::less<QToolBar*>()(a, b) ? a : b);
  EXPECT_EQ(frame.ToolBarImage(ID_FILE_OPEN).toImage().pixelColor(5, 5),
            expected == QColor(Qt::red) ? QColor(Qt::blue) : QColor(Qt::red));
}

}  // namespace
