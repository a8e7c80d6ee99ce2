// Private: a MuPDF device that collects axis-parallel line art (for ruled
// tables) and the pictures a page draws, with their stored bytes.
#pragma once

#include <vector>

#include "platform/pdf/pdf_internal.hpp"

namespace platform::pdf {

struct ArtDevice;

// Null on failure (message in err).
ArtDevice* art_device_new(fz_context* c, bool images, bool decode, bool lines, std::size_t max_segments,
                          char* err);
fz_device* art_device_base(ArtDevice* dev);  // null for a null device
// Moves what was collected out; the device is still dropped by the caller.
void art_device_take(ArtDevice* dev, std::vector<Image>& images, LineArt& art, bool& draws_text);

}  // namespace platform::pdf
