/*
 * Stands in for the C library's fsync and rename. While a ScopedIoFailure is armed, each call of
 * its kind takes a number from g_calls, and the call numbered nth returns -1 with EIO. Every other
 * call goes on to the next definition that dlsym finds.
 */
#include "io_failure.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace {
std::atomic<bool> g_armed{false};
std::atomic<int> g_call{0};  // ScopedIoFailure::Call
std::atomic<int> g_nth{-1};
std::atomic<int> g_calls{0};

// True when this call of kind is the one to fail.
bool FailNow(ScopedIoFailure::Call kind) {
  if (!g_armed.load() || g_call.load() != int(kind)) return false;
  // fetch_add returns the count from before the call: with nth 1, the first call gets 0 and
  // passes, and the second gets 1 and fails.
  return g_calls.fetch_add(1) == g_nth.load();
}

template <typename Fn>
Fn Real(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" int fsync(int fd) {
  if (FailNow(ScopedIoFailure::Call::Fsync)) {
    errno = EIO;
    return -1;
  }
  static const auto real = Real<int (*)(int)>("fsync");
  return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
  if (FailNow(ScopedIoFailure::Call::Rename)) {
    errno = EIO;
    return -1;
  }
  static const auto real = Real<int (*)(const char*, const char*)>("rename");
  return real(from, to);
}

ScopedIoFailure::ScopedIoFailure(Call call, int nth) {
  g_calls = 0;
  g_nth = nth;
  g_call = int(call);
  // The flag is set last, so a call never sees it before the kind and the number are in place.
  g_armed = true;
}

ScopedIoFailure::~ScopedIoFailure() {
  g_armed = false;
  g_nth = -1;
}

int ScopedIoFailure::Calls() const {
  return g_calls.load();
}

bool ScopedIoFailure::Failed() const {
  return g_nth.load() >= 0 && g_calls.load() > g_nth.load();
}
