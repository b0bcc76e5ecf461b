#include "tools/pictor-tool/Codecs.h"

#include "codecs/gifimg/GIFImg.h"
#include "graphics/Graphic.h"

int FrameCount(TGraphic* graphic) {
    if (auto* gif = dynamic_cast<TGIFImage*>(graphic))
        return gif->Images()->Count();
    return 0;
}
