// Start-up and end of the image codecs, for every program that reads images.
#pragma once

// Registers JPEG, then GIF, then PNG with the file-format and clipboard
// registries.
void StartCodecs();

// Removes them again in the reverse order. Pictures made by the codecs must
// be gone before this runs.
void EndCodecs();
