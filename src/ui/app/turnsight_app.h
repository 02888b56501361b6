// The application object: single instance, self-extract detection and
// relaunch, the profile with its recent files, the document, frame and view,
// and ViewerInfo, the record every part of the viewer reads.
#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

#include "core/datafile/viewer_info.h"
#include "core/platform/messages.h"
#include "core/platform/process.h"

class CMainFrame;
class HandOffServer;
class CTurnsightView;
class DocumentHost;

class CTurnsightApp {
 public:
  CTurnsightApp();
  ~CTurnsightApp();
  CTurnsightApp(const CTurnsightApp&) = delete;
  CTurnsightApp& operator=(const CTurnsightApp&) = delete;

  // The one application object of the process (null before construction).
  static CTurnsightApp* Instance();

  // InitInstance, the event loop while it succeeded, then ExitInstance.
  int Run(int argc, char** argv);
  // Start-up; false ends the program (quietly for a second instance or a
  // bundle that relaunches itself; with status 1 when the file named on the
  // command line could not be opened).
  bool InitInstance(int argc, char** argv);
  // Releases the lock and performs a pending relaunch; returns exitCode.
  int ExitInstance(int exitCode);

  // The viewer in language: Japanese shows the source texts with Qt's own
  // Japanese texts for the standard dialogs (files, printing, message-box
  // buttons); English loads the viewer's English translation and none of
  // Qt's. Qt's own dialogs are used rather than the desktop's, so every
  // dialog speaks the program's language, and the core's messages follow.
  // False when a translation file is missing. A later call replaces the
  // translations of an earlier one.
  static bool InstallTranslations(Language language);
  // InstallTranslations in the user's language (TURNSIGHT_LANG, the locale).
  static bool InstallStandardTranslations();

  // The document template's step: document, main frame and view, with the
  // application's commands (start-up runs it; tests call it directly).
  void CreateDocumentWindows();

  ViewerInfo& Info() { return m_info; }
  CMainFrame* MainFrame() const { return m_pMainFrame.get(); }
  CTurnsightView* View() const;

  // Commands of the application. Each way of leaving the open data (Open,
  // a recent file, a drop, a file handed over, New, Exit) first asks about
  // its unsaved changes (SaveModified); an open that the user cancels there
  // returns false.
  bool OpenDocumentFile(const QString& path);
  void OnFileNew();
  void OnFileOpen();
  void OnFilePrintSetup();
  void OnAppAbout();

  // Paths as the app holds them (see file_names.h); the list is kept in the
  // profile and read from it at start.
  QStringList RecentFiles() const { return m_recentFiles; }
  void LoadRecentFiles();
  void AddToRecentFiles(const QString& path);
  // A file that failed to open leaves the list.
  void RemoveFromRecentFiles(const QString& path);

  // Listens for files handed over by later processes; each is opened as
  // File > Open would, once no dialog is up, and the window comes to the front.
  bool ListenForHandOff();
  HandOffServer* HandOff() const { return m_pHandOff.get(); }

  // The open data is modified (a colour tone baked in, not saved): asks
  // whether to save it (Save / Discard / Cancel). Save runs the save-data-as
  // command. True when the data may be left: not modified, discarded, or
  // saved; false for Cancel and for a save that was cancelled or failed.
  bool SaveModified();

  // The relaunch a bundle asks for at exit: the marker offset, or -1.
  int64_t PendingRelaunchOffset() const { return m_bRelaunchPending ? m_nMarkerOffset : -1; }

 private:
  void SaveRecentFiles() const;
  // The open data file's name, or "無題" without one.
  QString DocumentName() const;
  // The document's name and the program's, with the modified marker.
  void UpdateTitle();
  // Empties the document and the windows, without a question.
  void NewDocument();
  void ScheduleScreenshot(const QString& path);
  void OpenHandedOver();

  ViewerInfo m_info;
  SingleInstanceLock m_instanceLock;
  int64_t m_nMarkerOffset = 0;
  bool m_bRelaunchPending = false;
  bool m_bStartFileRefused = false;  // the command line's file could not be opened
  QStringList m_recentFiles;
  QString m_strBundlePath;  // the file a relaunched bundle opens
  std::unique_ptr<DocumentHost> m_pDocument;
  std::unique_ptr<CMainFrame> m_pMainFrame;
  std::unique_ptr<HandOffServer> m_pHandOff;
  // Handed-over paths waiting for the viewer to be free; error 0 opens.
  QList<QPair<QString, int>> m_handedOver;
};
