// Handing a file to the viewer that already runs: where its socket lives, the
// one message that travels over it (a path, nothing else), and the checks the
// receiver makes before it treats the path as a file to open.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The longest path a message may carry, in bytes.
constexpr uint32_t kHandOffMaxPath = 4096;

// Path of the socket the running viewer listens on, in the user's runtime
// directory; empty when no private directory can be had.
std::string HandOffSocketPath();

// The message for a path: its length (4 bytes, little-endian), then its bytes.
std::string EncodeHandOff(const std::string& path);

enum class HandOffParse { NeedMore, Complete, TooLong };
// Reads one message from the bytes received so far. Complete sets path; an
// announced length of 0 or above kHandOffMaxPath is TooLong.
HandOffParse ParseHandOff(const std::string& received, std::string* path);

// 0 when a received path names a file the viewer may open: absolute, free of
// NUL bytes, an existing regular file (after links). Otherwise the error
// number that says why not (ENOENT, EISDIR, EINVAL for anything that is not a
// regular file, ENAMETOOLONG).
int HandOffPathError(const std::string& path);

// True when the process at the other end of a connected local socket runs
// as this user.
bool PeerIsSameUser(int socketFd);
