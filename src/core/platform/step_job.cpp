/*
 * Drives a StepJob with no clock: RunStepJob starts it and steps until Step reports the end or the
 * callback asks to stop, and RunStepJobFor counts steps through that callback.
 */
#include "core/platform/step_job.h"

StepRunResult RunStepJob(StepJob& job, const std::function<bool(const StepJob&)>& onStep) {
  if (!job.Start()) return StepRunResult::StartFailed;
  for (;;) {
    bool more = job.Step();
    bool goOn = !onStep || onStep(job);
    // A last step whose callback also says stop still ends as Finished, never Cancelled.
    if (!more) return StepRunResult::Finished;
    if (!goOn) {
      job.Cancel();
      return StepRunResult::Cancelled;
    }
  }
}

StepRunResult RunStepJobFor(StepJob& job, uint32_t maxSteps) {
  if (maxSteps == 0) {
    if (!job.Start()) return StepRunResult::StartFailed;
    job.Cancel();
    return StepRunResult::Cancelled;
  }
  uint32_t done = 0;
  return RunStepJob(job, [&](const StepJob&) { return ++done < maxSteps; });
}
