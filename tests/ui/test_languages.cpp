// The viewer in English and in Japanese: the translation that is loaded,
// and the texts of the menus, a dialog and a message in each language.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>

#include "core/datafile/expand_job.h"
#include "core/datafile/save_data_job.h"
#include "core/datafile/self_extract_job.h"
#include "core/datafile/turnsight_doc.h"
#include "core/export/export_job.h"
#include "core/export/video_job.h"
#include "core/export/web_page_job.h"
#include "core/imaging/frame_store.h"
#include "core/platform/messages.h"
#include "texts_fit.h"
#include "ui/app/about_dlg.h"
#include "ui/app/main_frame.h"
#include "ui/app/turnsight_app.h"
#include "ui/datafile/expand_dlg.h"
#include "ui/datafile/save_data_dlg.h"
#include "ui/datafile/self_extract_dlg.h"
#include "ui/export/batch_export_dlg.h"
#include "ui/export/save_as_dlg.h"
#include "ui/export/video_dlg.h"
#include "ui/export/web_page_dlg.h"
#include "ui/res/resource_ids.h"
#include "ui/viewer/calibration_dlg.h"
#include "ui/viewer/color_tone_dlg.h"
#include "ui/viewer/control_panel.h"

namespace {

// The viewer in one language for a test; Japanese again afterwards, as the
// other tests expect.
class LanguageScope {
 public:
  // InstallTranslations reports whether the translation loaded; tests that need English assert
  // this flag.
  explicit LanguageScope(Language language) {
    loaded = CTurnsightApp::InstallTranslations(language);
  }
  // Japanese is reinstalled even if the requested language failed to load.
  ~LanguageScope() { CTurnsightApp::InstallTranslations(Language::Japanese); }
  bool loaded = false;
};

QStringList TopMenus(CMainFrame& frame) {
  QStringList texts;
  // The menu bar's actions are its top-level menus, in order.
  for (QAction* a : frame.menuBar()->actions()) texts << a->text();
  return texts;
}

}  // namespace

TEST(Languages, EnglishMenusStatusBarDialogAndMessage) {
  LanguageScope english(Language::English);
  // Every English check below depends on the translation, so the test stops here if it is missing.
  ASSERT_TRUE(english.loaded) << "the built-in English translation did not load";
  ViewerInfo info;
  CMainFrame frame(&info);
  EXPECT_EQ(TopMenus(frame), (QStringList{"&File", "&View", "&Help"}));
  EXPECT_EQ(frame.Action(ID_APP_EXIT)->text(), QStringLiteral("E&xit"));
  EXPECT_EQ(frame.Action(ID_FILE_OPEN)->toolTip(), QStringLiteral("Open"));
  EXPECT_EQ(frame.statusBar()->currentMessage(), QStringLiteral("Ready"));
  // The stereo menu and its parallax choices, all in English.
  QStringList stereo;
  // The five texts expected before "2 degrees" come from this loop, so ID_STEREO_OFF through
  // ID_STEREO_MODE_FIRST + 3 must be consecutive ids.
  for (int id = ID_STEREO_OFF; id <= ID_STEREO_MODE_FIRST + 3; ++id)
    stereo << frame.Action(id)->text();
  stereo << frame.Action(ID_STEREO_PARALLAX_FIRST)->text()
         << frame.Action(ID_STEREO_TOGGLE)->toolTip();
  EXPECT_EQ(stereo, (QStringList{"&Off", "&Anaglyph (red-cyan)", "Anaglyph (&grey)",
                                 "Side by side (&parallel)", "Side by side (&cross-eyed)",
                                 "2 degrees", "Toggle stereo view"}));

  // Calibration, scale bar and measuring, and the calibration dialog.
  EXPECT_EQ(frame.Action(ID_VIEW_SCALE_BAR)->text(), QStringLiteral("Scale &bar"));
  EXPECT_EQ(frame.Action(ID_VIEW_MEASURE)->toolTip(), QStringLiteral("Measure"));
  // An empty table with the name "x50" is enough to build the dialog and check its texts.
  CCalibrationDlg calibrate(CalibrationTable{}, "x50");
  EXPECT_EQ(calibrate.windowTitle(), QStringLiteral("Calibration"));
  calibrate.show();
  // The dialog is shown first so its widgets are laid out before the texts are checked.
  textsfit::ExpectTextsFit(calibrate);

  CAboutDlg about;
  EXPECT_EQ(about.windowTitle(), QStringLiteral("About Turnsight"));
  about.show();
  textsfit::ExpectTextsFit(about);

  // The options panel of the save dialogs holds the longer English labels.
  CSaveAsDlg save(nullptr, QStringLiteral("x"), QStringLiteral("LUM Files (*.lum)|*.lum||"),
                  QStringLiteral("lum"));
  save.show();
  QStringList labels;
  for (QLabel* l : save.OptionsPanel()->findChildren<QLabel*>()) labels << l->text();
  // On failure, all label texts are printed joined with '|'.
  EXPECT_TRUE(labels.contains(QStringLiteral("Image size"))) << labels.join('|').toStdString();
  textsfit::ExpectTextsFit(*save.OptionsPanel());

  // The core's messages follow the viewer's language.
  EXPECT_EQ(CannotOpenMessage("a.lum", ENOENT),
            "The file could not be opened.\na.lum\nThe file does not exist.");
}

TEST(Languages, JapaneseKeepsTheSourceTexts) {
  // Japanese texts are the source texts, so no translation load is asserted.
  LanguageScope japanese(Language::Japanese);
  ViewerInfo info;
  CMainFrame frame(&info);
  EXPECT_EQ(TopMenus(frame),
            (QStringList{QString::fromUtf8("ﾌｧｲﾙ(&F)"), QString::fromUtf8("表示(&V)"),
                         QString::fromUtf8("ﾍﾙﾌﾟ(&H)")}));
  EXPECT_EQ(frame.statusBar()->currentMessage(), QString::fromUtf8("ﾚﾃﾞｨ"));
  EXPECT_EQ(CannotOpenMessage("a.lum", ENOENT),
            "ファイルを開けませんでした。\na.lum\nファイルが見つかりません。");
}

TEST(Languages, SwitchingBackDropsTheEnglishTranslation) {
  { LanguageScope english(Language::English); }
  CAboutDlg about;
  EXPECT_EQ(about.windowTitle(), QString::fromUtf8("Turnsightのﾊﾞｰｼﾞｮﾝ情報"));
  // The switch back also changes the language the core reports.
  EXPECT_EQ(CurrentLanguage(), Language::Japanese);
}

// Every dialog, the control panel included, holds its longer English texts.
TEST(Languages, EveryDialogHoldsItsEnglishTexts) {
  LanguageScope english(Language::English);
  ASSERT_TRUE(english.loaded);
  auto check = [](QWidget& dialog, const char* name) {
    // SCOPED_TRACE names the dialog in any failure raised by ExpectTextsFit.
    SCOPED_TRACE(name);
    dialog.show();
    textsfit::ExpectTextsFit(dialog);
    // Hiding keeps each dialog from staying on screen while the next one is checked.
    dialog.hide();
  };
  // Every job gets paths that do not exist, because only its dialog's texts are checked.
  const std::string none = "/nonexistent/none.lum";
  CColorToneDlg tone;
  check(tone, "colour tone");
  ViewerInfo info;
  FrameStore store;
  ExpandJob expand(none, 0, store, info);
  CExpandDlg expandDlg(expand, nullptr);
  check(expandDlg, "expansion");
  SaveDataJob save(none, "/nonexistent/out.lum", "/nonexistent", SaveDataOptions{});
  CSaveDataDlg saveDlg(save, nullptr);
  check(saveDlg, "data save");
  SelfExtractJob bundle(none, "/nonexistent/b.exe", "/nonexistent/stub");
  CSelfExtractDlg bundleDlg(bundle, nullptr);
  check(bundleDlg, "bundle");
  ExportJob exportJob(none);
  CBatchExportDlg exportDlg(exportJob, nullptr);
  check(exportDlg, "batch export");
  // The frame reader reports every frame as Missing, so the job has no image data to work on.
  WebPageJob web(
      info, [](int, DibBuffer&) { return FrameRead::Missing; }, WebPageOptions{});
  CWebPageDlg webDlg(web, nullptr);
  check(webDlg, "web page");
  VideoJob video(
      {}, [](int, DibBuffer&) { return FrameRead::Missing; }, VideoJobOptions{});
  CVideoDlg videoDlg(video, 25, nullptr);
  check(videoDlg, "video");
  CMainFrame frame(&info);
  // The control panel belongs to the main frame, so the test stops if the frame did not create
  // one.
  ASSERT_NE(frame.ControlPanel(), nullptr);
  check(*frame.ControlPanel(), "control panel");
}
