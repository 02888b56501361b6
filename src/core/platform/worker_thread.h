// A second thread that runs one task at a time for a job and stays ready
// between tasks. Starting a thread for every task, or waking one that has
// gone to sleep, costs up to two milliseconds on the virtual machines
// measured; a thread that is still spinning takes the next task at once. So
// after a task, and while the caller waits for one, each side spins for a
// few milliseconds before it sleeps.
#pragma once
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

class WorkerThread {
 public:
  WorkerThread() = default;
  // Waits for a task still running, then ends the thread.
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Hands task to the thread (started on first use). False, with nothing
  // posted, when no thread can be had: the caller then runs the task itself.
  // A task posted before must have been waited for.
  bool Post(std::function<void()> task);
  // Waits until the posted task has ended; rethrows what it threw. Returns at
  // once when nothing is posted.
  void Wait();
  // Waits for a posted task, then ends the thread (a later Post starts a new one).
  void Stop();

 private:
  enum Phase { kIdle, kPosted, kDone };
  void Loop();

  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::atomic<int> m_nPhase{kIdle};
  std::atomic<bool> m_bStop{false};
  std::function<void()> m_task;
  std::exception_ptr m_error;
};
