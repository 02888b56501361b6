#include "ui/app/turnsight_app.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <cstdio>

#include "core/datafile/turnsight_doc.h"
#include "core/platform/message_hook.h"
#include "core/platform/startup.h"
#include "ui/app/about_dlg.h"
#include "ui/app/document_host.h"
#include "ui/app/file_names.h"
#include "ui/app/hand_off.h"
#include "ui/app/main_frame.h"
#include "ui/common/last_folder.h"
#include "ui/datafile/save_data_commands.h"
#include "ui/res/resource_ids.h"
#include "ui/viewer/turnsight_view.h"

namespace {

CTurnsightApp* g_pApp = nullptr;

// Termination signals end the event loop like closing the window, so the
// document still releases the frame store and removes the work directory.
int g_signalPipe[2] = {-1, -1};
// Set once a termination signal was taken. A signal that comes while the
// start-up opens its file ends only the expansion's own loop; the start-up
// sees this and ends too, instead of showing partial data.
bool g_bTerminationRequested = false;

void OnTerminationSignal(int) {
  const char byte = 1;
  const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
  (void)written;
}

void QuitOnTerminationSignals() {
  if (g_signalPipe[0] >= 0 || ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
    char buffer[16];
    while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
    }
    g_bTerminationRequested = true;
    QCoreApplication::exit(0);
  });
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
  // A relaunched bundle may outlive the pipes it inherited: a write to a
  // closed pipe fails instead of ending the viewer.
  ::signal(SIGPIPE, SIG_IGN);
}

constexpr int kRecentFileCount = 4;
const char* const kCompany = "Kelvo";
const char* const kAppTitle = "Turnsight";
const char* const kUntitled = QT_TRANSLATE_NOOP("CTurnsightApp", "無題");
// %1: the data file's name.
const char* const kAskToSave =
    QT_TRANSLATE_NOOP("CTurnsightApp", "%1 の色調の変更は保存されていません。保存しますか?");
const char* const kAskToSaveDetail = QT_TRANSLATE_NOOP(
    "CTurnsightApp", "保存すると、色調を変えた画像を新しいデータファイルに書き出します。");
const char* const kFileFilter = "File (*.lum)";

QMessageBox::Icon BoxIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Warning:
      return QMessageBox::Warning;
    case MessageIcon::Information:
      return QMessageBox::Information;
    default:
      return QMessageBox::Critical;
  }
}

// The lock's holder may be ending (killed, or quitting) or still starting.
// While no viewer answers on the hand-off socket the lock is tried again, for
// a few seconds at most; true once it is ours.
bool AcquireFromEndingViewer(SingleInstanceLock& lock) {
  constexpr int kTries = 30;
  constexpr int kPauseMs = 100;
  for (int i = 0; i < kTries; ++i) {
    if (RunningViewerAnswers()) return false;
    QThread::msleep(kPauseMs);
    if (lock.Acquire(kInstanceLockName)) return true;
  }
  return false;
}

}  // namespace

CTurnsightApp::CTurnsightApp() {
  g_pApp = this;
  m_info.exePath = ExecutablePath();
}

CTurnsightApp::~CTurnsightApp() {
  m_pHandOff.reset();
  m_pMainFrame.reset();
  m_pDocument.reset();
  SetMessageHook({});
  if (g_pApp == this) g_pApp = nullptr;
}

CTurnsightApp* CTurnsightApp::Instance() {
  return g_pApp;
}

CTurnsightView* CTurnsightApp::View() const {
  return m_pMainFrame ? m_pMainFrame->ActiveView() : nullptr;
}

int CTurnsightApp::Run(int argc, char** argv) {
  int code = 0;
  if (InitInstance(argc, argv) && !g_bTerminationRequested) code = QApplication::exec();
  return ExitInstance(m_bStartFileRefused ? 1 : code);
}

bool CTurnsightApp::InitInstance(int argc, char** argv) {
  // A relaunched bundle carries "/self=N" on its command line, as an
  // argument of its own.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  m_info.selfExtract = FindSelfSwitch(args);

  // A viewer with data appended to it (a bundle) ends here and starts itself
  // again with "/self=" and the data's offset.
  m_info.exePath = ExecutablePath();
  if (!m_info.selfExtract) {
    const int64_t offset = FindMarkerInFile(m_info.exePath);
    if (offset >= 0) {
      m_nMarkerOffset = offset;
      m_bRelaunchPending = true;
      return false;
    }
  }

  // One plain viewer at a time; a second one hands the file it was started
  // with to the viewer that runs and ends without a word. A holder of the lock
  // that no longer answers is ending: its lock is waited for. A relaunched
  // bundle is a program of its own with its own work folder: it shows its
  // data in its own window beside any viewer, and takes no files handed over.
  // With no private folder of the user's to hold the lock and the hand-off
  // socket (no runtime folder, no cache folder, and the fixed fallback under
  // /tmp taken by another user) the viewer runs alone and says so.
  const bool lockPlace = !SingleInstanceLock::LockPath(kInstanceLockName).empty();
  if (!m_info.selfExtract && !lockPlace) {
    std::fprintf(stderr,
                 "turnsight: no private folder for the single-instance lock (XDG_RUNTIME_DIR, "
                 "the cache folder and /tmp/turnsight-%u are not usable); this viewer runs "
                 "alone and takes no files handed over\n",
                 unsigned(::geteuid()));
  } else if (!m_info.selfExtract && !m_instanceLock.Acquire(kInstanceLockName) &&
             m_instanceLock.Unusable()) {
    // Something that is no lock file stands at the lock's name: no viewer
    // can hold it, so none is waited for.
    std::fprintf(stderr,
                 "turnsight: the single-instance lock '%s' cannot be opened (something else "
                 "stands at its name); this viewer runs alone and takes no files handed over\n",
                 SingleInstanceLock::LockPath(kInstanceLockName).c_str());
  } else if (!m_info.selfExtract) {
    if (!m_instanceLock.IsHeld() && !AcquireFromEndingViewer(m_instanceLock)) {
      const std::string file = FileArgument(args);
      if (!file.empty()) HandOffToRunningViewer(NameFromBytes(file));
      return false;
    }
    ListenForHandOff();
  }

  QuitOnTerminationSignals();
  InstallStandardTranslations();

  // Messages from the core appear as message boxes.
  SetMessageHook([](const std::string& text, const std::string& caption, MessageIcon icon) {
    QMessageBox box(BoxIcon(icon), QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
  });

  // The profile (organisation and program name) and its recent files.
  QCoreApplication::setOrganizationName(QString::fromUtf8(kCompany));
  QCoreApplication::setApplicationName(QString::fromUtf8(kAppTitle));
  QGuiApplication::setWindowIcon(AppIcon());
  LoadRecentFiles();

  // The work area: beside the executable, or in the user's cache folder;
  // the document makes its own folder in it.
  m_info.workDir = DefaultWorkArea();

  // Document, main frame and view.
  CreateDocumentWindows();

  // The file named on the command line, or an empty document.
  const std::string file = FileArgument(args);
  const QString path = NameFromBytes(file);
  if (m_info.selfExtract && !path.isEmpty()) {
    // The relaunched bundle reads its data from behind the marker.
    m_strBundlePath = AbsoluteName(path);
    m_pDocument->Doc().SetSelfExtractSource(file, uint64_t(SelfSwitchStartOffset(args)));
  }
  if (!path.isEmpty()) {
    // A file that cannot be opened is told in the message box and on stderr,
    // for the terminal or script that started the viewer, which then ends
    // with status 1.
    const MessageHook box = SetMessageHook({});
    SetMessageHook([&box](const std::string& text, const std::string& caption, MessageIcon icon) {
      std::fprintf(stderr, "turnsight: %s\n", text.c_str());
      std::fflush(stderr);
      box(text, caption, icon);
    });
    const bool opened = OpenDocumentFile(path);
    SetMessageHook(box);
    if (!opened) {
      m_bStartFileRefused = true;
      return false;
    }
  } else {
    NewDocument();
  }
  if (g_bTerminationRequested) return false;

  // The main window appears; with TURNSIGHT_SCREENSHOT set (scripts, tests)
  // a picture of it is saved and the viewer quits.
  m_pMainFrame->show();
  const QString shot = qEnvironmentVariable("TURNSIGHT_SCREENSHOT");
  if (!shot.isEmpty()) ScheduleScreenshot(shot);
  return true;
}

int CTurnsightApp::ExitInstance(int exitCode) {
  // The document goes with its windows: the frame store is released and the
  // work directory removed.
  m_pHandOff.reset();
  m_pMainFrame.reset();
  m_pDocument.reset();
  m_instanceLock.Release();
  if (m_bRelaunchPending) {
    m_info.exePath = ExecutablePath();
    SpawnDetached(m_info.exePath, RelaunchArguments(m_nMarkerOffset, m_info.exePath));
  }
  return exitCode;
}

bool CTurnsightApp::InstallStandardTranslations() {
  return InstallTranslations(LanguageFromEnvironment());
}

bool CTurnsightApp::InstallTranslations(Language language) {
  // The desktop's native dialogs follow the desktop's language, not ours.
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  SetLanguage(language);
  static QList<QTranslator*> installed;
  for (QTranslator* translator : installed) {
    QCoreApplication::removeTranslator(translator);
    delete translator;
  }
  installed.clear();
  auto load = [](const QString& name, const QStringList& folders) {
    auto* translator = new QTranslator(qApp);
    for (const QString& folder : folders) {
      if (translator->load(name, folder)) {
        QCoreApplication::installTranslator(translator);
        installed.append(translator);
        return true;
      }
    }
    delete translator;
    return false;
  };
  if (language == Language::Japanese) {
    // Dates and sizes in Qt's dialogs are written the Japanese way.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    return load(QStringLiteral("qtbase_ja"), {QLibraryInfo::path(QLibraryInfo::TranslationsPath)});
  }
  // A Japanese system locale under TURNSIGHT_LANG=en would still write
  // Qt's dates the Japanese way.
  QLocale::setDefault(QLocale::system().language() == QLocale::Japanese
                          ? QLocale(QLocale::English, QLocale::UnitedStates)
                          : QLocale::system());
  // The installed translation first, so it can be renewed without a new
  // build; the one built into the program otherwise.
  const QString installedFolder =
      QCoreApplication::applicationDirPath() + QStringLiteral("/../share/turnsight/translations");
  return load(QStringLiteral("turnsight_en"), {installedFolder, QStringLiteral(":/i18n")});
}

void CTurnsightApp::CreateDocumentWindows() {
  m_pDocument = std::make_unique<DocumentHost>(&m_info, m_info.workDir);
  m_pMainFrame = std::make_unique<CMainFrame>(&m_info);
  m_pDocument->SetModifiedListener([this] { UpdateTitle(); });
  m_pMainFrame->SetCloseGuard([this] { return SaveModified(); });
  auto* view = new CTurnsightView(&m_info, m_pMainFrame.get());
  view->SetDocument(m_pDocument.get());
  m_pMainFrame->SetView(view);

  CMainFrame* frame = m_pMainFrame.get();
  frame->SetCommandHandler(ID_FILE_NEW, {[this] { OnFileNew(); }, {}, {}});
  frame->SetCommandHandler(ID_FILE_OPEN, {[this] { OnFileOpen(); }, {}, {}});
  // Saving is done by "save data as"; the plain save command must never
  // write over the open data file, so it does nothing.
  frame->SetCommandHandler(ID_FILE_SAVE, {[] {}, {}, {}});
  frame->SetCommandHandler(ID_FILE_PRINT_SETUP, {[this] { OnFilePrintSetup(); }, {}, {}});
  frame->SetCommandHandler(ID_APP_ABOUT, {[this] { OnAppAbout(); }, {}, {}});
  frame->SetCommandHandler(ID_APP_EXIT, {[frame] { frame->close(); }, {}, {}});
  for (int i = 0; i < kRecentFileCount; ++i) {
    frame->SetCommandHandler(ID_FILE_MRU_FIRST + i, {[this, i] {
                                                       if (i < m_recentFiles.size())
                                                         OpenDocumentFile(m_recentFiles[i]);
                                                     },
                                                     [this, i] { return i < m_recentFiles.size(); },
                                                     {}});
  }
  QObject::connect(frame, &CMainFrame::FileDropped, frame,
                   [this](const QString& path) { OpenDocumentFile(path); });
  frame->SetRecentFiles(m_recentFiles);

  // The initial size rule, at the top-left corner of the work area.
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect workArea = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
  frame->ApplyInitialGeometry(workArea);
}

bool CTurnsightApp::OpenDocumentFile(const QString& path) {
  if (!SaveModified()) return false;
  if (!m_pDocument->Open(path, m_pMainFrame.get())) {
    RemoveFromRecentFiles(path);
    // Once the store was prepared for this file the previous data is gone:
    // the windows show no data, as after a new document.
    if (m_pDocument->FrameCount() == 0) NewDocument();
    return false;
  }
  // A bundle's own file opens only in the process relaunched for it.
  const QString absolute = AbsoluteName(path);
  if (absolute != m_strBundlePath) AddToRecentFiles(absolute);
  UpdateTitle();
  if (CTurnsightView* view = View()) view->OnInitialUpdate();
  return true;
}

bool CTurnsightApp::ListenForHandOff() {
  m_pHandOff = std::make_unique<HandOffServer>();
  QObject::connect(m_pHandOff.get(), &HandOffServer::OpenRequested, m_pHandOff.get(),
                   [this](const QString& path) {
                     m_handedOver.append({path, 0});
                     OpenHandedOver();
                   });
  QObject::connect(m_pHandOff.get(), &HandOffServer::OpenRefused, m_pHandOff.get(),
                   [this](const QString& path, int error) {
                     m_handedOver.append({path, error});
                     OpenHandedOver();
                   });
  return m_pHandOff->Listen();
}

void CTurnsightApp::OpenHandedOver() {
  if (m_handedOver.isEmpty() || !m_pMainFrame) return;
  // Not while the viewer is still starting or a dialog (an expansion, a
  // message, a file dialog) is up: a little later.
  if (!m_pMainFrame->isVisible() || QApplication::activeModalWidget()) {
    QTimer::singleShot(200, m_pHandOff.get(), [this] { OpenHandedOver(); });
    return;
  }
  const auto [path, error] = m_handedOver.takeFirst();
  m_pMainFrame->setWindowState(m_pMainFrame->windowState() & ~Qt::WindowMinimized);
  m_pMainFrame->raise();
  m_pMainFrame->activateWindow();
  if (error != 0) {
    ShowMessage(CannotOpenMessage(NameBytes(path), error), kAppTitle, MessageIcon::Warning);
  } else if (OpenDocumentFile(path) && qEnvironmentVariableIsSet("TURNSIGHT_REPORT_HANDOFF")) {
    // For scripts and tests: what the handed-over file brought.
    std::printf("handed over: loaded %zu frames %dx%d title %s\n", m_info.frames.size(),
                int(m_info.width), int(m_info.height), qPrintable(m_pMainFrame->ShownTitle()));
    std::fflush(stdout);
  }
  if (!m_handedOver.isEmpty())
    QTimer::singleShot(0, m_pHandOff.get(), [this] { OpenHandedOver(); });
}

bool CTurnsightApp::SaveModified() {
  if (!m_pDocument || !m_pDocument->IsModified()) return true;
  QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kAppTitle),
                  QCoreApplication::translate("CTurnsightApp", kAskToSave).arg(DocumentName()),
                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                  m_pMainFrame.get());
  box.setInformativeText(QCoreApplication::translate("CTurnsightApp", kAskToSaveDetail));
  box.setDefaultButton(QMessageBox::Save);
  box.setEscapeButton(QMessageBox::Cancel);
  switch (box.exec()) {
    case QMessageBox::Discard:
      return true;
    case QMessageBox::Save:
      // Only a save of every frame lets the data go.
      return View() && !OnSaveDataAs(View(), m_info).isEmpty();
    default:
      return false;
  }
}

void CTurnsightApp::OnFileNew() {
  if (SaveModified()) NewDocument();
}

void CTurnsightApp::NewDocument() {
  m_pDocument->New();
  UpdateTitle();
  if (CTurnsightView* view = View()) view->OnInitialUpdate();
}

void CTurnsightApp::OnFileOpen() {
  QFileDialog dialog(m_pMainFrame.get(), QString(), QString(),
                     QString::fromUtf8(kFileFilter) + QStringLiteral(";;*.*"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  UseLastFolder(dialog, FolderKind::Open);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  OpenDocumentFile(dialog.selectedFiles().constFirst());
}

void CTurnsightApp::OnFilePrintSetup() {
  QPageSetupDialog dialog(&SharedPrinter(), m_pMainFrame.get());
  dialog.exec();
}

void CTurnsightApp::OnAppAbout() {
  CAboutDlg dialog(m_pMainFrame.get());
  dialog.exec();
}

QString CTurnsightApp::DocumentName() const {
  const QString& path = m_pDocument->DataPath();
  return path.isEmpty() ? QCoreApplication::translate("CTurnsightApp", kUntitled)
                        : QFileInfo(path).fileName();
}

void CTurnsightApp::UpdateTitle() {
  QString name = DocumentName();
  // "[*]" stands where the window shows "*" while the data is modified; one
  // in the name itself is doubled to be shown as it is.
  name.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
  m_pMainFrame->setWindowTitle(name + QStringLiteral("[*] - ") + QString::fromUtf8(kAppTitle));
  m_pMainFrame->setWindowModified(m_pDocument->IsModified());
}

void CTurnsightApp::LoadRecentFiles() {
  QSettings settings;
  m_recentFiles.clear();
  for (int i = 0; i < kRecentFileCount; ++i) {
    // A name that is not UTF-8 is kept as its bytes.
    const QVariant value = settings.value(QStringLiteral("Recent File List/File%1").arg(i + 1));
    const QString file = value.typeId() == QMetaType::QByteArray
                             ? NameFromBytes(value.toByteArray().toStdString())
                             : value.toString();
    if (!file.isEmpty()) m_recentFiles.append(file);
  }
}

void CTurnsightApp::SaveRecentFiles() const {
  QSettings settings;
  settings.remove(QStringLiteral("Recent File List"));
  for (int i = 0; i < m_recentFiles.size(); ++i) {
    // Text the settings file holds as it is, or else the name's own bytes.
    const QString& file = m_recentFiles[i];
    const std::string bytes = NameBytes(file);
    const QVariant value = QString::fromUtf8(bytes) == file
                               ? QVariant(file)
                               : QVariant(QByteArray::fromStdString(bytes));
    settings.setValue(QStringLiteral("Recent File List/File%1").arg(i + 1), value);
  }
}

void CTurnsightApp::AddToRecentFiles(const QString& path) {
  m_recentFiles.removeAll(path);
  m_recentFiles.prepend(path);
  while (m_recentFiles.size() > kRecentFileCount) m_recentFiles.removeLast();
  SaveRecentFiles();
  if (m_pMainFrame) m_pMainFrame->SetRecentFiles(m_recentFiles);
}

void CTurnsightApp::RemoveFromRecentFiles(const QString& path) {
  // Copied first: path may be one of the list's own entries.
  const QString given = path, absolute = AbsoluteName(path);
  const qsizetype before = m_recentFiles.size();
  m_recentFiles.removeAll(given);
  m_recentFiles.removeAll(absolute);
  if (m_recentFiles.size() == before) return;
  SaveRecentFiles();
  if (m_pMainFrame) m_pMainFrame->SetRecentFiles(m_recentFiles);
}

void CTurnsightApp::ScheduleScreenshot(const QString& path) {
  // For scripts and tests: once the window is up, save it as a picture, say
  // what was loaded, and quit.
  QTimer::singleShot(qEnvironmentVariableIntValue("TURNSIGHT_SCREENSHOT_DELAY_MS") + 300,
                     m_pMainFrame.get(), [this, path] {
                       const QPixmap shot = m_pMainFrame->grab();
                       shot.save(path);
                       CTurnsightView* view = View();
                       const QRect outer = m_pMainFrame->frameGeometry();
                       // The data commands: on, off, or none (disabled, not built in).
                       std::string commands;
                       m_pMainFrame->UpdateCommandUI();
                       for (int id = ID_CREATE_SELF_EXTRACT; id <= ID_DATA_CONVERT; ++id) {
                         const QAction* action = m_pMainFrame->Action(id);
                         commands += " " + std::to_string(id) + ":" +
                                     (action && action->isEnabled()          ? "on"
                                      : !m_pMainFrame->HasCommandHandler(id) ? "none"
                                                                             : "off");
                       }
                       // The top-level menus in order, without their mnemonics: the
                       // language that is up.
                       QStringList menus;
                       for (const QAction* menu : m_pMainFrame->menuBar()->actions()) {
                         QString name = menu->text();
                         name.remove(QRegularExpression(QStringLiteral("\\(&.\\)$")));
                         menus.append(name.remove(QLatin1Char('&')));
                       }
                       std::printf(
                           "loaded %zu frames %dx%d store %s tilts 0x%02x window %dx%d at %d,%d "
                           "commands%s menus %s title %s\n",
                           m_info.frames.size(), int(m_info.width), int(m_info.height),
                           view ? qPrintable(view->StoreIndicator()) : "-",
                           unsigned(m_info.tiltMask), outer.width(), outer.height(), outer.x(),
                           outer.y(), commands.c_str(), qPrintable(menus.join(QLatin1Char(','))),
                           qPrintable(m_pMainFrame->ShownTitle()));
                       std::fflush(stdout);
                       QApplication::quit();
                     });
}
