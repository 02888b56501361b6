#include "progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/step_rate.h"

namespace {
void DrawBar(const std::string& label, uint32_t pos, uint32_t range, const char* rateUnit,
             double perSecond) {
  constexpr int kWidth = 40;
  const uint32_t shown = std::min(pos, range);
  const int filled = range ? int(uint64_t(shown) * kWidth / range) : kWidth;
  char bar[kWidth + 1];
  for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kWidth] = '\0';
  std::fprintf(stderr, "\r%s [%s] %u / %u", label.c_str(), bar, pos, range);
  if (rateUnit && perSecond > 0) std::fprintf(stderr, "  %.1f %s/s ", perSecond, rateUnit);
  std::fflush(stderr);
}
}  // namespace

StepRunResult RunWithProgressBar(StepJob& job, const std::string& label, const char* rateUnit) {
  const bool tty = ::isatty(STDERR_FILENO) != 0;
  using Clock = StepRate::Clock;
  StepRate rate;
  rate.Start(Clock::now());
  auto lastDraw = Clock::now() - std::chrono::seconds(1);
  bool drawn = false;
  StepRunResult result = RunStepJob(job, [&](const StepJob& j) {
    if (!tty) return true;
    // Redraw at most 20 times a second, and always at the end.
    auto now = Clock::now();
    rate.Update(j.ProgressPosition(), now);
    if (j.IsFinished() || now - lastDraw >= std::chrono::milliseconds(50)) {
      DrawBar(label, j.ProgressPosition(), j.ProgressRange(), rateUnit, rate.PerSecond());
      lastDraw = now;
      drawn = true;
    }
    return true;
  });
  if (drawn) {
    DrawBar(label, job.ProgressPosition(), job.ProgressRange(), rateUnit, rate.PerSecond());
    std::fputc('\n', stderr);
  }
  return result;
}
