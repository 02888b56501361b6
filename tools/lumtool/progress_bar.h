// lumtool's driver of step jobs: runs a job to its end in a loop and draws a
// progress bar on the terminal (stderr) while it runs.
#pragma once
#include <string>

#include "platform/step_job.h"

// label names the job on the bar. The bar is drawn only when stderr is a
// terminal; the result tells how the job ended. With a rateUnit ("images")
// the bar also shows the steps per second since the start.
StepRunResult RunWithProgressBar(StepJob& job, const std::string& label,
                                 const char* rateUnit = nullptr);
