// The software model of the Windows graphics device interface: one include
// for everything in platform/gdi.
#pragma once

#include "platform/gdi/Bitmaps.h"
#include "platform/gdi/DeviceCaps.h"
#include "platform/gdi/Drawing.h"
#include "platform/gdi/GlobalMemory.h"
#include "platform/gdi/Mapping.h"
#include "platform/gdi/Objects.h"
#include "platform/gdi/Palettes.h"
#include "platform/gdi/RasterOps.h"
#include "platform/gdi/SystemColors.h"
#include "platform/gdi/Text.h"
#include "platform/gdi/Time.h"
#include "platform/gdi/WinTypes.h"
