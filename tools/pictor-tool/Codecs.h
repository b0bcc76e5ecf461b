// Start-up and end of the codecs linked into the tool, in the viewer's order.
#pragma once

void StartCodecs();
void EndCodecs();

// The number of frames of a graphic with frames (GIF), or 0.
int FrameCount(class TGraphic* graphic);
