/*
 * The rate is the steps done over the seconds since Start, or 0 when no time has passed, and is
 * kept for PerSecond.
 */
#include "core/platform/step_rate.h"

double StepRate::Update(uint32_t done, Clock::time_point now) {
  const double seconds = std::chrono::duration<double>(now - m_start).count();
  m_dPerSecond = seconds > 0 ? double(done) / seconds : 0;
  return m_dPerSecond;
}
