// lumtool's driver of step jobs: runs a job to its end in a loop and draws a
// progress bar on the terminal (stderr) while it runs.
#pragma once
#include <string>

#include "core/platform/step_job.h"

// label names the job on the bar. The bar is drawn only when stderr is a
// terminal; the result tells how the job ended. With a rateUnit ("images")
// the bar also shows the steps per second since the start.
//
// After a stop signal (see CatchStopSignals) the job is abandoned at the end
// of its current step: its temporary outputs go, and the run ends Cancelled.
StepRunResult RunWithProgressBar(StepJob& job, const std::string& label,
                                 const char* rateUnit = nullptr);

// Catches SIGINT, SIGTERM and SIGHUP: the first one asks the running job to
// stop between steps; a second one ends the program at once.
void CatchStopSignals();
// The stop signal caught so far, or 0.
int StopSignal();
