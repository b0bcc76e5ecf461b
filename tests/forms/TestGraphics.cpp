// Class reference of the probe graphic.
#include "tests/forms/TestGraphics.h"

RTL_IMPLEMENT_CLASS(TProbeGraphic, TGraphic)
