// Private: a MuPDF device that collects axis-parallel line art (for ruled
// tables) and the pictures a page draws, with their stored bytes, and meters
// the page's work against PageLimits (see pdf.hpp).
#pragma once

#include <vector>

#include "platform/pdf/pdf_internal.hpp"

namespace platform::pdf {

struct ArtDevice;

// Tiling patterns drawn inside tiling patterns deeper than this are left
// out: a pattern whose cell paints with itself recurses until MuPDF gives
// up on the page. Real files nest a pattern or two.
constexpr int kMaxTileDepth = 8;

struct ArtRequest {
  bool images = false, decode_images = false, line_art = false;
  std::size_t max_segments = 0;
  PageLimits limits{};
  // The page's size, for telling backdrops from rules (0: no backdrops).
  float page_height = 0;
};

// What the meter saw.
struct ArtReport {
  std::size_t chars = 0, operations = 0;
  bool stopped_at_chars = false, stopped_at_operations = false;
  std::size_t pictures_over_pixels = 0, pictures_over_count = 0;
  int big_width = 0, big_height = 0;  // the first picture left out for its size
  std::size_t tiles_cut = 0;      // pattern cells not drawn for nesting past kMaxTileDepth
  std::size_t tiles_undrawn = 0;  // pattern fills not drawn for their number of cells
};

// A combining mark that a glyph gives after its own character (a map of
// several characters, a name spelling a letter with its points): the text
// device sets it where the pen stands after the glyph, in page space, just
// where a mark drawn as a glyph of its own before the next letter stands;
// only this note tells them apart.
struct ArtPoint {
  float x, y;
  int c;
};

// Null on failure (message in err). Text calls are passed on to `next` (may
// be null), and every call to `draw` (may be null) until a limit is passed;
// `cookie` (may be null) is told to abort when one is.
ArtDevice* art_device_new(fz_context* c, const ArtRequest& request, fz_device* next, fz_cookie* cookie,
                          char* err, fz_device* draw = nullptr);
fz_device* art_device_base(ArtDevice* dev);  // null for a null device
// Moves what was collected out; the device is still dropped by the caller.
void art_device_take(ArtDevice* dev, std::vector<Image>& images, LineArt& art, bool& draws_text);
ArtReport art_device_report(const ArtDevice* dev);
// The marks of glyphs noted so far, in drawing order.
std::vector<ArtPoint> art_device_glyph_marks(const ArtDevice* dev);

}  // namespace platform::pdf
