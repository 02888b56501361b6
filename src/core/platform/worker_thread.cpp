#include "core/platform/worker_thread.h"

#include <chrono>
#include <system_error>
#include <utility>

namespace {

// How long each side spins before it sleeps: longer than a step's usual wait,
// short enough that an idle job costs nothing noticeable.
constexpr auto kSpin = std::chrono::milliseconds(3);

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Spins until ready() holds or kSpin has passed; true when it holds.
template <typename Ready>
bool SpinUntil(Ready ready) {
  const auto end = std::chrono::steady_clock::now() + kSpin;
  for (unsigned n = 1;; ++n) {
    if (ready()) return true;
    if (n % 64 == 0 && std::chrono::steady_clock::now() >= end) return ready();
    Pause();
  }
}

}  // namespace

WorkerThread::~WorkerThread() {
  Stop();
}

bool WorkerThread::Post(std::function<void()> task) {
  Wait();
  if (!m_thread.joinable()) {
    m_bStop.store(false);
    try {
      m_thread = std::thread([this] { Loop(); });
    } catch (const std::system_error&) {
      return false;
    }
  }
  m_task = std::move(task);
  m_error = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nPhase.store(kPosted, std::memory_order_release);
  }
  m_cv.notify_all();
  return true;
}

void WorkerThread::Wait() {
  if (m_nPhase.load(std::memory_order_acquire) == kIdle) return;
  if (!SpinUntil([this] { return m_nPhase.load(std::memory_order_acquire) == kDone; })) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [this] { return m_nPhase.load(std::memory_order_acquire) == kDone; });
  }
  m_nPhase.store(kIdle, std::memory_order_relaxed);
  if (m_error) std::rethrow_exception(std::exchange(m_error, nullptr));
}

void WorkerThread::Stop() {
  if (!m_thread.joinable()) return;
  // The thread is ended even when the task threw; what it threw is dropped.
  try {
    Wait();
  } catch (...) {
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bStop.store(true, std::memory_order_release);
  }
  m_cv.notify_all();
  m_thread.join();
}

void WorkerThread::Loop() {
  for (;;) {
    auto ready = [this] {
      return m_nPhase.load(std::memory_order_acquire) == kPosted ||
             m_bStop.load(std::memory_order_acquire);
    };
    if (!SpinUntil(ready)) {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_cv.wait(lock, ready);
    }
    if (m_nPhase.load(std::memory_order_acquire) != kPosted) return;  // stopped
    try {
      m_task();
    } catch (...) {
      m_error = std::current_exception();
    }
    m_task = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_nPhase.store(kDone, std::memory_order_release);
    }
    m_cv.notify_all();
  }
}
