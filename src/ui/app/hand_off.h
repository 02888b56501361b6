// Opening a file in the viewer that already runs: the running viewer listens
// on a local socket in the user's runtime directory; a second process started
// with a file sends it the path and ends.
#pragma once
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// The running viewer's end. Takes one path per connection from processes of
// the same user only, and checks it before anyone opens it.
class HandOffServer : public QObject {
  Q_OBJECT
 public:
  explicit HandOffServer(QObject* parent = nullptr);
  ~HandOffServer() override;

  // Removes a socket a killed viewer left behind and listens; only the holder
  // of the single-instance lock calls this. False when it cannot listen.
  bool Listen();
  QString SocketPath() const;

 signals:
  // A path that names a regular file, absolute.
  void OpenRequested(const QString& path);
  // A path that cannot be opened, with the error number that says why
  // (the path is empty when the message was too long to read).
  void OpenRefused(const QString& path, int error);

 private:
  void Accept();
  void Read(QLocalSocket* socket);

  QLocalServer* m_pServer = nullptr;
};

// The second process's end: hands path to the running viewer. True when the
// message was delivered.
bool HandOffToRunningViewer(const QString& path);

// True when a viewer listens on the hand-off socket (the holder of the lock
// is alive and running, not ending or still starting).
bool RunningViewerAnswers();
