// Saving the current image, the save-as options panel and the batch export
// dialog, driven by real events on the real widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "command_fixture.h"
#include "core/datafile/demo_data.h"
#include "core/datafile/lum_format.h"
#include "core/export/export_job.h"
#include "core/imaging/codecs.h"
#include "core/imaging/dib.h"
#include "core/imaging/frame_surface.h"
#include "core/imaging/scale_bar.h"
#include "core/imaging/stored_image.h"
#include "core/platform/message_hook.h"
#include "texts_fit.h"
#include "ui/app/main_frame.h"
#include "ui/common/control_id.h"
#include "ui/export/batch_export_dlg.h"
#include "ui/export/save_as_dlg.h"
#include "ui/res/resource_ids.h"

namespace {

// Item texts in order, so a whole list can be compared at once.
QStringList Items(const QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

// Picks item index of a combo as a user does, with the keyboard.
void Choose(QComboBox* combo, int index) {
  // Each Down or Up press moves one item, so the loops stop at the wanted index with the change
  // made as a user's keyboard choice.
  combo->setFocus();
  while (combo->currentIndex() < index) QTest::keyClick(combo, Qt::Key_Down);
  while (combo->currentIndex() > index) QTest::keyClick(combo, Qt::Key_Up);
}

void Type(QLineEdit* edit, const QString& text) {
  // selectAll before typing makes the keys replace the old text instead of adding to it.
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, text);
}

// Collects the messages shown while it lives.
struct Messages {
  // Records every shown message and keeps the previous hook; the destructor puts that hook back,
  // so messages are caught only while the object is in scope.
  Messages() {
    previous = SetMessageHook([this](const std::string& text, const std::string&, MessageIcon) {
      texts.push_back(QString::fromStdString(text));
    });
  }
  ~Messages() { SetMessageHook(previous); }
  MessageHook previous;
  QStringList texts;
};

DibBuffer DecodeFile(const QString& path, unsigned format) {
  // Returns an empty buffer when the file cannot be opened or decoded; format selects the decoder.
  std::FILE* fp = std::fopen(path.toLocal8Bit().constData(), "rb");
  DibBuffer dib;
  // A failed decode clears whatever was partly filled.
  if (fp && !DecodeStoredImage(fp, format, dib)) dib.clear();
  if (fp) std::fclose(fp);
  return dib;
}

}  // namespace

TEST(SaveAsDlg, PanelPresetsInterplayAndReadBack) {
  QTemporaryDir dir;
  // Filters come as description and pattern pairs separated by '|' and closed by '||'.
  CSaveAsDlg dlg(nullptr, QStringLiteral("ＬＵＭデータの保存"),
                 QStringLiteral("LUM Files (*.lum)|*.lum||"), QStringLiteral("lum"));
  // Presets are set before show, which puts them into the panel: format 2 selects PNG, and the
  // resize edits show 1600 x 1200 but stay off under "No resize".
  dlg.m_nFormat = 2;
  dlg.m_nResizeX = 1600;
  dlg.m_nResizeY = 1200;
  dlg.setDirectory(dir.path());
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));

  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("ＬＵＭデータの保存"));
  EXPECT_EQ(dlg.nameFilters(), QStringList{QStringLiteral("LUM Files (*.lum)")});
  EXPECT_TRUE(dlg.testOption(QFileDialog::DontUseNativeDialog));
  ASSERT_NE(dlg.OptionsPanel(), nullptr);
  EXPECT_TRUE(dlg.OptionsPanel()->isVisible());
  QComboBox* size = dlg.findChild<QComboBox*>(ControlName(IDC_SAVEAS_SIZE));
  QComboBox* format = dlg.findChild<QComboBox*>(ControlName(IDC_SAVEAS_FORMAT));
  QLineEdit* x = dlg.findChild<QLineEdit*>(ControlName(IDC_SAVEAS_RESIZE_X));
  QLineEdit* y = dlg.findChild<QLineEdit*>(ControlName(IDC_SAVEAS_RESIZE_Y));
  ASSERT_TRUE(size && format && x && y);
  EXPECT_EQ(Items(size), (QStringList{"No resize", "Resize ", "640 x 480", "1024 x 768",
                                      "1280 x 960", "1600 x 1200"}));
  EXPECT_EQ(Items(format), (QStringList{"BMP", "JPG", "PNG"}));
  EXPECT_EQ(size->currentIndex(), 0);
  // Every text of the panel must fit its control at the current font.
  textsfit::ExpectTextsFit(*dlg.OptionsPanel());
  EXPECT_EQ(format->currentIndex(), 2);
  EXPECT_EQ(x->text(), QStringLiteral("1600"));
  EXPECT_EQ(y->text(), QStringLiteral("1200"));
  EXPECT_FALSE(x->isEnabled());
  EXPECT_FALSE(y->isEnabled());

  // The edits take input only for "Resize ".
  Choose(size, 1);
  EXPECT_EQ(dlg.m_nSizeChoice, 1);
  EXPECT_TRUE(x->isEnabled() && y->isEnabled());
  // A preset size such as 1024 x 768 turns the edits off again.
  Choose(size, 3);
  EXPECT_FALSE(x->isEnabled() || y->isEnabled());
  Choose(size, 1);
  Type(x, QStringLiteral("800"));
  Type(y, QStringLiteral("600"));
  Choose(format, 1);
  EXPECT_EQ(dlg.m_nFormat, 1);

  dlg.selectFile(dir.filePath(QStringLiteral("out")));
  static_cast<QDialog&>(dlg).accept();  // as the dialog's own button does
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  // No extension was typed, so the default suffix lum is appended.
  EXPECT_EQ(dlg.PathName(), dir.filePath(QStringLiteral("out.lum"))) << "default extension";
  EXPECT_EQ(dlg.m_nSizeChoice, 1);
  EXPECT_EQ(dlg.m_nResizeX, 800);
  EXPECT_EQ(dlg.m_nResizeY, 600);
  EXPECT_EQ(dlg.m_nFormat, 1);

  // A second run starts at "No resize" again; Cancel reads the edits back
  // too, and text that is not a number reads as 0.
  dlg.show();
  EXPECT_EQ(size->currentIndex(), 0);
  EXPECT_EQ(dlg.m_nSizeChoice, 0);
  // The format chosen last time stays; only the size choice starts over.
  EXPECT_EQ(format->currentIndex(), 1);
  EXPECT_EQ(x->text(), QStringLiteral("800"));
  EXPECT_FALSE(x->isEnabled());
  Choose(size, 1);
  Type(x, QStringLiteral("-12"));
  Type(y, QStringLiteral("12px"));
  dlg.reject();
  // Values are read back on reject too: "-12" parses as -12, while "12px" is not a number and
  // gives 0.
  EXPECT_EQ(dlg.m_nResizeX, -12);
  EXPECT_EQ(dlg.m_nResizeY, 0);
}

TEST(SaveAsDlg, FiltersFromPairsAndTheChosenFiltersExtension) {
  // Only the descriptions become Qt name filters; the patterns and the closing '||' are dropped.
  EXPECT_EQ(NameFiltersFromPairs(QStringLiteral(
                "BMP File (*.bmp)|*.bmp|JPEG File (*.jpg)|*.jpg|PNG File (*.png)|*.png||")),
            (QStringList{"BMP File (*.bmp)", "JPEG File (*.jpg)", "PNG File (*.png)"}));
  CSaveAsDlg dlg(nullptr, QString(),
                 QStringLiteral("BMP File (*.bmp)|*.bmp|PNG File (*.png)|*.png||"),
                 QStringLiteral("bmp"), false);
  EXPECT_EQ(dlg.OptionsPanel(), nullptr);
  EXPECT_EQ(dlg.defaultSuffix(), QStringLiteral("bmp"));
  dlg.selectNameFilter(QStringLiteral("PNG File (*.png)"));
  // Emitted directly, as the dialog's type list would; the default suffix then follows the chosen
  // filter's pattern, bmp becoming png.
  emit dlg.filterSelected(QStringLiteral("PNG File (*.png)"));
  EXPECT_EQ(dlg.defaultSuffix(), QStringLiteral("png"));
}

namespace {

// A main frame with the view over generated frames of an odd width.
class SaveImageTest : public ::testing::Test {
 protected:
  // No data is filled here; each test fills the document and calls OnInitialUpdate itself.
  void SetUp() override {
    frame = std::make_unique<CMainFrame>(&info);
    hub.forward = frame.get();
    view = new CTurnsightView(&info, &hub);
    view->SetDocument(&doc);
    frame->SetView(view);
  }
  // Commands are found as QActions by the name ControlName gives their id.
  QAction* Act(int id) { return frame->findChild<QAction*>(ControlName(id)); }
  // Runs the command and answers its file dialog with path, under the filter
  // of that index when one is given.
  void SaveAs(const QString& path, int filter = -1) {
    // The handler runs once the command's dialog is modal: it checks the plain image filters and
    // the missing options panel, optionally switches the filter by index, picks the path and
    // accepts.
    WhenModal([path, filter](QWidget* modal) {
      auto* dlg = qobject_cast<CSaveAsDlg*>(modal);
      if (!dlg) return false;
      EXPECT_EQ(dlg->OptionsPanel(), nullptr);
      EXPECT_EQ(dlg->nameFilters(),
                (QStringList{"BMP File (*.bmp)", "JPEG File (*.jpg)", "PNG File (*.png)"}));
      EXPECT_EQ(dlg->defaultSuffix(), QStringLiteral("bmp"));
      if (filter >= 0) dlg->selectNameFilter(dlg->nameFilters().at(filter));
      dlg->selectFile(path);
      static_cast<QDialog*>(dlg)->accept();
      return true;
    });
    // The tests read the written file right after this returns.
    frame->RunCommand(ID_SAVE_IMAGE_AS);
  }

  QTemporaryDir dir;
  ViewerInfo info;
  viewfix::TestDocument doc;
  viewfix::RecordingHub hub;
  std::unique_ptr<CMainFrame> frame;
  CTurnsightView* view = nullptr;
};

}  // namespace

TEST_F(SaveImageTest, WritesTheSurfaceAsLastRenderedAtTheDataSize) {
  EXPECT_FALSE(Act(ID_SAVE_IMAGE_AS)->isEnabled()) << "no frame before data is opened";
  // Frames of 33 x 20, an odd width, at tilts 0 and 25.
  doc.Fill(info, viewfix::TiltRuns({0, 25}, 30), 33, 20);
  frame->resize(800, 600);
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
  view->OnInitialUpdate();
  EXPECT_TRUE(Act(ID_SAVE_IMAGE_AS)->isEnabled());
  view->ShowAngle(37.5);  // tilt 0 turns the picture in the plane
  view->viewport()->repaint();
  ASSERT_NE(view->Surface(), nullptr);
  // The reference picture is the surface packed at the data's 33 x 20, not at the window's size.
  const DibBuffer shown = view->Surface()->ToPackedDib(33, 20);

  for (const char* name : {"a.png", "a.bmp", "a.jpg"}) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    SaveAs(path);
    // The third character picks the format: 'p' is PNG (2), 'b' BMP (0), anything else JPG (1).
    const unsigned format = name[2] == 'p' ? 2 : name[2] == 'b' ? 0 : 1;
    const DibBuffer saved = DecodeFile(path, format);
    ASSERT_EQ(saved.size(), shown.size()) << name << ": the data's size, not the window's";
    // JPEG is lossy, so each byte may differ by up to 40; the other two formats must match byte
    // for byte.
    if (format == 1) {
      int worst = 0;
      // The first 40 bytes are left out of this comparison and of the exact one below.
      for (size_t i = 40; i < saved.size(); ++i)
        worst = std::max(worst, std::abs(int(saved[i]) - int(shown[i])));
      EXPECT_LE(worst, 40) << name;
    } else {
      EXPECT_EQ(0, std::memcmp(saved.data() + 40, shown.data() + 40, saved.size() - 40)) << name;
    }
  }
  // The extension decides in any letter case, whatever the chosen filter.
  const struct {
    const char* name;
    int filter;
    const char* magic;
  } named[] = {{"b.JPG", -1, "\xff\xd8"},
               {"b.PNG", -1, "\x89P"},
               {"b.jpeg", -1, "\xff\xd8"},
               {"b.Bmp", 2, "BM"},
               {"c.png", 1, "\x89P"}};
  // Each file's first two bytes are matched with the signature for its extension: "b.Bmp" under
  // the PNG filter is still BMP, and "c.png" under the JPEG filter is still PNG.
  for (const auto& n : named) {
    const QString path = dir.filePath(QString::fromLatin1(n.name));
    SaveAs(path, n.filter);
    FILE* fp = std::fopen(path.toLocal8Bit().constData(), "rb");
    ASSERT_NE(fp, nullptr) << n.name;
    char magic[2] = {};
    EXPECT_EQ(std::fread(magic, 1, 2, fp), 2u);
    std::fclose(fp);
    EXPECT_EQ(std::string(magic, 2), n.magic) << n.name << " filter " << n.filter;
  }

  // A file that cannot be made is reported.
  Messages messages;
  // The folder "gone" does not exist, so the file cannot be created.
  SaveAs(dir.filePath(QStringLiteral("gone/c.png")));
  EXPECT_EQ(messages.texts, QStringList{QStringLiteral("画像ファイルを保存出来ませんでした.")});
}

// A saved picture is told in the status bar with its path, and the picture
// dialog comes back where it was put.
TEST_F(SaveImageTest, SaysWhereItWroteAndStartsThereNextTime) {
  // Remembered folders are removed before and after, so no other run's folder can become the start
  // directory.
  QSettings().remove(QStringLiteral("Folders"));
  doc.Fill(info, viewfix::TiltRuns({0, 25}, 30), 33, 20);
  frame->resize(800, 600);
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
  view->OnInitialUpdate();
  const QString pictures = dir.filePath(QStringLiteral("pictures"));
  ASSERT_TRUE(QDir().mkpath(pictures));
  SaveAs(pictures + QStringLiteral("/a.png"));
  ASSERT_TRUE(QFileInfo::exists(pictures + QStringLiteral("/a.png")));
  // The status bar names the full path that was written.
  EXPECT_EQ(frame->statusBar()->currentMessage(),
            QString::fromUtf8("保存しました: ") + pictures + QStringLiteral("/a.png"));

  QString start;
  // The second run only reads the folder the dialog opens in, then cancels.
  WhenModal([&start](QWidget* modal) {
    auto* dlg = qobject_cast<CSaveAsDlg*>(modal);
    if (!dlg) return false;
    start = dlg->directory().absolutePath();
    dlg->reject();
    return true;
  });
  frame->RunCommand(ID_SAVE_IMAGE_AS);
  // It opens in the folder of the last save.
  EXPECT_EQ(start, pictures);
  QSettings().remove(QStringLiteral("Folders"));
}

// Names typed into the dialog and Enter pressed, as a user does: one whose
// extension names another format is told and the dialog stays; one without
// an extension gets the chosen file type's.
TEST_F(SaveImageTest, ANameOfAnotherFormatIsToldAndTheDialogStays) {
  doc.Fill(info, viewfix::TiltRuns({0, 25}, 30), 33, 20);
  frame->resize(800, 600);
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
  view->OnInitialUpdate();
  Messages messages;
  QStringList stayed;
  // Everything happens inside the modal dialog, with each typed name confirmed by Return in the
  // name field.
  WhenModal([&](QWidget* modal) {
    auto* dlg = qobject_cast<CSaveAsDlg*>(modal);
    if (!dlg) return false;
    dlg->setDirectory(dir.path());
    auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* types = dlg->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    if (!name || !types) return true;  // fails below: nothing written
    // TIFF, GIF, an unknown extension, and a name whose last extension is .tiff all keep the
    // dialog up; the last one shows that the final extension decides.
    for (const char* typed : {"pic.tif", "pic.GIF", "pic.xyz", "pic.png.tiff"}) {
      Type(name, QString::fromLatin1(typed));
      QTest::keyClick(name, Qt::Key_Return);
      // A result of 0 while still visible means the dialog was not accepted.
      if (dlg->isVisible() && dlg->result() == 0) stayed << QString::fromLatin1(typed);
    }
    Choose(types, 2);  // PNG File (*.png)
    Type(name, QStringLiteral("pic"));
    // With no extension typed, the chosen PNG filter's extension is added.
    QTest::keyClick(name, Qt::Key_Return);
    return true;
  });
  frame->RunCommand(ID_SAVE_IMAGE_AS);

  EXPECT_EQ(stayed, (QStringList{"pic.tif", "pic.GIF", "pic.xyz", "pic.png.tiff"}));
  const QString rest =
      QString::fromUtf8(" はここでは書き出せません。.bmp、.jpg または .png を使ってください。");
  // Known formats are named in upper case, an unknown one by its extension as typed, here ".xyz".
  EXPECT_EQ(messages.texts,
            (QStringList{"TIFF" + rest, "GIF" + rest, ".xyz" + rest, "TIFF" + rest}));
  // Only the accepted name reached the disk.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"pic.png"});
  const DibBuffer saved = DecodeFile(dir.filePath(QStringLiteral("pic.png")), 2);
  EXPECT_EQ(saved.size(), view->Surface()->ToPackedDib(33, 20).size());
}

// With stereo on, the picture saved is the composed one, pixel for pixel,
// at its own size: the anaglyph, or the pair side by side.
TEST_F(SaveImageTest, WritesTheStereoPictureWhenStereoIsOn) {
  doc.Fill(info, viewfix::TiltRuns({25}, 10), 33, 20);
  view->OnInitialUpdate();
  // The pair around slot 1's current frame with the same 6 later given to SetStereo; its two
  // frames are read from the store and composed separately as the expected picture.
  const StereoPair pair = StereoPairAt(info, 1, info.tiltSlots[1].current, 6);
  ASSERT_EQ(pair.status, StereoPairStatus::Ok);
  DibBuffer left(doc.frameSize), right(doc.frameSize);
  ASSERT_TRUE(doc.store.ReadFrame(uint32_t(pair.left), doc.frameSize, left.data()));
  ASSERT_TRUE(doc.store.ReadFrame(uint32_t(pair.right), doc.frameSize, right.data()));
  for (StereoMode mode : {StereoMode::Anaglyph, StereoMode::CrossEyed}) {
    SCOPED_TRACE(StereoModeName(mode));
    // With stereo on, the save writes the composed picture at its own size.
    frame->SetStereo(true, mode, 6);
    const QString path = dir.filePath(QStringLiteral("%1.png").arg(StereoModeName(mode)));
    SaveAs(path);
    const DibBuffer composed = ComposeStereo(mode, left, right);
    const DibBuffer saved = DecodeFile(path, 2);
    ASSERT_EQ(saved.size(), composed.size());
    EXPECT_EQ(0, std::memcmp(saved.data() + 40, composed.data() + 40, saved.size() - 40));
  }
  // Stereo is turned off and its settings removed, so later tests start plain.
  frame->SetStereo(false, StereoMode::Anaglyph, 6);
  QSettings().remove(QStringLiteral("Stereo"));
}

// With the scale bar shown the saved picture carries the bar laid out for
// the picture's own pixels; a side-by-side pair takes one bar over the pair.
TEST_F(SaveImageTest, DrawsTheScaleBarIntoThePictureWhileShown) {
  doc.Fill(info, viewfix::TiltRuns({25}, 10), 240, 180);
  view->OnInitialUpdate();
  CalibrationTable table;
  // 0.25 for the default key; the same value draws the expected bar below.
  ASSERT_EQ(table.Set("", 0.25), CalibrationError::None);
  frame->SetCalibration(table);
  const ScaleBarOptions options{ScaleBarCorner::BottomLeft, 0};
  frame->SetScaleBar(true, options);
  for (StereoMode mode : {StereoMode::Anaglyph, StereoMode::Parallel}) {
    const bool stereo = mode == StereoMode::Parallel;
    SCOPED_TRACE(stereo ? "stereo pair" : "plain");
    frame->SetStereo(stereo, mode, 6);
    // Plain mode uses the surface at the data size 240 x 180, Parallel the stereo picture at its
    // own size, with one bar over the pair.
    const CFrameSurface& shown = stereo ? *view->StereoPicture() : *view->Surface();
    DibBuffer want =
        stereo ? shown.ToPackedDib(shown.Width(), shown.Height()) : shown.ToPackedDib(240, 180);
    const DibBuffer plain = want;
    // The expected picture is the plain one with the bar drawn using the same scale and options.
    ASSERT_TRUE(DrawScaleBar(want, 0.25, options));
    const QString path = dir.filePath(stereo ? QStringLiteral("s.png") : QStringLiteral("p.png"));
    SaveAs(path);
    const DibBuffer saved = DecodeFile(path, 2);
    ASSERT_EQ(saved.size(), want.size());
    EXPECT_EQ(0, std::memcmp(saved.data() + 40, want.data() + 40, saved.size() - 40));
    // The saved picture must differ from the plain one, so the bar is really in it.
    EXPECT_NE(0, std::memcmp(saved.data() + 40, plain.data() + 40, saved.size() - 40));
  }
  frame->SetStereo(false, StereoMode::Anaglyph, 6);
  frame->SetScaleBar(false, options);
  frame->SetCalibration({});
  QSettings settings;
  // Every settings group this test touched is removed.
  for (const char* group : {"Stereo", "ScaleBar", "Calibration"}) settings.remove(group);
}

namespace {

class BatchExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    // Steps run with no first delay; TearDown restores the default.
    CStepJobDialog::SetFirstDelayOverride(0);
    // The output path ends in a separator, the same form Browse puts into the folder field.
    m_out = m_dir.filePath(QStringLiteral("out/"));
    QDir().mkpath(m_out);
  }
  void TearDown() override { CStepJobDialog::SetFirstDelayOverride(-1); }

  // Three PNG images 24 x 16 at tilt 25, angles 0, 120, 240.
  std::string MakeData(unsigned format = 2, bool upright = false, int badImage = -1) {
    const std::string path = m_dir.filePath(QStringLiteral("set.lum")).toStdString();
    DataInfo info = NewDataInfo();
    info.format = uint16_t(format);
    info.width = 24;
    info.height = 16;
    info.imageCount = 3;
    info.upright = upright ? 1 : 0;
    // Bit 1: the images belong to tilt slot 1.
    info.tiltMask = 0x02;
    LumWriter writer;
    EXPECT_TRUE(writer.Create(path, info));
    for (int i = 0; i < 3; ++i) {
      std::vector<uint8_t> file =
          EncodeImageFile(RenderDemoView(24, 16, 25, 120 * i, true), format, 90);
      // badImage replaces that image's bytes with ten 'x's, which no decoder reads.
      if (i == badImage) file.assign(10, 'x');
      EXPECT_TRUE(writer.AddImage(25, uint16_t(120 * i), file.data(), file.size()));
    }
    EXPECT_TRUE(writer.Close());
    return path;
  }
  // File names only, sorted by name, for comparing the written set.
  QStringList OutFiles() const { return QDir(m_out).entryList(QDir::Files, QDir::Name); }

  QTemporaryDir m_dir;
  QString m_out;
};

}  // namespace

TEST_F(BatchExportTest, OpensWithThePresetsOfTheHeader) {
  // Format 1 and upright data: the dialog presets JPG and disables the rotate box.
  ExportJob job(MakeData(1, true));
  CBatchExportDlg dlg(job, nullptr);
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("画像データの一括出力"));
  EXPECT_EQ(dlg.property("ctrlId").toInt(), IDD_BATCH_EXPORT);
  EXPECT_EQ(Items(dlg.SizeCombo()), (QStringList{"No resize", "Resize", "640 x 480", "1024 x 768",
                                                 "1280 x 960", "1600 x 1200"}));
  EXPECT_EQ(Items(dlg.FormatCombo()), (QStringList{"BMP", "JPG", "PNG"}));
  EXPECT_EQ(dlg.FormatCombo()->currentIndex(), 1);
  EXPECT_EQ(dlg.SizeCombo()->currentIndex(), 0);
  // The resize edits start at the data's 24 x 16.
  EXPECT_EQ(dlg.ResizeXEdit()->text(), QStringLiteral("24"));
  EXPECT_EQ(dlg.ResizeYEdit()->text(), QStringLiteral("16"));
  EXPECT_FALSE(dlg.ResizeXEdit()->isEnabled());
  EXPECT_FALSE(dlg.RotateCheck()->isEnabled()) << "upright data is not turned";
  EXPECT_FALSE(dlg.RotateCheck()->isChecked());
  EXPECT_TRUE(dlg.FolderEdit()->isReadOnly());
  EXPECT_EQ(dlg.OkButton()->text(), QStringLiteral("OK"));
  EXPECT_EQ(dlg.CancelButton()->text(), QStringLiteral("ｷｬﾝｾﾙ"));
  EXPECT_EQ(dlg.BrowseButton()->text(), QStringLiteral("参照(&B)"));
  EXPECT_TRUE(dlg.OkButton()->isDefault());
  textsfit::ExpectTextsFit(dlg);

  // Data that cannot be opened falls back to BMP, 640 x 480 and an enabled rotate box.
  ExportJob none(m_dir.filePath(QStringLiteral("none.lum")).toStdString());
  CBatchExportDlg fallback(none, nullptr);
  EXPECT_EQ(fallback.FormatCombo()->currentIndex(), 0);
  EXPECT_EQ(fallback.ResizeXEdit()->text(), QStringLiteral("640"));
  EXPECT_EQ(fallback.ResizeYEdit()->text(), QStringLiteral("480"));
  EXPECT_TRUE(fallback.RotateCheck()->isEnabled());
}

TEST_F(BatchExportTest, RotateBoxAndSizeComboInterplay) {
  ExportJob job(MakeData());
  CBatchExportDlg dlg(job, nullptr);
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  ASSERT_TRUE(dlg.RotateCheck()->isEnabled());
  // A preset size, then checking rotate: the size resets to "No resize" and locks; unchecking
  // unlocks it but keeps "No resize".
  Choose(dlg.SizeCombo(), 3);
  EXPECT_EQ(dlg.m_nSizeChoice, 3);
  QTest::mouseClick(dlg.RotateCheck(), Qt::LeftButton);
  ASSERT_TRUE(dlg.RotateCheck()->isChecked());
  EXPECT_EQ(dlg.SizeCombo()->currentIndex(), 0);
  EXPECT_FALSE(dlg.SizeCombo()->isEnabled());
  QTest::mouseClick(dlg.RotateCheck(), Qt::LeftButton);
  EXPECT_TRUE(dlg.SizeCombo()->isEnabled());
  EXPECT_EQ(dlg.SizeCombo()->currentIndex(), 0);

  Choose(dlg.SizeCombo(), 1);
  EXPECT_TRUE(dlg.ResizeXEdit()->isEnabled() && dlg.ResizeYEdit()->isEnabled());
  // With "Resize" chosen, checking rotate resets the combo but leaves the edits enabled.
  QTest::mouseClick(dlg.RotateCheck(), Qt::LeftButton);
  EXPECT_EQ(dlg.SizeCombo()->currentIndex(), 0);
  EXPECT_TRUE(dlg.ResizeXEdit()->isEnabled()) << "the edits keep their state";
  dlg.reject();
}

TEST_F(BatchExportTest, TabGoesSizeFormatRotateThenTheTypedSize) {
  ExportJob job(MakeData());
  CBatchExportDlg dlg(job, nullptr);
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  Choose(dlg.SizeCombo(), 1);  // a typed size: the edits take input
  // Tab from the size list must visit format, rotate, then the two edits that "Resize" turned on.
  dlg.SizeCombo()->setFocus();
  const QList<QWidget*> expected = {dlg.FormatCombo(), dlg.RotateCheck(), dlg.ResizeXEdit(),
                                    dlg.ResizeYEdit()};
  for (QWidget* next : expected) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
  }
  dlg.reject();
}

TEST_F(BatchExportTest, ExportsEveryImageAndClosesItself) {
  ExportJob job(MakeData());
  CBatchExportDlg dlg(job, nullptr);
  Messages messages;
  QStringList texts;
  QObject::connect(&dlg, &CStepJobDialog::stepDone, [&] { texts << dlg.ProgressText()->text(); });
  WhenModal([&](QWidget* modal) {
    // Only the export dialog itself is answered here.
    if (modal != &dlg) return false;
    // OK without a folder: the message, and the dialog stays as it was.
    QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
    // OK with an empty folder shows this message and starts nothing.
    EXPECT_EQ(messages.texts, QStringList{QStringLiteral("出力先フォルダが指定されていません.")});
    EXPECT_TRUE(dlg.OkButton()->isEnabled());
    dlg.FolderEdit()->setText(m_out);
    Choose(dlg.SizeCombo(), 1);
    Type(dlg.ResizeXEdit(), QStringLiteral("40"));
    Type(dlg.ResizeYEdit(), QStringLiteral("30"));
    Choose(dlg.FormatCombo(), 2);
    QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
    // Once running, OK is disabled and the bar spans the three images.
    EXPECT_FALSE(dlg.OkButton()->isEnabled());
    EXPECT_EQ(dlg.ProgressBar()->maximum(), 3);
    return true;
  });
  EXPECT_EQ(dlg.exec(), QDialog::Accepted);
  // Names are index, tilt and angle, zero-padded: "0002_25_120.png" is the second image, at tilt
  // 25 and 120 degrees.
  EXPECT_EQ(OutFiles(), (QStringList{"0001_25_000.png", "0002_25_120.png", "0003_25_240.png"}));
  // Three image steps and a final step that meets the end, which shows the count once more.
  EXPECT_EQ(texts, (QStringList{"  1 /   3", "  2 /   3", "  3 /   3", "  3 /   3"}));
  EXPECT_EQ(dlg.ProgressBar()->value(), 3);
  EXPECT_EQ(dlg.m_nResizeX, 40);
  const DibBuffer first = DecodeFile(m_out + "0001_25_000.png", 2);
  ASSERT_FALSE(first.empty());
  // Written at the typed 40 x 30, not at the data's 24 x 16.
  EXPECT_EQ(DibHeader(first.data()).width, 40);
  EXPECT_EQ(DibHeader(first.data()).height, 30);
  // The one message is the earlier missing-folder one.
  EXPECT_EQ(messages.texts.size(), 1) << "no message after a clean export";
}

TEST_F(BatchExportTest, FailuresAreToldOnceAtTheEnd) {
  // Image 1 is unreadable: the other two are written, and one message at the end gives the failure
  // count by reason.
  ExportJob job(MakeData(2, false, 1));
  CBatchExportDlg dlg(job, nullptr);
  Messages messages;
  WhenModal([&](QWidget* modal) {
    if (modal != &dlg) return false;
    dlg.FolderEdit()->setText(m_out);
    QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
    return true;
  });
  EXPECT_EQ(dlg.exec(), QDialog::Accepted);
  EXPECT_EQ(OutFiles(), (QStringList{"0001_25_000.png", "0003_25_240.png"}));
  ASSERT_EQ(messages.texts.size(), 1);
  EXPECT_EQ(messages.texts[0],
            QStringLiteral("1 枚の画像を出力出来ませんでした.\n画像データが読み取れません: 1 枚"));
}

TEST_F(BatchExportTest, DataThatCannotBeOpenedIsToldAndNothingIsWritten) {
  // No such file: opening fails once OK is pressed.
  ExportJob job(m_dir.filePath(QStringLiteral("none.lum")).toStdString());
  CBatchExportDlg dlg(job, nullptr);
  Messages messages;
  WhenModal([&](QWidget* modal) {
    if (modal != &dlg) return false;
    dlg.FolderEdit()->setText(m_out);
    QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
    return true;
  });
  // The result is still Accepted; the failure is told by a message instead.
  EXPECT_EQ(dlg.exec(), QDialog::Accepted);
  EXPECT_EQ(messages.texts, QStringList{QStringLiteral("データがオープン出来ません.")});
  EXPECT_TRUE(OutFiles().isEmpty());
}

TEST_F(BatchExportTest, CancelKeepsTheImagesWritten) {
  ExportJob job(MakeData());
  CBatchExportDlg dlg(job, nullptr);
  // Cancel after the first step: the one file already written stays on disk.
  QObject::connect(&dlg, &CStepJobDialog::stepDone, [&](int steps) {
    if (steps == 1) QTest::mouseClick(dlg.CancelButton(), Qt::LeftButton);
  });
  WhenModal([&](QWidget* modal) {
    if (modal != &dlg) return false;
    dlg.FolderEdit()->setText(m_out);
    QTest::mouseClick(dlg.RotateCheck(), Qt::LeftButton);
    QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
    return true;
  });
  EXPECT_EQ(dlg.exec(), QDialog::Rejected);
  EXPECT_EQ(OutFiles(), QStringList{"0001_25_000.png"});
  EXPECT_TRUE(job.IsCancelled());
}

TEST_F(BatchExportTest, BrowseFillsTheFolderWithATrailingSeparator) {
  ExportJob job(MakeData());
  CBatchExportDlg dlg(job, nullptr);
  dlg.show();
  QString title;
  WhenModal([&](QWidget* modal) {
    auto* picker = qobject_cast<QFileDialog*>(modal);
    if (!picker) return false;
    title = picker->windowTitle();
    EXPECT_EQ(picker->fileMode(), QFileDialog::Directory);
    picker->setDirectory(m_dir.path());
    // Picks the folder "out" inside the temporary folder; the edit gets it with a trailing '/',
    // equal to m_out.
    picker->selectFile(QStringLiteral("out"));
    static_cast<QDialog*>(picker)->accept();
    return true;
  });
  QTest::mouseClick(dlg.BrowseButton(), Qt::LeftButton);
  EXPECT_EQ(title, QStringLiteral("フォルダの指定"));
  EXPECT_EQ(dlg.FolderEdit()->text(), m_out);
  dlg.reject();
}

TEST_F(BatchExportTest, CommandAsksForTheDataThenRunsTheDialog) {
  ViewerInfo info;
  CMainFrame frame(&info);
  viewfix::RecordingHub hub;
  hub.forward = &frame;
  auto* view = new CTurnsightView(&info, &hub);
  frame.SetView(view);
  QAction* act = frame.findChild<QAction*>(ControlName(ID_BATCH_EXPORT));
  ASSERT_TRUE(act && act->isEnabled());
  const QString data = QString::fromStdString(MakeData());
  QStringList seen;
  WhenModal([&](QWidget* modal) {
    // First comes the file dialog for the data; the handler returns false here, and the expected
    // list shows that it still sees the export dialog that follows.
    if (auto* open = qobject_cast<QFileDialog*>(modal)) {
      seen << open->windowTitle();
      EXPECT_EQ(open->nameFilters(), QStringList{QStringLiteral("LUM Files (*.lum)")});
      open->selectFile(data);
      static_cast<QDialog*>(open)->accept();
      return false;
    }
    if (auto* dlg = qobject_cast<CBatchExportDlg*>(modal)) {
      // The export dialog receives the chosen path as its source.
      seen << dlg->windowTitle() << dlg->m_strSource;
      dlg->reject();
      return true;
    }
    return false;
  });
  frame.RunCommand(ID_BATCH_EXPORT);
  EXPECT_EQ(seen, (QStringList{"展開するＬＵＭデータ", "画像データの一括出力", data}));
  // Self-extracting data disables the command once the command UI is refreshed.
  info.selfExtract = true;
  frame.UpdateCommandUI();
  EXPECT_FALSE(act->isEnabled());
}
