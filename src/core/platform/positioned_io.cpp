/*
 * Loops pwrite and pread at an offset until every byte has moved. A call interrupted by a signal
 * is retried, and the loop stops at the first transfer that returns zero or fails. The count
 * returned tells the caller how far it got, and the file's own offset is never moved.
 */
#include "core/platform/positioned_io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {
constexpr size_t kWritePiece = size_t{1} << 20;
}  // namespace

size_t WriteAt(int fd, const void* src, size_t len, uint64_t pos) {
  const auto* in = static_cast<const char*>(src);
  size_t done = 0;
  while (done < len) {
    const size_t piece = std::min(kWritePiece, len - done);
    const ssize_t n = ::pwrite(fd, in + done, piece, static_cast<off_t>(pos + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

size_t ReadAt(int fd, void* dst, size_t len, uint64_t pos) {
  auto* out = static_cast<char*>(dst);
  size_t done = 0;
  while (done < len) {
    const ssize_t n = ::pread(fd, out + done, len - done, static_cast<off_t>(pos + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}
