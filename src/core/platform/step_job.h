// A long job cut into units of work. The job holds its own state and does one
// unit per Step(); it knows nothing of timers. Three kinds of driver run it: a
// progress dialog stepping on single-shot timers, lumtool's loop with a
// terminal progress bar, and tests stepping it by hand.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

class StepJob {
 public:
  virtual ~StepJob() = default;

  // Prepares the job. False when it cannot run: a dialog then shows no
  // progress and waits for its cancel button; other drivers stop at once.
  virtual bool Start() = 0;
  // Does one unit of work. False once there is nothing left to do (the unit
  // that meets the end of the work returns false).
  virtual bool Step() = 0;
  // Stops the job between steps; what was done so far is kept.
  virtual void Cancel() = 0;
  // Stops the job for good (a termination signal): as Cancel, but an output
  // that Cancel keeps in part is removed too, so nothing half-made is left.
  virtual void Abandon() { Cancel(); }
  virtual bool IsFinished() const { return m_bFinished; }
  virtual bool IsCancelled() const { return m_bCancelled; }

  // Progress for display: position within 0..range (position may pass range).
  // The position is the units done unless a job counts otherwise.
  virtual uint32_t ProgressPosition() const { return m_nDone; }
  virtual uint32_t ProgressRange() const = 0;

 protected:
  // The state every job keeps, set by the job as it goes.
  uint32_t m_nDone = 0;  // units of work done
  bool m_bFinished = false;
  bool m_bCancelled = false;
};

// How a step-by-step driver ended.
enum class StepRunResult { Finished, Cancelled, StartFailed };

// Runs a job without a clock: start, then steps until it finishes. After each
// step onStep is called (when given); returning false from it cancels the job
// before the next step.
StepRunResult RunStepJob(StepJob& job, const std::function<bool(const StepJob&)>& onStep = {});

// Starts the job and does at most maxSteps steps, then cancels it if it has not
// finished: "cancel after step N".
StepRunResult RunStepJobFor(StepJob& job, uint32_t maxSteps);
