// The software model of the Windows graphics device interface: one include
// for everything in platform/gdi.
#pragma once

#include "base/gdi/Bitmaps.h"
#include "base/gdi/DeviceCaps.h"
#include "base/gdi/Drawing.h"
#include "base/gdi/GlobalMemory.h"
#include "base/gdi/Gradients.h"
#include "base/gdi/Mapping.h"
#include "base/gdi/Objects.h"
#include "base/gdi/Palettes.h"
#include "base/gdi/PixelTransfers.h"
#include "base/gdi/RasterOps.h"
#include "base/gdi/Regions.h"
#include "base/gdi/SystemColors.h"
#include "base/gdi/Text.h"
#include "base/gdi/Time.h"
#include "base/gdi/WinTypes.h"
