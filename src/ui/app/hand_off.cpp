/*
 * Hands a file from a second process to the running viewer over a QLocalSocket at the path given
 * by HandOffSocketPath. The sender encodes an absolute path with EncodeHandOff and writes it once,
 * retrying the connection while the viewer may still be starting. The server accepts connections
 * and rejects peers of another user. For each socket it gathers bytes until ParseHandOff reaches a
 * verdict, then emits OpenRequested or OpenRefused. Each connection carries exactly one message
 * and is closed after it.
 */
#include "ui/app/hand_off.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <string>

#include "core/platform/hand_off.h"
#include "ui/app/file_names.h"

namespace {

// A peer that never finishes its message is dropped after this long.
constexpr int kReadTimeoutMs = 5000;
// The running viewer may still be starting: the second process tries again
// for a short while.
constexpr int kConnectTries = 30;
constexpr int kConnectPauseMs = 100;

QString SocketFile() {
  // decodeName turns the socket path's bytes into the QString that Qt's socket classes take; an
  // empty result means no socket can be used.
  return QFile::decodeName(QByteArray::fromStdString(HandOffSocketPath()));
}

}  // namespace

HandOffServer::HandOffServer(QObject* parent) : QObject(parent) {}

HandOffServer::~HandOffServer() = default;

QString HandOffServer::SocketPath() const {
  return m_pServer ? m_pServer->fullServerName() : QString();
}

bool HandOffServer::Listen() {
  const QString path = SocketFile();
  if (path.isEmpty()) return false;
  delete m_pServer;
  m_pServer = new QLocalServer(this);
  // Only this user may connect, on top of the private directory.
  m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
  m_pServer->setMaxPendingConnections(8);
  // Clears any socket file a killed viewer left at the path before listening there.
  QLocalServer::removeServer(path);
  if (!m_pServer->listen(path)) return false;
  connect(m_pServer, &QLocalServer::newConnection, this, &HandOffServer::Accept);
  return true;
}

void HandOffServer::Accept() {
  while (QLocalSocket* socket = m_pServer->nextPendingConnection()) {
    // Every accepted socket deletes itself once it disconnects.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!PeerIsSameUser(int(socket->socketDescriptor()))) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // The timer has the socket as its context, so it is dropped if the socket goes first; a peer
    // still connected after kReadTimeoutMs is aborted.
    QTimer::singleShot(kReadTimeoutMs, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
    // Bytes that arrived before readyRead was connected are read at once.
    if (socket->bytesAvailable() > 0) Read(socket);
  }
}

void HandOffServer::Read(QLocalSocket* socket) {
  // Never more than one message's worth is kept.
  QByteArray received = socket->property("received").toByteArray();
  // Bytes are kept on the socket as a dynamic property, and reading stops at 4 + kHandOffMaxPath
  // bytes in total, so one peer can never hold more than one message's worth.
  received += socket->read(qint64(4 + kHandOffMaxPath) - received.size());
  socket->setProperty("received", received);
  std::string path;
  const HandOffParse result = ParseHandOff(received.toStdString(), &path);
  if (result == HandOffParse::NeedMore) return;
  // Once ParseHandOff has decided, the socket stops reporting to this server and is closed,
  // whatever the result.
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
  if (result == HandOffParse::TooLong) {
    emit OpenRefused(QString(), ENAMETOOLONG);
    return;
  }
  const QString name = NameFromBytes(path);
  // HandOffPathError checks the raw bytes; the decoded name goes only into the signals.
  const int error = HandOffPathError(path);
  if (error != 0)
    emit OpenRefused(name, error);
  else
    emit OpenRequested(name);
}

bool RunningViewerAnswers() {
  const QString socketPath = SocketFile();
  if (socketPath.isEmpty()) return false;
  QLocalSocket socket;
  socket.connectToServer(socketPath);
  // Only whether a connection is accepted is tested; nothing is sent.
  const bool answered = socket.waitForConnected(1000);
  socket.abort();
  return answered;
}

bool HandOffToRunningViewer(const QString& path) {
  const QString socketPath = SocketFile();
  if (socketPath.isEmpty()) return false;
  // The path is made absolute here, against this process's working folder, before it is encoded.
  const QByteArray message =
      QByteArray::fromStdString(EncodeHandOff(NameBytes(AbsoluteName(path))));
  QLocalSocket socket;
  // Makes up to kConnectTries attempts, each waiting up to a second and then pausing
  // kConnectPauseMs.
  for (int i = 0; i < kConnectTries; ++i) {
    socket.connectToServer(socketPath);
    if (socket.waitForConnected(1000)) break;
    socket.abort();
    QThread::msleep(kConnectPauseMs);
  }
  if (socket.state() != QLocalSocket::ConnectedState) return false;
  // The one who listens there must be this user's own viewer.
  if (!PeerIsSameUser(int(socket.socketDescriptor()))) return false;
  socket.write(message);
  // A wait that returns false still counts as sent when nothing is left to write.
  const bool sent = socket.waitForBytesWritten(5000) || socket.bytesToWrite() == 0;
  socket.disconnectFromServer();
  // Waits for the disconnect only when it did not finish at once.
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(1000);
  return sent;
}
