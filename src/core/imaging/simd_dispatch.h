// Whether the pixel routines may use the vector forms of this processor. The
// vector forms give the same pixels as the plain ones; tests switch them off
// to compare the two.
#pragma once

// True when the processor offers the vector instructions the fast forms use.
bool ImagingSimdAvailable();
// True when the fast forms are both available and not switched off.
bool ImagingSimdEnabled();
void SetImagingSimdEnabled(bool enabled);
