// Line art and picture collection device, and the meter of a page's work.
// The callbacks run inside MuPDF's interpreter, so they keep to C data and
// MuPDF's allocator; the vectors are filled only after the run.
//
// Every drawing call is counted, and glyphs as well; when a page passes a
// limit the device sets the run's cookie to abort, so the interpreter stops
// at its next operator, and ignores whatever arrives meanwhile. Text calls
// are passed on to the text device behind it, so one interpretation feeds
// both and nothing is recorded in between; likewise every call reaches the
// drawing device behind it, so a page is metered while it is drawn.
#include "platform/pdf/pdf_art.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include <unicode/uchar.h>

namespace platform::pdf {

namespace {

// Segments whose ends differ by less than this across their axis count as
// axis-parallel (points).
constexpr float kAxisTolerance = 0.5f;

struct Seg {
  float x0, y0, x1, y1;
  int horizontal;
  int fill;  // an edge of a filled area
};

// One draw of a picture. Draws of the same stored bytes share the first
// draw's copies (`same` is that draw's index, or -1 for a first draw).
struct Img {
  fz_rect bbox;
  int w, h, type, stored;
  long same;
  unsigned char digest[16];
  unsigned char* data;
  size_t len;
  unsigned char* png;
  size_t png_len;
};

// A filled rectangle in a colour, and whether it is a bar (long, no thicker
// than a heavy rule) whose four edges start at `seg`.
struct Patch {
  fz_rect r;
  float rgb[3];
  int bar;
  size_t seg;
};

}  // namespace

struct ArtDevice {
  fz_device super;
  fz_device* next;  // the text device, or null
  fz_device* draw;  // gets every call while the page is within its limits, or null
  fz_cookie* cookie;
  int want_images, want_lines, want_decode;
  size_t max_segments;
  float page_height;
  // The page's colour as RGB: white, or the colour of a backdrop drawn over
  // it (see `backdrop`).
  float page_rgb[3];
  int truncated;
  int text;
  // The meter: limits, counts, and which limit stopped the page (0 none,
  // 1 characters, 2 drawing operations).
  size_t max_chars, max_ops, max_pictures;
  uint64_t max_pixels;
  size_t chars, ops;
  int stopped;
  size_t pictures_over_pixels, pictures_over_count;
  int big_w, big_h;  // the first picture left out for its size
  // Tiling patterns being drawn: how deep, and which levels reached the
  // drawing device (bit k for depth k + 1).
  int tile_depth;
  unsigned tile_passed;
  // Soft masks being defined: what is drawn into one (a shadow's fading
  // picture, say) only sets how far something else shows, so it is no
  // picture, rule or shaded area of the page.
  int mask_depth;
  double tile_cells;  // cells the drawing device was asked to stamp on this page
  size_t tiles_cut, tiles_undrawn;
  Seg* segs;
  size_t nsegs, capsegs;
  Img* imgs;
  size_t nimgs, capimgs;
  // Areas filled in a visible colour, the first kMaxGrounds of them: a fill
  // in the page's colour over one of them shows against it.
  fz_rect grounds[16];
  size_t ngrounds;
  // Visible fills in a known colour, kept to tell a border drawn as a bar
  // from a strip of a larger ground (see `settle_bars`).
  Patch* patches;
  size_t npatches, cappatches;
  // Where the text device sets the marks that are later characters of a
  // glyph (see ArtPoint in pdf_art.hpp).
  ArtPoint* marks;
  size_t nmarks, capmarks;
};

namespace {

// Counts one drawing call showing `glyphs` glyphs; false once the page has
// passed a limit (the call is then ignored).
bool tally(ArtDevice* d, size_t glyphs) {
  if (d->stopped) return false;
  d->ops += 1;
  d->chars += glyphs;
  if (d->chars > d->max_chars) d->stopped = 1;
  else if (d->ops > d->max_ops) d->stopped = 2;
  if (!d->stopped) return true;
  if (d->cookie) d->cookie->abort = 1;
  return false;
}

size_t glyphs_of(const fz_text* text) {
  size_t n = 0;
  for (const fz_text_span* s = text ? text->head : nullptr; s; s = s->next) n += static_cast<size_t>(s->len);
  return n;
}

// Notes where the text device will set each combining mark that a glyph
// gives after its own character (a map of several characters, or a name
// spelling a letter with its points): no glyph of its own, so the device
// sets it where the pen stands after that glyph, as it would the glyph's
// next separate mark. The pen is the glyph's origin moved by its advance.
void note_glyph_marks(fz_context* c, ArtDevice* d, const fz_text* text, fz_matrix ctm) {
  for (const fz_text_span* s = text ? text->head : nullptr; s; s = s->next) {
    fz_point pen{0, 0};
    bool glyph = false;  // whether `pen` follows a glyph of this span
    for (int i = 0; i < s->len; ++i) {
      const fz_text_item& item = s->items[i];
      if (item.gid >= 0) {
        fz_matrix trm = s->trm;
        trm.e = item.x;
        trm.f = item.y;
        trm = fz_concat(trm, ctm);
        const float adv = fz_advance_glyph(c, s->font, item.gid, s->wmode);
        pen = s->wmode ? fz_transform_point_xy(0, -adv, trm) : fz_transform_point_xy(adv, 0, trm);
        glyph = true;
        continue;
      }
      const int8_t kind = item.ucs > 0 ? u_charType(item.ucs) : static_cast<int8_t>(U_UNASSIGNED);
      if (!glyph || (kind != U_NON_SPACING_MARK && kind != U_ENCLOSING_MARK)) continue;
      if (d->nmarks == d->capmarks) {
        const size_t cap = d->capmarks ? 2 * d->capmarks : 64;
        d->marks = static_cast<ArtPoint*>(fz_realloc(c, d->marks, cap * sizeof(ArtPoint)));
        d->capmarks = cap;
      }
      d->marks[d->nmarks++] = ArtPoint{pen.x, pen.y, item.ucs};
    }
  }
}

// What every text call does before it is passed on: counted (false once the
// page is past a limit), its glyphs named, and its glyphs' marks noted.
bool take_text(fz_context* c, ArtDevice* d, const fz_text* text, fz_matrix ctm) {
  if (!tally(d, glyphs_of(text))) return false;
  d->text = 1;
  name_unmapped_glyphs(c, text);
  note_glyph_marks(c, d, text, ctm);
  return true;
}

struct Walk {
  ArtDevice* dev;
  fz_matrix ctm;
  fz_point cur, start;
};

void add_segment(fz_context* c, ArtDevice* d, fz_point p, fz_point q) {
  float dx = std::fabs(q.x - p.x), dy = std::fabs(q.y - p.y);
  Seg s;
  if (dy < kAxisTolerance && dx > 0) {
    float y = (p.y + q.y) / 2;
    s = Seg{std::fmin(p.x, q.x), y, std::fmax(p.x, q.x), y, 1, 0};
  } else if (dx < kAxisTolerance && dy > 0) {
    float x = (p.x + q.x) / 2;
    s = Seg{x, std::fmin(p.y, q.y), x, std::fmax(p.y, q.y), 0, 0};
  } else {
    return;
  }
  if (d->nsegs >= d->max_segments) {
    d->truncated = 1;
    return;
  }
  if (d->nsegs == d->capsegs) {
    size_t cap = d->capsegs ? d->capsegs * 2 : 64;
    d->segs = static_cast<Seg*>(fz_realloc(c, d->segs, cap * sizeof(Seg)));
    d->capsegs = cap;
  }
  d->segs[d->nsegs++] = s;
}

void w_moveto(fz_context*, void* arg, float x, float y) {
  Walk* w = static_cast<Walk*>(arg);
  w->cur = w->start = fz_transform_point_xy(x, y, w->ctm);
}

void w_lineto(fz_context* c, void* arg, float x, float y) {
  Walk* w = static_cast<Walk*>(arg);
  fz_point p = fz_transform_point_xy(x, y, w->ctm);
  add_segment(c, w->dev, w->cur, p);
  w->cur = p;
}

void w_curveto(fz_context*, void* arg, float, float, float, float, float x3, float y3) {
  Walk* w = static_cast<Walk*>(arg);
  w->cur = fz_transform_point_xy(x3, y3, w->ctm);
}

void w_closepath(fz_context* c, void* arg) {
  Walk* w = static_cast<Walk*>(arg);
  add_segment(c, w->dev, w->cur, w->start);
  w->cur = w->start;
}

void w_rectto(fz_context* c, void* arg, float x0, float y0, float x1, float y1) {
  Walk* w = static_cast<Walk*>(arg);
  fz_point a = fz_transform_point_xy(x0, y0, w->ctm);
  fz_point b = fz_transform_point_xy(x1, y0, w->ctm);
  fz_point d = fz_transform_point_xy(x1, y1, w->ctm);
  fz_point e = fz_transform_point_xy(x0, y1, w->ctm);
  add_segment(c, w->dev, a, b);
  add_segment(c, w->dev, b, d);
  add_segment(c, w->dev, d, e);
  add_segment(c, w->dev, e, a);
  w->cur = w->start = a;
}

const fz_path_walker kWalker = {w_moveto, w_lineto, w_curveto, w_closepath,
                                nullptr,  nullptr,  nullptr,   w_rectto};

void walk(fz_context* c, ArtDevice* d, const fz_path* path, fz_matrix ctm) {
  if (!d->want_lines) return;
  Walk w{d, ctm, {0, 0}, {0, 0}};
  fz_walk_path(c, path, &kWalker, &w);
}

// A stroke wider than this (points) is no rule but a painted band: a
// highlight laid over a column or a row of a matrix. Its centre line, taken
// as a rule, splits the cells it covers and joins the box around it into a
// grid. Table borders are thinner: one of 6 pt is already heavy.
constexpr float kMaxRuleWidth = 6;
// A filled bar is a rule drawn as a rectangle only when at least this many
// times longer than thick: a small filled square is a mark, not a border.
constexpr float kBarLength = 3;

// A filled rectangle at least 3/4 of the page's height and wider than any
// rule is a backdrop: the page, a text column or a side margin painted a
// colour. Its edges rule nothing; taken as rules they make the text column a
// cell of a grid that swallows the page's text and any table touching it.
// (Shaded rows of a wide table stay: they are what rules a table that has no
// lines.)
constexpr float kMinBackdropWidth = 4;  // points

// The rectangle the n segments draw when they are the four sides of one
// axis-parallel rectangle, each spanning the whole box.
std::optional<fz_rect> rectangle(const Seg* s, size_t n) {
  if (n != 4) return std::nullopt;
  fz_rect box{s[0].x0, s[0].y0, s[0].x1, s[0].y1};
  int across = 0;
  for (size_t i = 0; i < n; ++i) {
    across += s[i].horizontal;
    box.x0 = std::fmin(box.x0, s[i].x0), box.y0 = std::fmin(box.y0, s[i].y0);
    box.x1 = std::fmax(box.x1, s[i].x1), box.y1 = std::fmax(box.y1, s[i].y1);
  }
  for (size_t i = 0; i < n; ++i) {
    const bool full = s[i].horizontal ? s[i].x1 - s[i].x0 >= box.x1 - box.x0 - 2 * kAxisTolerance
                                      : s[i].y1 - s[i].y0 >= box.y1 - box.y0 - 2 * kAxisTolerance;
    if (!full) return std::nullopt;
  }
  if (across != 2) return std::nullopt;
  return box;
}

bool backdrop(const ArtDevice* d, const Seg* s, size_t n) {
  if (d->page_height <= 0) return false;
  const std::optional<fz_rect> box = rectangle(s, n);
  return box && box->y1 - box->y0 >= 0.75f * d->page_height && box->x1 - box->x0 > kMinBackdropWidth;
}

// The fill's colour as RGB; false when it has none to tell (a pattern).
bool fill_rgb(fz_context* c, fz_colorspace* cs, const float* color, fz_color_params params, float rgb[3]) {
  if (!cs || !color || fz_colorspace_n(c, cs) < 1 || fz_colorspace_n(c, cs) > FZ_MAX_COLORS) return false;
  bool ok = true;
  fz_try(c) fz_convert_color(c, cs, color, fz_device_rgb(c), rgb, nullptr, params);
  fz_catch(c) ok = false;
  return ok;
}

// A fill that cannot be seen against the page (transparent, or the page's
// own colour: a white box that masks or lifts a line of prose) rules
// nothing; its edges taken as rules make tables of running text.
constexpr float kSameColour = 0.02f;
bool invisible(const ArtDevice* d, const float rgb[3], float alpha) {
  if (alpha <= 0) return true;
  for (int k = 0; k < 3; ++k)
    if (std::fabs(rgb[k] - d->page_rgb[k]) > kSameColour) return false;
  return true;
}

// A grid drawn as cells in the page's colour over a dark ground (the ground
// showing between them as the rules) is ruled by the cells' edges: those
// fills are seen against the ground, not the page. Grounds are fills of a
// visible colour at least kMinGround points each way.
constexpr size_t kMaxGrounds = sizeof(ArtDevice::grounds) / sizeof(fz_rect);
constexpr float kMinGround = 4;
void add_ground(ArtDevice* d, fz_rect r) {
  if (d->ngrounds < kMaxGrounds && r.x1 - r.x0 >= kMinGround && r.y1 - r.y0 >= kMinGround) d->grounds[d->ngrounds++] = r;
}
bool on_ground(const ArtDevice* d, fz_rect r) {
  for (size_t i = 0; i < d->ngrounds; ++i) {
    const fz_rect& g = d->grounds[i];
    if (r.x0 >= g.x0 - kAxisTolerance && r.y0 >= g.y0 - kAxisTolerance && r.x1 <= g.x1 + kAxisTolerance &&
        r.y1 <= g.y1 + kAxisTolerance)
      return true;
  }
  return false;
}

void add_patch(fz_context* c, ArtDevice* d, const Patch& p) {
  if (d->npatches == d->cappatches) {
    const size_t cap = d->cappatches ? d->cappatches * 2 : 64;
    d->patches = static_cast<Patch*>(fz_realloc(c, d->patches, cap * sizeof(Patch)));
    d->cappatches = cap;
  }
  d->patches[d->npatches++] = p;
}

void d_fill_path(fz_context* c, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm,
                 fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
  ArtDevice* d = reinterpret_cast<ArtDevice*>(dev);
  if (!tally(d, 0)) return;
  if (d->mask_depth > 0) {
    if (d->draw) fz_fill_path(c, d->draw, path, even_odd, ctm, cs, color, alpha, params);
    return;
  }
  const size_t before = d->nsegs;
  walk(c, d, path, ctm);
  float rgb[3];
  const bool coloured = fill_rgb(c, cs, color, params, rgb);
  const fz_rect area = d->nsegs > before ? fz_bound_path(c, path, nullptr, ctm) : fz_empty_rect;
  if (backdrop(d, d->segs + before, d->nsegs - before)) {
    float x0 = d->segs[before].x0, x1 = d->segs[before].x1;
    for (size_t i = before; i < d->nsegs; ++i) x0 = std::fmin(x0, d->segs[i].x0), x1 = std::fmax(x1, d->segs[i].x1);
    // Painted over most of the page (not a coloured side bar), it is the
    // colour the page shows.
    if (coloured && alpha >= 1 && x1 - x0 >= 0.5f * d->page_height) std::memcpy(d->page_rgb, rgb, sizeof rgb);
    d->nsegs = before;
  } else if (coloured && invisible(d, rgb, alpha)) {
    if (!on_ground(d, area)) d->nsegs = before;
  } else if (d->nsegs > before) {
    add_ground(d, area);
  }
  // A long filled bar no thicker than a heavy rule may be a border drawn as
  // a rectangle; whether it is one is settled once the page is drawn (see
  // `settle_bars`).
  if (d->nsegs > before) {
    const float thick = std::fmin(area.x1 - area.x0, area.y1 - area.y0);
    const bool bar = d->nsegs - before == 4 && thick >= kMinGround && thick <= kMaxRuleWidth &&
                     std::fmax(area.x1 - area.x0, area.y1 - area.y0) >= kBarLength * thick &&
                     rectangle(d->segs + before, 4).has_value();
    // A fill of no colour to tell (a pattern) matches none.
    const Patch patch = coloured ? Patch{area, {rgb[0], rgb[1], rgb[2]}, bar ? 1 : 0, before}
                                 : Patch{area, {-1, -1, -1}, bar ? 1 : 0, before};
    add_patch(c, d, patch);
  }
  // A filled bar thinner than a ground is a rule drawn as a rectangle (as
  // TeX draws every rule), not a shaded area.
  if (d->nsegs - before > 1 && area.x1 - area.x0 >= kMinGround && area.y1 - area.y0 >= kMinGround)
    for (size_t i = before; i < d->nsegs; ++i) d->segs[i].fill = 1;
  if (d->draw) fz_fill_path(c, d->draw, path, even_odd, ctm, cs, color, alpha, params);
}


void d_stroke_path(fz_context* c, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                   fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
  ArtDevice* d = reinterpret_cast<ArtDevice*>(dev);
  if (!tally(d, 0)) return;
  if (d->mask_depth == 0 && (!stroke || stroke->linewidth * fz_matrix_expansion(ctm) <= kMaxRuleWidth))
    walk(c, d, path, ctm);
  if (d->draw) fz_stroke_path(c, d->draw, path, stroke, ctm, cs, color, alpha, params);
}

// Clips, shadings and tiles draw nothing we keep, but they are work: a form
// drawn a million times shows up here as a million clips.
void d_clip_path(fz_context* c, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm, fz_rect scissor) {
  ArtDevice* d = reinterpret_cast<ArtDevice*>(dev);
  if (tally(d, 0) && d->draw) fz_clip_path(c, d->draw, path, even_odd, ctm, scissor);
}
void d_clip_stroke_path(fz_context* c, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                        fz_matrix ctm, fz_rect scissor) {
  ArtDevice* d = reinterpret_cast<ArtDevice*>(dev);
  if (tally(d, 0) && d->draw) fz_clip_stroke_path(c, d->draw, path, stroke, ctm, scissor);
}
void d_fill_shade(fz_context* c, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha,
                  fz_color_params params) {
  ArtDevice* d = reinterpret_cast<ArtDevice*>(dev);
  if (tally(d, 0) && d->draw) fz_fill_shade(c, d->draw, shade, ctm, alpha, params);
}
void d_clip_image_mask(fz_context* c, fz_device* dev, fz_image* image, fz_matrix ctm, fz_rect scissor) {
  ArtDevice* d = reinterpret_cast<ArtDevice*>(dev);
  if (tally(d, 0) && d->draw) fz_clip_image_mask(c, d->draw, image, ctm, scissor);
}
// The drawing device may answer that it has the tile already (nonzero), and
// the interpreter then skips the tile's content; so does this device for a
// pattern nested too deep, and for one whose cells the drawing device would
// stamp more often than the page may draw (a step of 0.01 pt over a page is
// five billion stamps): that fill is left unpainted.
int d_begin_tile(fz_context* c, fz_device* dev, fz_rect area, fz_rect view, float xstep, float ystep, fz_matrix ctm,
                 int id) {
  ArtDevice* d = reinterpret_cast<ArtDevice*>(dev);
  const int depth = ++d->tile_depth;
  if (depth > kMaxTileDepth) {
    d->tiles_cut++;
    return 1;
  }
  d->tile_passed &= ~(1u << (depth - 1));
  if (!tally(d, 0)) return 1;
  if (!d->draw) return 0;
  // The cells over the area to fill (pattern space), as the drawing device
  // steps through them; NaN and infinity fail the test.
  const double cells = (std::ceil((double{area.x1} - area.x0) / std::fabs(xstep)) + 1) *
                       (std::ceil((double{area.y1} - area.y0) / std::fabs(ystep)) + 1);
  const double budget = 4.0 * static_cast<double>(d->max_ops);
  if (!(cells <= static_cast<double>(d->max_ops) && d->tile_cells + cells <= budget)) {
    d->tiles_undrawn++;
    return 1;
  }
  d->tile_cells += cells;
  d->tile_passed |= 1u << (depth - 1);
  return fz_begin_tile_id(c, d->draw, area, view, xstep, ystep, ctm, id);
}

void d_end_tile(fz_context* c, fz_device* dev) {
  ArtDevice* d = reinterpret_cast<ArtDevice*>(dev);
  const int depth = d->tile_depth;
  if (depth > 0) d->tile_depth--;
  const bool passed = depth >= 1 && depth <= kMaxTileDepth && (d->tile_passed >> (depth - 1) & 1u);
  if (!passed) return;
  if (fz_device* to = d->stopped ? nullptr : d->draw) fz_end_tile(c, to);
}

// Calls that are no work of their own reach the drawing device only; once
// the page is stopped nothing does, since it will not be shown.
fz_device* drawing(fz_device* dev) {
  ArtDevice* d = reinterpret_cast<ArtDevice*>(dev);
  return d->stopped ? nullptr : d->draw;
}
void d_pop_clip(fz_context* c, fz_device* dev) {
  if (fz_device* to = drawing(dev)) fz_pop_clip(c, to);
}
void d_begin_mask(fz_context* c, fz_device* dev, fz_rect area, int luminosity, fz_colorspace* cs, const float* bc,
                  fz_color_params params) {
  reinterpret_cast<ArtDevice*>(dev)->mask_depth++;
  if (fz_device* to = drawing(dev)) fz_begin_mask(c, to, area, luminosity, cs, bc, params);
}
void d_end_mask(fz_context* c, fz_device* dev) {
  ArtDevice* d = reinterpret_cast<ArtDevice*>(dev);
  if (d->mask_depth > 0) d->mask_depth--;
  if (fz_device* to = drawing(dev)) fz_end_mask(c, to);
}
void d_begin_group(fz_context* c, fz_device* dev, fz_rect area, fz_colorspace* cs, int isolated, int knockout,
                   int blendmode, float alpha) {
  if (fz_device* to = drawing(dev)) fz_begin_group(c, to, area, cs, isolated, knockout, blendmode, alpha);
}
void d_end_group(fz_context* c, fz_device* dev) {
  if (fz_device* to = drawing(dev)) fz_end_group(c, to);
}
void d_render_flags(fz_context* c, fz_device* dev, int set, int clear) {
  if (fz_device* to = drawing(dev)) fz_render_flags(c, to, set, clear);
}
void d_set_default_colorspaces(fz_context* c, fz_device* dev, fz_default_colorspaces* cs) {
  if (fz_device* to = drawing(dev)) fz_set_default_colorspaces(c, to, cs);
}
void d_begin_layer(fz_context* c, fz_device* dev, const char* name) {
  if (fz_device* to = drawing(dev)) fz_begin_layer(c, to, name);
}
void d_end_layer(fz_context* c, fz_device* dev) {
  if (fz_device* to = drawing(dev)) fz_end_layer(c, to);
}
void d_close(fz_context* c, fz_device* dev) {
  if (fz_device* to = drawing(dev)) fz_close_device(c, to);
}

const char* format_name(int type) {
  switch (type) {
    case FZ_IMAGE_RAW: return "raw";
    case FZ_IMAGE_FAX: return "fax";
    case FZ_IMAGE_FLATE: return "flate";
    case FZ_IMAGE_LZW: return "lzw";
    case FZ_IMAGE_RLD: return "rld";
    case FZ_IMAGE_BMP: return "bmp";
    case FZ_IMAGE_GIF: return "gif";
    case FZ_IMAGE_JBIG2: return "jbig2";
    case FZ_IMAGE_JPEG: return "jpeg";
    case FZ_IMAGE_JPX: return "jpx";
    case FZ_IMAGE_JXR: return "jxr";
    case FZ_IMAGE_PNG: return "png";
    case FZ_IMAGE_PNM: return "pnm";
    case FZ_IMAGE_TIFF: return "tiff";
    default: return "unknown";
  }
}

void list_image(fz_context* c, ArtDevice* d, fz_image* image, fz_matrix ctm);

void d_fill_image(fz_context* c, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha,
                  fz_color_params params) {
  ArtDevice* d = reinterpret_cast<ArtDevice*>(dev);
  if (!tally(d, 0)) return;
  if (d->mask_depth == 0) list_image(c, d, image, ctm);
  if (d->draw) fz_fill_image(c, d->draw, image, ctm, alpha, params);
}

// Stencil masks are pictures of their own in the file (a stored stream), so
// they are listed like any other picture.
void d_fill_image_mask(fz_context* c, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* cs,
                       const float* color, float alpha, fz_color_params params) {
  ArtDevice* d = reinterpret_cast<ArtDevice*>(dev);
  if (!tally(d, 0)) return;
  if (d->mask_depth == 0) list_image(c, d, image, ctm);
  if (d->draw) fz_fill_image_mask(c, d->draw, image, ctm, cs, color, alpha, params);
}

// A failed decoding leaves the PNG empty; the page goes on.
void decode_png(fz_context* c, fz_image* image, Img* im) {
  fz_pixmap* pix = nullptr;
  fz_pixmap* rgb = nullptr;
  fz_buffer* png = nullptr;
  char err[kErrLen];
  const bool ok = try_mupdf(
      c,
      [&](fz_context* ctx) {
        pix = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
        fz_colorspace* cs = fz_pixmap_colorspace(ctx, pix);
        if (pix->alpha || !cs || (cs != fz_device_gray(ctx) && cs != fz_device_rgb(ctx)))
          rgb = fz_convert_pixmap(ctx, pix, fz_device_rgb(ctx), nullptr, nullptr, fz_default_color_params, 0);
        png = fz_new_buffer_from_pixmap_as_png(ctx, rgb ? rgb : pix, fz_default_color_params);
        unsigned char* bytes = nullptr;
        size_t len = fz_buffer_storage(ctx, png, &bytes);
        im->png = static_cast<unsigned char*>(fz_malloc(ctx, len));
        memcpy(im->png, bytes, len);
        im->png_len = len;
      },
      err);
  fz_drop_buffer(c, png);
  fz_drop_pixmap(c, rgb);
  fz_drop_pixmap(c, pix);
  if (!ok) {
    im->png = nullptr;
    im->png_len = 0;
  }
}

// An earlier draw of the same stored bytes, or -1.
long first_draw(const ArtDevice* d, const Img* im) {
  for (size_t k = 0; k < d->nimgs; ++k) {
    const Img& o = d->imgs[k];
    if (o.same < 0 && o.len == im->len && memcmp(o.digest, im->digest, sizeof o.digest) == 0)
      return static_cast<long>(k);
  }
  return -1;
}

void list_image(fz_context* c, ArtDevice* d, fz_image* image, fz_matrix ctm) {
  if (!d->want_images) return;
  if (d->nimgs >= d->max_pictures) {
    d->pictures_over_count++;
    return;
  }
  // The declared size decides before anything is decoded.
  if (static_cast<uint64_t>(image->w) * static_cast<uint64_t>(image->h) > d->max_pixels) {
    if (d->pictures_over_pixels++ == 0) {
      d->big_w = image->w;
      d->big_h = image->h;
    }
    return;
  }
  if (d->nimgs == d->capimgs) {
    size_t cap = d->capimgs ? d->capimgs * 2 : 8;
    d->imgs = static_cast<Img*>(fz_realloc(c, d->imgs, cap * sizeof(Img)));
    d->capimgs = cap;
  }
  Img* im = &d->imgs[d->nimgs];
  memset(im, 0, sizeof *im);
  im->same = -1;
  im->bbox = fz_transform_rect(fz_unit_rect, ctm);
  im->w = image->w;
  im->h = image->h;
  fz_compressed_buffer* cb = fz_compressed_image_buffer(c, image);
  if (cb && cb->buffer) {
    unsigned char* data = nullptr;
    size_t len = fz_buffer_storage(c, cb->buffer, &data);
    im->type = cb->params.type;
    im->stored = 1;
    im->len = len;
    fz_md5 md5;
    fz_md5_init(&md5);
    fz_md5_update(&md5, data, len);
    fz_md5_final(&md5, im->digest);
    // A picture drawn again is copied and decoded once.
    im->same = first_draw(d, im);
    if (im->same < 0 && len) {
      im->data = static_cast<unsigned char*>(fz_malloc(c, len));
      memcpy(im->data, data, len);
    }
  }
  if (im->same < 0 && d->want_decode && im->type != FZ_IMAGE_JPEG && im->type != FZ_IMAGE_JPX)
    decode_png(c, image, im);
  d->nimgs++;
}

void d_fill_text(fz_context* c, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                 const float* color, float alpha, fz_color_params params) {
  ArtDevice* d = reinterpret_cast<ArtDevice*>(dev);
  if (!take_text(c, d, text, ctm)) return;
  if (d->draw) fz_fill_text(c, d->draw, text, ctm, cs, color, alpha, params);
  if (d->next && d->next->fill_text) d->next->fill_text(c, d->next, text, ctm, cs, color, alpha, params);
}
void d_stroke_text(fz_context* c, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                   fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
  ArtDevice* d = reinterpret_cast<ArtDevice*>(dev);
  if (!take_text(c, d, text, ctm)) return;
  if (d->draw) fz_stroke_text(c, d->draw, text, stroke, ctm, cs, color, alpha, params);
  if (d->next && d->next->stroke_text)
    d->next->stroke_text(c, d->next, text, stroke, ctm, cs, color, alpha, params);
}
void d_clip_text(fz_context* c, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect scissor) {
  ArtDevice* d = reinterpret_cast<ArtDevice*>(dev);
  if (!take_text(c, d, text, ctm)) return;
  if (d->draw) fz_clip_text(c, d->draw, text, ctm, scissor);
  if (d->next && d->next->clip_text) d->next->clip_text(c, d->next, text, ctm, scissor);
}
void d_clip_stroke_text(fz_context* c, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                        fz_matrix ctm, fz_rect scissor) {
  ArtDevice* d = reinterpret_cast<ArtDevice*>(dev);
  if (!take_text(c, d, text, ctm)) return;
  if (d->draw) fz_clip_stroke_text(c, d->draw, text, stroke, ctm, scissor);
  if (d->next && d->next->clip_stroke_text) d->next->clip_stroke_text(c, d->next, text, stroke, ctm, scissor);
}
void d_ignore_text(fz_context* c, fz_device* dev, const fz_text* text, fz_matrix ctm) {
  ArtDevice* d = reinterpret_cast<ArtDevice*>(dev);
  if (!take_text(c, d, text, ctm)) return;
  if (d->draw) fz_ignore_text(c, d->draw, text, ctm);
  if (d->next && d->next->ignore_text) d->next->ignore_text(c, d->next, text, ctm);
}

void d_drop(fz_context* c, fz_device* dev) {
  ArtDevice* d = reinterpret_cast<ArtDevice*>(dev);
  for (size_t i = 0; i < d->nimgs; ++i) {
    fz_free(c, d->imgs[i].data);
    fz_free(c, d->imgs[i].png);
  }
  fz_free(c, d->imgs);
  fz_free(c, d->segs);
  fz_free(c, d->marks);
  fz_free(c, d->patches);
  d->imgs = nullptr;
  d->segs = nullptr;
  d->marks = nullptr;
  d->patches = nullptr;
  d->npatches = 0;
  d->nimgs = d->nsegs = d->nmarks = 0;
}

}  // namespace

ArtDevice* art_device_new(fz_context* c, const ArtRequest& request, fz_device* next, fz_cookie* cookie,
                          char* err, fz_device* draw) {
  ArtDevice* d = nullptr;
  if (!try_mupdf(
          c, [&](fz_context* ctx) { d = reinterpret_cast<ArtDevice*>(fz_new_device_of_size(ctx, sizeof(ArtDevice))); },
          err))
    return nullptr;
  d->super.fill_path = d_fill_path;
  d->super.stroke_path = d_stroke_path;
  d->super.clip_path = d_clip_path;
  d->super.clip_stroke_path = d_clip_stroke_path;
  d->super.fill_shade = d_fill_shade;
  d->super.clip_image_mask = d_clip_image_mask;
  d->super.begin_tile = d_begin_tile;
  d->super.end_tile = d_end_tile;
  d->super.fill_image = d_fill_image;
  d->super.fill_image_mask = d_fill_image_mask;
  d->super.fill_text = d_fill_text;
  d->super.stroke_text = d_stroke_text;
  d->super.clip_text = d_clip_text;
  d->super.clip_stroke_text = d_clip_stroke_text;
  d->super.ignore_text = d_ignore_text;
  d->super.drop_device = d_drop;
  d->super.begin_mask = d_begin_mask;
  d->super.end_mask = d_end_mask;
  if (draw) {
    d->super.pop_clip = d_pop_clip;
    d->super.begin_group = d_begin_group;
    d->super.end_group = d_end_group;
    d->super.render_flags = d_render_flags;
    d->super.set_default_colorspaces = d_set_default_colorspaces;
    d->super.begin_layer = d_begin_layer;
    d->super.end_layer = d_end_layer;
    d->super.close_device = d_close;
    // The interpreter reads these of the device it runs into.
    d->super.hints = draw->hints;
    d->super.flags = draw->flags;
  }
  d->next = next;
  d->draw = draw;
  d->cookie = cookie;
  d->want_images = request.images;
  d->want_lines = request.line_art;
  d->want_decode = request.decode_images;
  d->max_segments = request.max_segments;
  d->page_height = request.page_height;
  d->page_rgb[0] = d->page_rgb[1] = d->page_rgb[2] = 1;
  d->max_chars = request.limits.max_chars;
  d->max_ops = request.limits.max_operations;
  d->max_pictures = request.limits.max_pictures;
  d->max_pixels = request.limits.max_picture_pixels;
  return d;
}

fz_device* art_device_base(ArtDevice* dev) { return dev ? &dev->super : nullptr; }

namespace {

// A table whose cells are shaded one by one with white space between them
// (a browser's cell spacing, a report's gutters) draws every cell as its own
// filled rectangle. Gaps up to the table finder's snapping distance already
// make one edge of two; wider ones leave each cell a box of its own, and the
// table is read as text. Where such rectangles stand in rows and columns
// with gaps of one width each way, each is widened halfway across the gaps
// to its neighbours, so the gaps become the rules they show.
constexpr double kSnappedGap = 3;    // points: gaps this narrow already meet
constexpr double kMaxCellGap = 8;    // points: wider white space parts boxes
constexpr double kSameGap = 1;       // points: gaps of one grid differ so little
constexpr double kSameSide = 1;      // points: neighbours' ends align this close
constexpr size_t kMaxFilledCells = 2000;  // beyond, the page is a drawing

struct FilledRect {
  size_t first;  // index of its first of four segments
  double x0, y0, x1, y1;
};

// The rectangle the four fill segments from `i` draw, if they draw one.
std::optional<FilledRect> filled_rect(const std::vector<Segment>& segs, size_t i) {
  if (i + 4 > segs.size()) return std::nullopt;
  double x0 = segs[i].a.x, y0 = segs[i].a.y, x1 = x0, y1 = y0;
  int across = 0;
  for (size_t k = i; k < i + 4; ++k) {
    if (!segs[k].fill) return std::nullopt;
    across += segs[k].horizontal;
    for (const Point& p : {segs[k].a, segs[k].b})
      x0 = std::fmin(x0, p.x), y0 = std::fmin(y0, p.y), x1 = std::fmax(x1, p.x), y1 = std::fmax(y1, p.y);
  }
  if (across != 2) return std::nullopt;
  for (size_t k = i; k < i + 4; ++k) {
    const Segment& s = segs[k];
    const bool full = s.horizontal ? s.b.x - s.a.x >= x1 - x0 - 2 * kAxisTolerance &&
                                         (std::fabs(s.a.y - y0) < kAxisTolerance || std::fabs(s.a.y - y1) < kAxisTolerance)
                                   : s.b.y - s.a.y >= y1 - y0 - 2 * kAxisTolerance &&
                                         (std::fabs(s.a.x - x0) < kAxisTolerance || std::fabs(s.a.x - x1) < kAxisTolerance);
    if (!full) return std::nullopt;
  }
  return FilledRect{i, x0, y0, x1, y1};
}

// Whether [a0, a1] and [b0, b1] share an end: cells of one row (or column),
// or a merged cell over some of them.
bool share_end(double a0, double a1, double b0, double b1) {
  return std::fabs(a0 - b0) <= kSameSide || std::fabs(a1 - b1) <= kSameSide;
}

// Strokes by their position across: y of horizontal ones, x of vertical ones.
struct Strokes {
  std::vector<const Segment*> across, down;
  explicit Strokes(const std::vector<Segment>& segs) {
    for (const Segment& s : segs)
      if (!s.fill) (s.horizontal ? across : down).push_back(&s);
    std::sort(across.begin(), across.end(), [](const Segment* l, const Segment* r) { return l->a.y < r->a.y; });
    std::sort(down.begin(), down.end(), [](const Segment* l, const Segment* r) { return l->a.x < r->a.x; });
  }
  // Whether strokes at `pos` cover half of [lo, hi] along it.
  static bool along(const std::vector<const Segment*>& sorted, bool horizontal, double pos, double lo, double hi) {
    const auto at = [&](const Segment* s) { return horizontal ? s->a.y : s->a.x; };
    auto it = std::lower_bound(sorted.begin(), sorted.end(), pos - kSameSide,
                               [&](const Segment* s, double v) { return at(s) < v; });
    double covered = 0;
    for (; it != sorted.end() && at(*it) <= pos + kSameSide; ++it) {
      const double a = horizontal ? (*it)->a.x : (*it)->a.y, b = horizontal ? (*it)->b.x : (*it)->b.y;
      covered += std::max(0.0, std::min(b, hi) - std::max(a, lo));
    }
    return covered >= (hi - lo) / 2;
  }
  bool framed(const FilledRect& r) const {
    return along(across, true, r.y0, r.x0, r.x1) || along(across, true, r.y1, r.x0, r.x1) ||
           along(down, false, r.x0, r.y0, r.y1) || along(down, false, r.x1, r.y0, r.y1);
  }
};

void close_cell_gaps(std::vector<Segment>& segs) {
  std::vector<FilledRect> rects;
  for (size_t i = 0; i + 4 <= segs.size();) {
    if (auto r = filled_rect(segs, i)) {
      rects.push_back(*r);
      i += 4;
    } else {
      ++i;
    }
  }
  if (rects.size() < 4 || rects.size() > kMaxFilledCells) return;
  // Boxes framed by strokes (colour swatches in a chart) are ruled by their
  // frames: the white between two frames parts two boxes, it rules no cell.
  const Strokes strokes(segs);
  std::erase_if(rects, [&](const FilledRect& r) { return strokes.framed(r); });
  if (rects.size() < 4) return;
  // Neighbours across (a left of b) and down (a above b), with their gaps.
  struct Link {
    size_t a, b;
    double gap;
    bool across;
  };
  std::vector<Link> links;
  for (size_t i = 0; i < rects.size(); ++i)
    for (size_t j = 0; j < rects.size(); ++j) {
      const FilledRect &a = rects[i], &b = rects[j];
      const double across = b.x0 - a.x1, down = b.y0 - a.y1;
      if (across > kSnappedGap && across <= kMaxCellGap && share_end(a.y0, a.y1, b.y0, b.y1))
        links.push_back({i, j, across, true});
      if (down > kSnappedGap && down <= kMaxCellGap && share_end(a.x0, a.x1, b.x0, b.x1))
        links.push_back({i, j, down, false});
    }
  // Grids: rectangles joined by links. One stands for a table only when it
  // has links both ways (two rows and two columns) and one gap width each
  // way; boxes that merely stand near each other at random do not.
  std::vector<size_t> parent(rects.size());
  for (size_t i = 0; i < parent.size(); ++i) parent[i] = i;
  auto root = [&](size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  for (const Link& l : links) parent[root(l.a)] = root(l.b);
  struct Gaps {
    double lo[2] = {kMaxCellGap, kMaxCellGap}, hi[2] = {0, 0};
  };
  std::vector<Gaps> gaps(rects.size());
  for (const Link& l : links) {
    Gaps& g = gaps[root(l.a)];
    g.lo[l.across] = std::fmin(g.lo[l.across], l.gap);
    g.hi[l.across] = std::fmax(g.hi[l.across], l.gap);
  }
  auto regular = [&](size_t i) {
    const Gaps& g = gaps[root(i)];
    return g.hi[0] > 0 && g.hi[1] > 0 && g.hi[0] - g.lo[0] <= kSameGap && g.hi[1] - g.lo[1] <= kSameGap;
  };
  std::vector<FilledRect> grown = rects;
  for (const Link& l : links) {
    if (!regular(l.a)) continue;
    const double half = l.gap / 2;
    if (l.across) {
      grown[l.a].x1 = std::fmax(grown[l.a].x1, rects[l.a].x1 + half);
      grown[l.b].x0 = std::fmin(grown[l.b].x0, rects[l.b].x0 - half);
    } else {
      grown[l.a].y1 = std::fmax(grown[l.a].y1, rects[l.a].y1 + half);
      grown[l.b].y0 = std::fmin(grown[l.b].y0, rects[l.b].y0 - half);
    }
  }
  for (const FilledRect& r : grown) {
    Segment* s = &segs[r.first];
    s[0] = Segment{Point{r.x0, r.y0}, Point{r.x1, r.y0}, true, true};
    s[1] = Segment{Point{r.x1, r.y0}, Point{r.x1, r.y1}, false, true};
    s[2] = Segment{Point{r.x0, r.y1}, Point{r.x1, r.y1}, true, true};
    s[3] = Segment{Point{r.x0, r.y0}, Point{r.x0, r.y1}, false, true};
  }
}

// A bar is a border (browsers draw thick cell borders as filled bars): its
// two long edges, farther apart than edges snap, would make a sliver cell of
// the border itself, so its centre line stands for it, as for a stroke. A bar
// that another fill of its colour adjoins or overlaps along half its length
// is a strip of a larger ground instead (a code listing's shading drawn as a
// top strip, one strip per line and a bottom strip) and keeps its edges.
constexpr double kMaxBarChecks = 2e7;
void settle_bars(ArtDevice* d) {
  size_t bars = 0;
  for (size_t i = 0; i < d->npatches; ++i) bars += d->patches[i].bar;
  if (bars == 0) return;
  const bool check = static_cast<double>(bars) * static_cast<double>(d->npatches) <= kMaxBarChecks;
  const auto same_colour = [](const Patch& a, const Patch& b) {
    for (int k = 0; k < 3; ++k)
      if (std::fabs(a.rgb[k] - b.rgb[k]) > kSameColour) return false;
    return true;
  };
  for (size_t i = 0; i < d->npatches; ++i) {
    const Patch& b = d->patches[i];
    if (!b.bar || b.seg + 4 > d->nsegs) continue;
    const bool across = b.r.x1 - b.r.x0 > b.r.y1 - b.r.y0;
    bool strip = false;
    for (size_t j = 0; check && j < d->npatches && !strip; ++j) {
      const Patch& o = d->patches[j];
      if (j == i || !same_colour(b, o)) continue;
      const bool touch = o.r.x0 <= b.r.x1 + kAxisTolerance && o.r.x1 >= b.r.x0 - kAxisTolerance &&
                         o.r.y0 <= b.r.y1 + kAxisTolerance && o.r.y1 >= b.r.y0 - kAxisTolerance;
      const float along = across ? std::fmin(o.r.x1, b.r.x1) - std::fmax(o.r.x0, b.r.x0)
                                 : std::fmin(o.r.y1, b.r.y1) - std::fmax(o.r.y0, b.r.y0);
      const float length = across ? b.r.x1 - b.r.x0 : b.r.y1 - b.r.y0;
      strip = touch && along >= 0.5f * length;
    }
    if (strip) continue;
    const float mx = (b.r.x0 + b.r.x1) / 2, my = (b.r.y0 + b.r.y1) / 2;
    d->segs[b.seg] = across ? Seg{b.r.x0, my, b.r.x1, my, 1, 0} : Seg{mx, b.r.y0, mx, b.r.y1, 0, 0};
    for (size_t k = b.seg + 1; k < b.seg + 4; ++k) d->segs[k].fill = -1;  // gone
  }
}

}  // namespace

void art_device_take(ArtDevice* d, std::vector<Image>& images, LineArt& art, bool& draws_text) {
  art.truncated = d->truncated != 0;
  draws_text = d->text != 0;
  settle_bars(d);
  art.segments.reserve(d->nsegs);
  for (size_t i = 0; i < d->nsegs; ++i) {
    const Seg& s = d->segs[i];
    if (s.fill < 0) continue;
    art.segments.push_back(Segment{Point{s.x0, s.y0}, Point{s.x1, s.y1}, s.horizontal != 0, s.fill != 0});
  }
  close_cell_gaps(art.segments);
  // Shared bytes per first draw, so a picture drawn a thousand times is held once.
  std::vector<std::shared_ptr<const Bytes>> data(d->nimgs), png(d->nimgs);
  for (size_t i = 0; i < d->nimgs; ++i) {
    const Img& m = d->imgs[i];
    if (!m.stored) continue;
    const size_t first = m.same < 0 ? i : static_cast<size_t>(m.same);
    const Img& f = d->imgs[first];
    if (!f.data) continue;  // nothing stored to hand out
    if (!data[first]) {
      data[first] = std::make_shared<const Bytes>(f.data, f.data + f.len);
      if (f.png) png[first] = std::make_shared<const Bytes>(f.png, f.png + f.png_len);
    }
    Image img;
    img.bbox = Rect{m.bbox.x0, m.bbox.y0, m.bbox.x1, m.bbox.y1};
    img.width = m.w;
    img.height = m.h;
    img.format = format_name(m.type);
    img.data = data[first];
    img.png = png[first];
    images.push_back(std::move(img));
  }
}

std::vector<ArtPoint> art_device_glyph_marks(const ArtDevice* d) {
  return std::vector<ArtPoint>(d->marks, d->marks + d->nmarks);
}

ArtReport art_device_report(const ArtDevice* d) {
  ArtReport r;
  r.chars = d->chars;
  r.operations = d->ops;
  r.stopped_at_chars = d->stopped == 1;
  r.stopped_at_operations = d->stopped == 2;
  r.pictures_over_pixels = d->pictures_over_pixels;
  r.pictures_over_count = d->pictures_over_count;
  r.big_width = d->big_w;
  r.big_height = d->big_h;
  r.tiles_cut = d->tiles_cut;
  r.tiles_undrawn = d->tiles_undrawn;
  return r;
}

}  // namespace platform::pdf
