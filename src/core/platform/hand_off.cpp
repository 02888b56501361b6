/*
 * Names the viewer's hand-off socket and frames a path as a 4-byte little-endian length followed
 * by its bytes. It also parses that frame back, and checks a received path and the peer's user
 * before the path is used.
 */
#include "core/platform/hand_off.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/platform/process.h"
#include "core/platform/startup.h"

std::string HandOffSocketPath() {
  const std::string dir = UserRuntimeDir();
  if (dir.empty()) return {};
  return dir + "/" + kInstanceLockName + ".socket";
}

std::string EncodeHandOff(const std::string& path) {
  const auto n = static_cast<uint32_t>(path.size());
  std::string message;
  // The low byte comes first: a 300-byte path starts with the bytes 44, 1, 0, 0.
  for (int shift = 0; shift < 32; shift += 8) message += static_cast<char>((n >> shift) & 0xFF);
  return message + path;
}

HandOffParse ParseHandOff(const std::string& received, std::string* path) {
  if (received.size() < 4) return HandOffParse::NeedMore;
  uint32_t n = 0;
  for (int i = 3; i >= 0; --i) n = n << 8 | static_cast<uint8_t>(received[static_cast<size_t>(i)]);
  // The length is judged as soon as its 4 bytes arrive, so an oversized announcement is refused
  // without waiting for the bytes it announces.
  if (n == 0 || n > kHandOffMaxPath) return HandOffParse::TooLong;
  if (received.size() < 4 + size_t{n}) return HandOffParse::NeedMore;
  if (path) *path = received.substr(4, n);
  return HandOffParse::Complete;
}

int HandOffPathError(const std::string& path) {
  if (path.size() > kHandOffMaxPath) return ENAMETOOLONG;
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return ENOENT;
  struct stat st {};
  // A missing folder on the way counts as a missing file. Other stat errors are returned as they
  // are.
  if (::stat(path.c_str(), &st) != 0) return errno == ENOTDIR ? ENOENT : errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  // A pipe or a device could block the viewer or never end.
  if (!S_ISREG(st.st_mode)) return EINVAL;
  return 0;
}

bool PeerIsSameUser(int socketFd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
    return false;
  return cred.uid == ::geteuid();
}
