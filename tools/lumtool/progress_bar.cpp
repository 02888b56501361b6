/*
 * Runs a step job to its end, polling a stop flag between steps and drawing a 40-cell progress bar
 * on stderr when stderr is a terminal. CatchStopSignals' handler only records the signal in the
 * flag; the loop then abandons the job. A test hook can pause the job after a chosen step.
 */
#include "progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/platform/step_rate.h"

namespace {
volatile std::sig_atomic_t g_stopSignal = 0;

void OnStopSignal(int sig) {
  g_stopSignal = sig;
  // A second signal is not caught: it ends the program as usual.
  std::signal(sig, SIG_DFL);
}

volatile std::sig_atomic_t g_resume = 0;

void OnResume(int) {
  g_resume = 1;
}

// For tests: TURNSIGHT_TEST_PAUSE_AFTER_STEP=N holds the job after its step
// N, after saying so on stderr, until a stop signal or SIGUSR1 (go on)
// arrives, at most a minute.
uint32_t PauseAfterStep() {
  const char* text = std::getenv("TURNSIGHT_TEST_PAUSE_AFTER_STEP");
  // Unset, empty or non-numeric text gives 0; since steps is incremented before the compare, the
  // first step is 1, so 0 never pauses.
  return text && *text ? uint32_t(std::strtoul(text, nullptr, 10)) : 0;
}

void HoldForSignal(uint32_t step) {
  g_resume = 0;
  std::signal(SIGUSR1, OnResume);
  std::fprintf(stderr, "lumtool: paused after step %u\n", step);
  std::fflush(stderr);
  // 6000 waits of 10 ms cap the hold at one minute.
  for (int i = 0; i < 6000 && !g_stopSignal && !g_resume; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void DrawBar(const std::string& label, uint32_t pos, uint32_t range, const char* rateUnit,
             double perSecond) {
  constexpr int kWidth = 40;
  const uint32_t shown = std::min(pos, range);
  // Pos 25 of range 100 gives 25*40/100 = 10 cells. The 64-bit product cannot overflow, and a
  // range of 0 shows a full bar.
  const int filled = range ? int(uint64_t(shown) * kWidth / range) : kWidth;
  char bar[kWidth + 1];
  for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kWidth] = '\0';
  std::fprintf(stderr, "\r%s [%s] %u / %u", label.c_str(), bar, pos, range);
  if (rateUnit && perSecond > 0) std::fprintf(stderr, "  %.1f %s/s ", perSecond, rateUnit);
  std::fflush(stderr);
}
}  // namespace

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

int StopSignal() {
  return g_stopSignal;
}

StepRunResult RunWithProgressBar(StepJob& job, const std::string& label, const char* rateUnit) {
  const bool tty = ::isatty(STDERR_FILENO) != 0;
  using Clock = StepRate::Clock;
  StepRate rate;
  rate.Start(Clock::now());
  // Dating the last draw a second back makes the first step draw at once.
  auto lastDraw = Clock::now() - std::chrono::seconds(1);
  bool drawn = false;
  const uint32_t pauseAfter = PauseAfterStep();
  uint32_t steps = 0;
  StepRunResult result = StepRunResult::Cancelled;
  // A signal caught before the start skips Start and Abandon, and the run ends Cancelled.
  if (!g_stopSignal && !job.Start()) {
    result = StepRunResult::StartFailed;
  } else {
    for (;;) {
      if (g_stopSignal) {
        job.Abandon();
        result = StepRunResult::Cancelled;
        break;
      }
      const bool more = job.Step();
      if (++steps == pauseAfter) HoldForSignal(steps);
      if (tty) {
        // Redraw at most 20 times a second, and always at the end.
        auto now = Clock::now();
        rate.Update(job.ProgressPosition(), now);
        if (job.IsFinished() || now - lastDraw >= std::chrono::milliseconds(50)) {
          DrawBar(label, job.ProgressPosition(), job.ProgressRange(), rateUnit, rate.PerSecond());
          lastDraw = now;
          drawn = true;
        }
      }
      if (!more) {
        result = StepRunResult::Finished;
        break;
      }
    }
  }
  // The last draw shows the final position, and the newline ends the bar's line.
  if (drawn) {
    DrawBar(label, job.ProgressPosition(), job.ProgressRange(), rateUnit, rate.PerSecond());
    std::fputc('\n', stderr);
  }
  return result;
}
