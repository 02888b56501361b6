#include "app/turnsight_app.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <cstdio>
#include <filesystem>

#include "app/about_dlg.h"
#include "app/document_host.h"
#include "app/main_frame.h"
#include "platform/message_hook.h"
#include "platform/startup.h"
#include "res/resource_ids.h"
#include "viewer/turnsight_view.h"

namespace {

CTurnsightApp* g_pApp = nullptr;

constexpr int kRecentFileCount = 4;
const char* const kCompany = "Kelvo";
const char* const kAppTitle = "Turnsight";
const char* const kUntitled = "無題";
const char* const kFileFilter = "File (*.lum)";

// "$ts_temp" beside the executable when that folder is writable, otherwise
// a private per-user folder, so frames are never lost.
std::string WorkDirectoryFor(const std::string& exePath) {
  const std::string dir = DirectoryOf(exePath);
  if (!dir.empty() && ::access(dir.c_str(), W_OK) == 0) return dir + "$ts_temp";
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string base =
      runtime && *runtime ? std::string(runtime) : "/tmp/turnsight-" + std::to_string(::getuid());
  ::mkdir(base.c_str(), 0700);
  return base + "/$ts_temp";
}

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

}  // namespace

CTurnsightApp::CTurnsightApp() {
  g_pApp = this;
  m_info.exePath = ExecutablePath();
}

CTurnsightApp::~CTurnsightApp() {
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
  if (InitInstance(argc, argv)) code = QApplication::exec();
  return ExitInstance(code);
}

bool CTurnsightApp::InitInstance(int argc, char** argv) {
  // 1. A relaunched bundle carries "/self=" on its command line.
  const std::string raw = RawCommandLine(argc, argv);
  m_strRawCommandLine = QString::fromStdString(raw);
  m_info.selfExtract = FindSelfSwitch(raw);

  // 3, 4. A viewer with data appended ends here and starts itself again.
  m_info.exePath = ExecutablePath();
  if (!m_info.selfExtract) {
    const int64_t offset = FindMarkerInFile(m_info.exePath);
    if (offset >= 0) {
      m_nMarkerOffset = offset;
      m_relaunchPending = true;
      return false;
    }
  }

  // 5. One instance at a time; a second one ends without a word.
  if (!m_instanceLock.Acquire(kInstanceLockName)) return false;

  // Messages from the core appear as message boxes.
  SetMessageHook([](const std::string& text, const std::string& caption, MessageIcon icon) {
    QMessageBox box(BoxIcon(icon), QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
  });

  // 7. The profile and its recent files.
  QCoreApplication::setOrganizationName(QString::fromUtf8(kCompany));
  QCoreApplication::setApplicationName(QString::fromUtf8(kAppTitle));
  QGuiApplication::setWindowIcon(AppIcon());
  LoadRecentFiles();

  // 8. The work directory.
  m_info.workDir = WorkDirectoryFor(m_info.exePath);

  // 9. Document, frame and view.
  CreateDocumentWindows();

  // 11. The file named on the command line, or an empty document.
  QString path;
  for (int i = 1; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    if (arg.contains(QString::fromLatin1(kSelfSwitch)) || arg.isEmpty()) continue;
    path = arg;
    break;
  }
  if (!path.isEmpty()) {
    if (!OpenDocumentFile(path)) return false;
  } else {
    OnFileNew();
  }

  // 12.
  m_pMainFrame->show();
  const QString shot = qEnvironmentVariable("TURNSIGHT_SCREENSHOT");
  if (!shot.isEmpty()) ScheduleScreenshot(shot);
  return true;
}

int CTurnsightApp::ExitInstance(int exitCode) {
  m_instanceLock.Release();
  if (m_relaunchPending) {
    m_info.exePath = ExecutablePath();
    SpawnDetached(m_info.exePath, RelaunchArguments(m_nMarkerOffset, m_info.exePath));
  }
  return exitCode;
}

void CTurnsightApp::CreateDocumentWindows() {
  m_pDocument = std::make_unique<DocumentHost>(&m_info);
  m_pMainFrame = std::make_unique<CMainFrame>(&m_info);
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

  // The initial size rule, at the top-left corner of the screen.
  QScreen* screen = QGuiApplication::primaryScreen();
  const QSize workArea = screen ? screen->availableGeometry().size() : QSize(1280, 1024);
  frame->resize(CMainFrame::InitialSize(workArea));
  frame->move(0, 0);
}

bool CTurnsightApp::OpenDocumentFile(const QString& path) {
  if (!m_pDocument->Open(path, m_pMainFrame.get())) return false;
  AddToRecentFiles(QFileInfo(path).absoluteFilePath());
  UpdateTitle();
  if (CTurnsightView* view = View()) view->OnInitialUpdate();
  return true;
}

void CTurnsightApp::OnFileNew() {
  m_pDocument->New();
  UpdateTitle();
  if (CTurnsightView* view = View()) view->OnInitialUpdate();
}

void CTurnsightApp::OnFileOpen() {
  const QString path =
      QFileDialog::getOpenFileName(m_pMainFrame.get(), QString(), QString(),
                                   QString::fromUtf8(kFileFilter) + QStringLiteral(";;*.*"));
  if (!path.isEmpty()) OpenDocumentFile(path);
}

void CTurnsightApp::OnFilePrintSetup() {
  static QPrinter printer(QPrinter::HighResolution);
  QPageSetupDialog dialog(&printer, m_pMainFrame.get());
  dialog.exec();
}

void CTurnsightApp::OnAppAbout() {
  CAboutDlg dialog(m_pMainFrame.get());
  dialog.exec();
}

void CTurnsightApp::UpdateTitle() {
  const QString& path = m_pDocument->DataPath();
  const QString name = path.isEmpty() ? QString::fromUtf8(kUntitled) : QFileInfo(path).fileName();
  m_pMainFrame->setWindowTitle(name + QStringLiteral(" - ") + QString::fromUtf8(kAppTitle));
}

void CTurnsightApp::LoadRecentFiles() {
  QSettings settings;
  m_recentFiles.clear();
  for (int i = 0; i < kRecentFileCount; ++i) {
    const QString file =
        settings.value(QStringLiteral("Recent File List/File%1").arg(i + 1)).toString();
    if (!file.isEmpty()) m_recentFiles.append(file);
  }
}

void CTurnsightApp::SaveRecentFiles() const {
  QSettings settings;
  settings.remove(QStringLiteral("Recent File List"));
  for (int i = 0; i < m_recentFiles.size(); ++i)
    settings.setValue(QStringLiteral("Recent File List/File%1").arg(i + 1), m_recentFiles[i]);
}

void CTurnsightApp::AddToRecentFiles(const QString& path) {
  m_recentFiles.removeAll(path);
  m_recentFiles.prepend(path);
  while (m_recentFiles.size() > kRecentFileCount) m_recentFiles.removeLast();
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
                       std::printf("loaded %zu frames %dx%d store %s tilts 0x%02x title %s\n",
                                   m_info.frames.size(), int(m_info.width), int(m_info.height),
                                   view ? qPrintable(view->StoreIndicator()) : "-",
                                   unsigned(m_info.tiltMask),
                                   qPrintable(m_pMainFrame->windowTitle()));
                       std::fflush(stdout);
                       QApplication::quit();
                     });
}
