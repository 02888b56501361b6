// The playback rate actually achieved: frames per second over the frames of
// the last two seconds, from the times a monotonic clock gave for them.
#pragma once
#include <cstdint>
#include <deque>

class PlayRateMeter {
 public:
  // Playback stopped: the next frame starts a new measurement.
  void Reset() { m_ticks.clear(); }
  // A frame was shown at this time (nanoseconds of a monotonic clock).
  void Tick(int64_t nanoseconds);
  // Frames per second over the recent frames; 0 before two frames.
  double Rate() const;

 private:
  std::deque<int64_t> m_ticks;
};
