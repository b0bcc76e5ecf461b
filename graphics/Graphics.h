// The graphics layer in one include: colours, canvas, graphic, picture,
// registries and the platform graphic classes.
#pragma once

#include "graphics/Bitmap.h"
#include "graphics/Canvas.h"
#include "graphics/Colors.h"
#include "graphics/FileFormats.h"
#include "graphics/Graphic.h"
#include "graphics/Icon.h"
#include "graphics/Metafile.h"
#include "graphics/Picture.h"
#include "graphics/WICImage.h"
