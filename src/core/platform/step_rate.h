// Steps per second of a running job (images per second of an expansion),
// measured on a monotonic clock from the job's start.
#pragma once
#include <chrono>
#include <cstdint>

class StepRate {
 public:
  using Clock = std::chrono::steady_clock;

  void Start(Clock::time_point now) {
    m_start = now;
    m_dPerSecond = 0;
  }
  // Steps done by now since the start; returns the rate over that time (0
  // until some time has passed).
  double Update(uint32_t done, Clock::time_point now);
  double PerSecond() const { return m_dPerSecond; }

 private:
  Clock::time_point m_start{};
  double m_dPerSecond = 0;
};
