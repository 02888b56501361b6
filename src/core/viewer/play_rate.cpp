#include "core/viewer/play_rate.h"

namespace {
constexpr int64_t kWindowNs = 2'000'000'000;
}

void PlayRateMeter::Tick(int64_t nanoseconds) {
  m_ticks.push_back(nanoseconds);
  // Older frames leave, but two always remain so slow playback has a rate.
  while (m_ticks.size() > 2 && nanoseconds - m_ticks.front() > kWindowNs) m_ticks.pop_front();
}

double PlayRateMeter::Rate() const {
  if (m_ticks.size() < 2) return 0;
  const int64_t span = m_ticks.back() - m_ticks.front();
  if (span <= 0) return 0;
  return double(m_ticks.size() - 1) * 1e9 / double(span);
}
