// Aims: the program-wide values as a fresh run of the program has them, for the tests that
// change them.
#pragma once

#include "velmora/app/ProgramValues.h"
#include "velmora/app/StyleEngine.h"
#include "velmora/engine/WASAPIOptions.h"

// Program-wide values start fresh in every test (each runs in its own process under ctest, but
// not when the executable is run by hand).
inline void ResetProgramValues()
{
    using namespace velmora;
    WASAPIEventDriven = true;
    WASAPIExclusive = false;
    WASAPIBufferSizeMs = 150;
    ShowStyleHint = true;
    ShowPeakInput = ShowPeakOutput = true;
    SelectedStyleName = DefaultStyleName;
    VisualisationType = 0;
    TStyleEngine::Apply(PlatformStyleName, false);
}
