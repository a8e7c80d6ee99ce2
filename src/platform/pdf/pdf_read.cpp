// Reading: opening documents, page geometry, text, links and rendering.
//
// Every MuPDF call runs under try_mupdf/call_mupdf with a body of C data only;
// the C++ side converts afterwards.
#include <algorithm>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <cstring>
#include <limits>
#include <optional>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_FONT_FORMATS_H
#include <unicode/uchar.h>

#include "platform/os/os.hpp"
#include "platform/pdf/pdf_art.hpp"
#include "platform/pdf/pdf_internal.hpp"
#include "platform/text/text.hpp"

namespace platform::pdf {
namespace {

// MuPDF keeps alpha premultiplied; callers get straight alpha.
void unpremultiply(Pixmap& p) {
  for (std::size_t i = 0; i + 3 < p.samples.size(); i += 4) {
    unsigned a = p.samples[i + 3];
    if (a == 0 || a == 255) continue;
    for (int k = 0; k < 3; ++k)
      p.samples[i + k] = static_cast<unsigned char>(std::min(255u, (p.samples[i + k] * 255u + a / 2) / a));
  }
}

// Opens bytes the caller keeps alive and unchanged for the document's life:
// MuPDF reads them in place, so every handle on one file shares one copy.
// Null, with the message in `err`, when MuPDF cannot open them.
fz_document* open_in_place(fz_context* c, const unsigned char* data, size_t len, const char* magic, char* err) {
  fz_document* doc = nullptr;
  fz_buffer* buf = nullptr;
  fz_stream* stm = nullptr;
  const bool ok = try_mupdf(
      c,
      [&](fz_context* ctx) {
        buf = fz_new_buffer_from_shared_data(ctx, data, len);
        stm = fz_open_buffer(ctx, buf);
        doc = fz_open_document_with_stream(ctx, magic, stm);
      },
      err);
  fz_drop_stream(c, stm);
  fz_drop_buffer(c, buf);
  return ok ? doc : nullptr;
}

// A file opened by path is read in chunks of this size: a stream reading a
// few KB at a time spent a tenth of the reading time in system calls. A
// seek inside the chunk read last reads nothing.
constexpr std::size_t kReadChunk = std::size_t{64} << 10;

// One handle's stream over an OpenFile. C data: MuPDF owns it with the
// stream; the descriptor belongs to the OpenFile.
struct FileReader {
  int fd;
  std::int64_t start;  // file offset of buf[0]
  std::size_t len;     // bytes of the file in buf
  unsigned char buf[kReadChunk];
};

int read_chunk(fz_context* ctx, fz_stream* stm, std::size_t) {
  auto* r = static_cast<FileReader*>(stm->state);
  const std::int64_t at = stm->pos;  // stm->pos is the offset just past what was handed out
  ssize_t n;
  do n = ::pread(r->fd, r->buf, kReadChunk, at);
  while (n < 0 && errno == EINTR);
  if (n < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot read the file: %s", std::strerror(errno));
  r->start = at;
  r->len = static_cast<std::size_t>(n);
  stm->rp = r->buf;
  stm->wp = r->buf + n;
  stm->pos = at + n;
  return n == 0 ? EOF : *stm->rp++;
}

void seek_in_file(fz_context* ctx, fz_stream* stm, std::int64_t offset, int whence) {
  auto* r = static_cast<FileReader*>(stm->state);
  if (whence == SEEK_CUR) offset += stm->pos - (stm->wp - stm->rp);
  if (whence == SEEK_END) {
    // The size now: a file cut short while open reads as ending there.
    struct stat st;
    if (::fstat(r->fd, &st) != 0) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot seek: %s", std::strerror(errno));
    offset += st.st_size;
  }
  if (offset < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot seek before the start of the file");
  if (offset >= r->start && offset <= r->start + static_cast<std::int64_t>(r->len)) {
    stm->rp = r->buf + (offset - r->start);
    stm->wp = r->buf + r->len;
    stm->pos = r->start + static_cast<std::int64_t>(r->len);
    return;
  }
  r->start = offset;
  r->len = 0;
  stm->rp = stm->wp = r->buf;
  stm->pos = offset;
}

void drop_reader(fz_context* ctx, void* state) { fz_free(ctx, state); }

// Opens a file through a stream of this handle's own; the caller keeps the
// file open for the document's life. Null, with the message in `err`, when
// MuPDF cannot open it.
fz_document* open_file_stream(fz_context* c, int fd, const char* magic, char* err) {
  fz_document* doc = nullptr;
  fz_stream* stm = nullptr;
  const bool ok = try_mupdf(
      c,
      [&](fz_context* ctx) {
        auto* r = static_cast<FileReader*>(fz_malloc(ctx, sizeof(FileReader)));
        r->fd = fd;
        r->start = 0;
        r->len = 0;
        stm = fz_new_stream(ctx, r, read_chunk, drop_reader);
        stm->seek = seek_in_file;
        doc = fz_open_document_with_stream(ctx, magic, stm);
      },
      err);
  fz_drop_stream(c, stm);
  return ok ? doc : nullptr;
}

// Closes the devices after a run; a close that fails fails the run.
bool close_devices(fz_context* c, fz_device* meter, fz_device* text, char* err) {
  return try_mupdf(
      c,
      [&](fz_context* ctx) {
        fz_close_device(ctx, meter);
        if (text) fz_close_device(ctx, text);
      },
      err);
}

bool finish_run(fz_context* c, fz_device* meter, fz_device* text, bool ran, char* err) {
  if (ran) return close_devices(c, meter, text, err);
  char ignored[kErrLen];
  close_devices(c, meter, text, ignored);
  return false;
}

// Saved graphics states nested deeper than this are not saved: each costs
// MuPDF a few hundred bytes, so ten million unbalanced `q` cost gigabytes.
// Real pages nest a few dozen deep. The state changes made past the limit
// then outlive their `Q`; what the page draws is still read.
constexpr int kMaxSavedStates = 10000;

// Paths painted while a path is being painted nest only through tiling
// patterns (the pattern's cell is drawn inside the fill); a pattern whose
// cell paints with itself nests until MuPDF's error stack overflows and the
// page is lost. Deeper paints are left out.
constexpr int kMaxPaintDepth = kMaxTileDepth;

// The save and path-painting operators of one page's interpretation,
// wrapped. C data only: it lives inside MuPDF's interpreter.
using Op = void (*)(fz_context*, pdf_processor*);
enum PaintOp { kFill, kFillEvenOdd, kFillOld, kFillStroke, kFillStrokeEvenOdd, kCloseFillStroke,
               kCloseFillStrokeEvenOdd, kStroke, kCloseStroke, kPaintOps };
struct SaveGuard {
  Op save = nullptr, restore = nullptr;
  Op paint[kPaintOps] = {};
  int depth = 0;            // saves passed on and not yet restored
  int skipped = 0;          // saves ignored and not yet restored
  std::size_t ignored = 0;  // saves ignored in all
  int paint_depth = 0;      // paints under way
  std::size_t paints_cut = 0;
};

// The guard of the interpretation running on this thread. The processor's
// callbacks carry no pointer of ours; an interpretation runs on one thread
// from start to end and never inside another guarded one.
thread_local SaveGuard* t_guard = nullptr;

void guarded_save(fz_context* ctx, pdf_processor* proc) {
  SaveGuard* g = t_guard;
  if (g->depth >= kMaxSavedStates) {
    ++g->skipped;
    ++g->ignored;
    return;
  }
  ++g->depth;
  g->save(ctx, proc);
}

// Ignored saves are always the innermost, so a restore undoes one of them
// first.
void guarded_restore(fz_context* ctx, pdf_processor* proc) {
  SaveGuard* g = t_guard;
  if (g->skipped > 0) {
    --g->skipped;
    return;
  }
  if (g->depth > 0) --g->depth;
  g->restore(ctx, proc);
}

// An error inside a paint is passed on as an ordinary one, after the depth
// is restored: the interpreter then drops that one operator and reads on.
template <PaintOp K>
void guarded_paint(fz_context* ctx, pdf_processor* proc) {
  SaveGuard* g = t_guard;
  if (g->paint_depth >= kMaxPaintDepth) {
    ++g->paints_cut;
    return;
  }
  const int depth = g->paint_depth++;
  char err[kErrLen];
  const bool ok = try_mupdf(ctx, [&](fz_context* c) { g->paint[K](c, proc); }, err);
  g->paint_depth = depth;
  if (!ok) fz_throw(ctx, FZ_ERROR_GENERIC, "%s", err);
}

void guard_processor(pdf_processor* proc, SaveGuard& guard) {
  guard.save = proc->op_q;
  guard.restore = proc->op_Q;
  proc->op_q = guarded_save;
  proc->op_Q = guarded_restore;
  Op* ops[kPaintOps] = {&proc->op_f, &proc->op_fstar, &proc->op_F, &proc->op_B, &proc->op_Bstar,
                        &proc->op_b, &proc->op_bstar, &proc->op_S, &proc->op_s};
  static const Op kGuarded[kPaintOps] = {guarded_paint<kFill>, guarded_paint<kFillEvenOdd>,
                                         guarded_paint<kFillOld>, guarded_paint<kFillStroke>,
                                         guarded_paint<kFillStrokeEvenOdd>, guarded_paint<kCloseFillStroke>,
                                         guarded_paint<kCloseFillStrokeEvenOdd>, guarded_paint<kStroke>,
                                         guarded_paint<kCloseStroke>};
  for (int k = 0; k < kPaintOps; ++k) {
    guard.paint[k] = *ops[k];
    if (*ops[k]) *ops[k] = kGuarded[k];
  }
}

// A PDF page run as MuPDF runs it (its contents in the page's transparency
// group, then annotations and form fields), with the saves guarded and,
// when asked, pictures left alone: the interpreter loads no picture for a
// processor without an image operator. Leaving them out is the second
// chance of a page whose reading failed, since MuPDF gives up on a whole
// page for one picture it refuses ("image is too wide").
bool run_pdf_page(fz_context* c, pdf_page* pp, fz_device* dev, fz_cookie* cookie, bool without_pictures,
                  SaveGuard& guard, char* err) {
  pdf_processor* proc = nullptr;
  fz_default_colorspaces* cs = nullptr;
  fz_colorspace* blend = nullptr;
  t_guard = &guard;
  const bool ran = try_mupdf(
      c,
      [&](fz_context* ctx) {
        fz_rect media;
        fz_matrix ctm;
        pdf_page_transform(ctx, pp, &media, &ctm);
        cs = pdf_load_default_colorspaces(ctx, pp->doc, pp);
        if (cs) fz_set_default_colorspaces(ctx, dev, cs);
        const bool group = pp->transparency != 0;
        if (group) {
          pdf_obj* blend_cs = pdf_dict_get(ctx, pdf_page_group(ctx, pp), PDF_NAME(CS));
          char ignored[kErrLen];
          if (!blend_cs)
            blend = fz_keep_colorspace(ctx, fz_default_output_intent(ctx, cs));
          else if (try_mupdf(ctx, [&](fz_context* x) { blend = pdf_load_colorspace(x, blend_cs); }, ignored) &&
                   blend && !fz_is_valid_blend_colorspace(ctx, blend)) {
            fz_drop_colorspace(ctx, blend);
            blend = nullptr;
          }
          fz_begin_group(ctx, dev, fz_transform_rect(media, ctm), blend, 1, 0, 0, 1);
        }
        proc = pdf_new_run_processor(ctx, dev, ctm, "View", nullptr, cs, cookie);
        if (without_pictures) proc->op_Do_image = nullptr;
        guard_processor(proc, guard);
        pdf_process_contents(ctx, proc, pp->doc, pdf_page_resources(ctx, pp), pdf_page_contents(ctx, pp), cookie);
        pdf_close_processor(ctx, proc);
        if (group) fz_end_group(ctx, dev);
        pdf_run_page_annots(ctx, pp, dev, fz_identity, cookie);
        pdf_run_page_widgets(ctx, pp, dev, fz_identity, cookie);
      },
      err);
  t_guard = nullptr;
  pdf_drop_processor(c, proc);
  fz_drop_colorspace(c, blend);
  fz_drop_default_colorspaces(c, cs);
  return ran;
}

// Runs the page through the meter (which passes text on to the text device
// behind it). A run the meter stopped (cookie abort) counts as done: it keeps
// what was read before the stop.
bool run(fz_context* c, fz_page* page, fz_device* meter, fz_device* text, fz_cookie* cookie, bool without_pictures,
         SaveGuard& guard, char* err) {
  pdf_page* pp = pdf_page_from_fz_page(c, page);
  bool ran = false;
  if (pp)
    ran = run_pdf_page(c, pp, meter, cookie, without_pictures, guard, err);
  else if (without_pictures)
    fz_strlcpy(err, "not a PDF page", kErrLen);
  else
    ran = try_mupdf(c, [&](fz_context* ctx) { fz_run_page(ctx, page, meter, fz_identity, cookie); }, err);
  return finish_run(c, meter, text, ran || cookie->abort, err);
}

// Asks for huge pages under a large buffer not yet touched: a page image is
// touched for the first time while it is cleared, and first touches of small
// pages cost more than the drawing itself.
void prefer_huge_pages(unsigned char* data, std::size_t len) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + len) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Draws the page (or `clip` of it) straight into the returned pixmap's
// samples: cleared once (white, or transparent with alpha), never copied.
// The page is metered while it is drawn: one past the default PageLimits is
// stopped there and refused. A page damaged part way through (MuPDF gives
// up on it there) keeps what it drew before the damage.
Pixmap render_pixmap(fz_context* c, fz_page* page, float zoom, int alpha, const fz_rect* clip,
                     const std::string& name, const std::string& op, ArtReport& report) {
  const fz_matrix m = fz_scale(zoom, zoom);
  fz_irect box;
  call_mupdf(c, name, op, [&](fz_context* ctx) {
    fz_rect area = clip ? *clip : fz_bound_page(ctx, page);
    box = fz_round_rect(fz_transform_rect(area, m));
  });
  Pixmap out;
  out.channels = alpha ? 4 : 3;
  out.width = std::max(0, box.x1 - box.x0);
  out.height = std::max(0, box.y1 - box.y0);
  if (out.width > INT_MAX / out.channels) raise(name, op.c_str(), "the page image is too wide");
  const std::size_t len = static_cast<std::size_t>(out.width) * out.channels * static_cast<std::size_t>(out.height);
  try {
    out.samples.reserve(len);
  } catch (const std::bad_alloc&) {
    raise(name, op.c_str(), "out of memory for the page image");
  }
  prefer_huge_pages(out.samples.data(), len);
  out.samples.resize(len, alpha ? 0x00 : 0xFF);
  fz_pixmap* pix = nullptr;
  fz_device* dev = nullptr;
  unsigned char* samples = out.samples.data();
  char err[kErrLen];
  if (!try_mupdf(
          c,
          [&](fz_context* ctx) {
            pix = fz_new_pixmap_with_bbox_and_data(ctx, fz_device_rgb(ctx), box, nullptr, alpha, samples);
            dev = fz_new_draw_device(ctx, m, pix);
          },
          err)) {
    fz_drop_device(c, dev);
    fz_drop_pixmap(c, pix);
    raise(name, op.c_str(), err);
  }
  fz_cookie cookie;
  memset(&cookie, 0, sizeof cookie);
  ArtDevice* meter = art_device_new(c, ArtRequest{}, nullptr, &cookie, err, dev);
  SaveGuard guard;
  const bool ran = meter && run(c, page, art_device_base(meter), nullptr, &cookie, false, guard, err);
  report = meter ? art_device_report(meter) : ArtReport{};
  if (meter) fz_drop_device(c, art_device_base(meter));
  fz_drop_device(c, dev);
  fz_drop_pixmap(c, pix);  // the samples stay: they belong to `out`
  // Damage part way through keeps what was drawn before it, as reading does.
  if (!ran && report.operations == 0) raise(name, op.c_str(), err);
  if (report.stopped_at_chars || report.stopped_at_operations) raise(name, op.c_str(), "the page exceeds the work limits");
  if (alpha) unpremultiply(out);
  return out;
}

Rect to_rect(fz_rect r) { return Rect{r.x0, r.y0, r.x1, r.y1}; }

fz_rect bound(fz_context* c, fz_page* page, const std::string& name) {
  fz_rect r;
  call_mupdf(c, name, "cannot measure page", [&](fz_context* ctx) { r = fz_bound_page(ctx, page); });
  return r;
}

// Owns a loaded page for the length of one call.
struct PageHold {
  fz_context* c;
  fz_page* page = nullptr;
  ~PageHold() {
    if (page) fz_drop_page(c, page);
  }
};

// Whether a font's program is a TrueType one (outlines in a glyf table).
bool truetype_program(fz_context* ctx, fz_font* font) {
  auto* face = static_cast<FT_Face>(fz_font_ft_face(ctx, font));
  if (!face) return false;
  ctx->locks.lock(ctx->locks.user, FZ_LOCK_FREETYPE);
  const char* format = FT_Get_Font_Format(face);
  ctx->locks.unlock(ctx->locks.user, FZ_LOCK_FREETYPE);
  return format && std::strcmp(format, "TrueType") == 0;
}

// The advance of a font's word space in units of its size; NaN when the
// font has no space glyph. In a TrueType program the glyph its own map
// gives the space is none where it draws ink: a subset whose map numbers
// its glyphs in the order the document uses them (as office suites embed
// fonts) puts some letter at the space's code, and its advance would pass
// for a word space wider than the gap a list's label leaves before its
// item. (A TeX font's glyph at that code, which its encoding gives the
// space, keeps the advance the word gaps are weighed by.)
double space_advance(fz_context* c, fz_font* font) {
  char err[kErrLen];
  double advance = std::numeric_limits<double>::quiet_NaN();
  try_mupdf(
      c,
      [&](fz_context* ctx) {
        const int gid = fz_encode_character(ctx, font, ' ');
        if (gid > 0 && (!truetype_program(ctx, font) || draws_no_ink(ctx, font, gid)))
          advance = fz_advance_glyph(ctx, font, gid, 0);
      },
      err);
  return advance > 0 ? advance : std::numeric_limits<double>::quiet_NaN();
}

// The advance the font program itself gives a glyph, in units of the size,
// whatever widths the file declares over it; 0 when it has none (no outline
// font, or no such glyph).
double program_advance(fz_context* ctx, fz_font* font, int gid) {
  auto* face = static_cast<FT_Face>(fz_font_ft_face(ctx, font));
  if (!face || face->units_per_EM == 0) return 0;
  FT_Fixed advance = 0;
  // The context's own lock calls: the library's inline lock helpers check
  // lock order in builds without NDEBUG through functions its release
  // library does not hold, so our debug builds would not link.
  ctx->locks.lock(ctx->locks.user, FZ_LOCK_FREETYPE);
  const FT_Error e = FT_Get_Advance(face, static_cast<FT_UInt>(gid), FT_LOAD_NO_SCALE | FT_LOAD_IGNORE_TRANSFORM,
                                    &advance);
  ctx->locks.unlock(ctx->locks.user, FZ_LOCK_FREETYPE);
  return e == 0 && advance > 0 ? static_cast<double>(advance) / face->units_per_EM : 0;
}

// A letter of a font that declares no width for it (/Widths of zeros, a CID
// font with /DW 0) gets a box of no width, and every gap after it would be
// the whole advance: its box runs as far as the font program's own advance
// for the glyph, so that a word space is a real gap between boxes (a "1"
// inks far less than its advance, and its ink alone would leave a gap as
// wide as a space before the next digit). Without a program advance the box
// runs past the outline's right edge by its left bearing. Marks that combine
// with the letter before them keep no width, and so do the later letters of
// a ligature, whose own glyphs have widths.
void widen_zero_advance(fz_context* c, const fz_stext_line* line, const fz_stext_char* ch, Char& out) {
  const double size = ch->size;
  if (!ch->font || size <= 0 || out.box.width() > 0.01 * size || text::isspace(out.c)) return;
  if (line->wmode != 0 || line->dir.x < 0.999f) return;
  const int8_t kind = u_charType(static_cast<UChar32>(ch->c));
  if (kind == U_NON_SPACING_MARK || kind == U_ENCLOSING_MARK || kind == U_CONTROL_CHAR) return;
  char err[kErrLen];
  fz_rect ink = fz_empty_rect;
  double advance = 0;
  try_mupdf(
      c,
      [&](fz_context* ctx) {
        const int gid = fz_encode_character(ctx, ch->font, ch->c);
        if (gid > 0 && fz_advance_glyph(ctx, ch->font, gid, 0) == 0) {
          advance = program_advance(ctx, ch->font, gid);
          if (advance <= 0) ink = fz_bound_glyph(ctx, ch->font, gid, fz_scale(ch->size, ch->size));
        }
      },
      err);
  const double x = ch->origin.x;
  if (advance > 0 && advance <= 2) {
    out.box.x1 = std::max(out.box.x1, x + advance * size);
    return;
  }
  if (fz_is_empty_rect(ink) || ink.x1 <= 0 || ink.x1 > 2 * size) return;
  // The outline's left bearing stands for its right one, as in most faces.
  out.box.x1 = std::max(out.box.x1, x + ink.x1 + std::max(0.0f, ink.x0));
}

// A slanted glyph (an oblique or italic face) has a sheared quad, whose
// bounding box reaches past the glyph's advance by the slant, at the top on
// one side and at the bottom on the other: between two such glyphs the gap
// of a word space shrinks by the whole slant, to nothing in italic Hangul.
// On a horizontal line the box takes the quad's extent at half its height:
// the advance, moved by half the slant.
Rect glyph_box(const fz_stext_line* line, const fz_quad& q) {
  Rect box = to_rect(fz_rect_from_quad(q));
  if (line->wmode != 0 || std::fabs(line->dir.y) > 1e-3 || (q.ul.x == q.ll.x && q.ur.x == q.lr.x)) return box;
  const double left = (q.ul.x + q.ll.x) / 2, right = (q.ur.x + q.lr.x) / 2;
  box.x0 = std::min(left, right);
  box.x1 = std::max(left, right);
  return box;
}

// One character as read, its box widened where its font gives it no width.
Char read_char(fz_context* c, const fz_stext_line* line, const fz_stext_char* ch) {
  Char out;
  out.c = static_cast<char32_t>(ch->c);
  out.box = glyph_box(line, ch->quad);
  out.origin = Point{ch->origin.x, ch->origin.y};
  out.size = ch->size;
  widen_zero_advance(c, line, ch, out);
  return out;
}

// Whether `c` stands after `before` on its baseline, less than an em past
// it: a word space, where the reader started a new line.
bool next_on_line(const Char& before, const Char& c) {
  return std::fabs(c.origin.y - before.origin.y) < 0.5 && c.box.x0 >= before.box.x1 &&
         c.box.x0 - before.box.x1 < std::max(before.size, c.size);
}

// The page's plain text inside `area`: the characters whose boxes lie
// inside it, in block and line order, the lines that give any parted by
// "\n". A box of no width counts by where it stands (a copy that asks for a
// box of some area loses marks, the later letters of ligatures, and every
// letter of a font that declares no widths), and letters are taken widened
// as for the page's structured text. The reader puts a
// word space wherever the pen moves past a glyph's declared advance, which
// for such a font is every gap, and starts a new line where it moves far:
// the spaces and line ends between a widened letter and one that continues
// its word are left out, and a line end before the next word on its
// baseline is one space.
std::string copy_text(fz_context* c, const fz_stext_page* text, fz_rect area) {
  const auto inside = [&](const Rect& r) {
    return fz_is_infinite_rect(area) || (r.x0 >= area.x0 && r.x1 <= area.x1 && r.y0 >= area.y0 && r.y1 <= area.y1);
  };
  std::string out;
  std::optional<Char> last;  // the last letter taken, while it was widened
  std::string held;          // white space taken since it, not yet written
  bool line_ended = false;   // since the last character taken
  for (const fz_stext_block* b = text->first_block; b; b = b->next) {
    if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (const fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
      bool any = false;
      for (const fz_stext_char* ch = l->first_char; ch; ch = ch->next) {
        const Char one = read_char(c, l, ch);
        if (!inside(one.box)) continue;
        any = true;
        std::string& to = last ? held : out;
        if (line_ended) to += '\n';
        line_ended = false;
        if (text::isspace(one.c)) {
          text::append_utf8(to, one.c);
          continue;
        }
        if (!last) out += held;
        else if (!continues_word(*last, one)) out += next_on_line(*last, one) ? std::string(" ") : held;
        held.clear();
        text::append_utf8(out, one.c);
        last.reset();
        if (one.box.width() > glyph_box(l, ch->quad).width()) last = one;
      }
      line_ended = line_ended || any;
    }
  }
  return out + held;
}

// Whether `ch` is one of `marks` (sorted by x): a mark its glyph gives
// after its own character.
bool glyph_mark(const std::vector<ArtPoint>& marks, const Char& ch) {
  constexpr float kSame = 0.01f;  // points
  auto at = std::lower_bound(marks.begin(), marks.end(), static_cast<float>(ch.origin.x) - kSame,
                             [](const ArtPoint& p, float x) { return p.x < x; });
  for (; at != marks.end() && at->x <= ch.origin.x + kSame; ++at)
    if (at->c == static_cast<int>(ch.c) && std::fabs(at->y - ch.origin.y) <= kSame) return true;
  return false;
}

// Whether a horizontal line's glyphs are mirrored left to right (a logo's
// reversed letter): the pen runs leftwards while the glyphs stand upright.
// Read as they stand, left to right; a line turned upside down keeps its
// turn.
bool mirrored(const fz_stext_line* l) {
  if (l->wmode != 0 || !(l->dir.x < -0.99) || !l->first_char) return false;
  const fz_quad& q = l->first_char->quad;
  const fz_point up{q.ul.x - q.ll.x, q.ul.y - q.ll.y};
  return l->dir.x * up.y - l->dir.y * up.x > 0;
}

// The page's text as read. A mark that a glyph gives after its own
// character (see ArtPoint) takes that glyph's box and origin: it is drawn
// within it, and a line put in reading order keeps it with its letter
// (see ligature_order), where a mark drawn on its own before its letter,
// set at the same place, goes with that letter.
PageText convert(fz_context* c, fz_stext_page* text, fz_rect bounds, std::vector<ArtPoint> marks) {
  std::sort(marks.begin(), marks.end(), [](const ArtPoint& a, const ArtPoint& b) { return a.x < b.x; });
  PageText out;
  out.bounds = to_rect(bounds);
  std::vector<const fz_font*> seen;
  for (fz_stext_block* b = text->first_block; b; b = b->next) {
    if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
    TextBlock block;
    block.bbox = to_rect(b->bbox);
    std::vector<std::vector<std::optional<AccentInk>>> block_inks;
    for (fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
      Line line;
      line.bbox = to_rect(l->bbox);
      line.wmode = l->wmode;
      line.dir = Point{l->dir.x, l->dir.y};
      std::size_t count = 0;
      for (fz_stext_char* ch = l->first_char; ch; ch = ch->next) ++count;
      line.chars.reserve(count);
      std::vector<std::optional<AccentInk>> inks;
      inks.reserve(count);
      for (fz_stext_char* ch = l->first_char; ch; ch = ch->next) {
        inks.push_back(accent_ink(c, ch));
        Char out_ch = read_char(c, l, ch);
        if (!line.chars.empty() && is_mark(out_ch.c) && glyph_mark(marks, out_ch)) {
          out_ch.box = line.chars.back().box;
          out_ch.origin = line.chars.back().origin;
        }
        std::size_t k = 0;
        while (k < seen.size() && seen[k] != ch->font) ++k;
        if (k == seen.size()) {
          seen.push_back(ch->font);
          out.fonts.push_back(ch->font ? fz_font_name(c, ch->font) : "");
          out.descenders.push_back(ch->font ? fz_font_descender(c, ch->font) : -0.2);
          out.spaces.push_back(ch->font ? space_advance(c, ch->font) : std::numeric_limits<double>::quiet_NaN());
        }
        out_ch.font = static_cast<int>(k);
        line.chars.push_back(out_ch);
      }
      if (mirrored(l)) {
        line.dir.x = -line.dir.x;
        std::reverse(line.chars.begin(), line.chars.end());
        std::reverse(inks.begin(), inks.end());
      }
      block.lines.push_back(std::move(line));
      block_inks.push_back(std::move(inks));
    }
    put_accents_on_letters(block.lines, block_inks);
    out.blocks.push_back(std::move(block));
  }
  return out;
}

}  // namespace

DocumentLimits DocumentLimits::for_file(std::uint64_t bytes) {
  const std::uint64_t scaled = bytes > UINT64_MAX / 32 ? UINT64_MAX : bytes * 32;
  return DocumentLimits{std::max<std::uint64_t>(1'000'000, scaled), std::max<std::uint64_t>(10'000'000, scaled)};
}

std::shared_ptr<Budget> new_budget(std::uint64_t bytes) {
  auto b = std::make_shared<Budget>();
  const DocumentLimits d = DocumentLimits::for_file(bytes);
  b->max_chars = d.max_chars;
  b->max_operations = d.max_operations;
  return b;
}

namespace {

// Refuses any read of a document that has spent its budget.
void check_budget(const Budget& b, const std::string& name) {
  const auto limit = [&](const char* what, std::uint64_t max) {
    throw DocumentLimitError(name + ": more than " + std::to_string(max) + " " + what +
                             " read in the document (every page and reading counted); the document is refused");
  };
  if (b.chars.load(std::memory_order_relaxed) > b.max_chars.load(std::memory_order_relaxed))
    limit("characters", b.max_chars);
  if (b.operations.load(std::memory_order_relaxed) > b.max_operations.load(std::memory_order_relaxed))
    limit("drawing operations", b.max_operations);
}

void spend(Budget& b, const ArtReport& r, const std::string& name) {
  b.chars.fetch_add(r.chars, std::memory_order_relaxed);
  b.operations.fetch_add(r.operations, std::memory_order_relaxed);
  check_budget(b, name);
}

}  // namespace

void Document::set_limits(const DocumentLimits& limits) {
  impl_->budget->max_chars = limits.max_chars;
  impl_->budget->max_operations = limits.max_operations;
}

Document::Work Document::work() const {
  return Work{impl_->budget->chars.load(), impl_->budget->operations.load()};
}

Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

static fz_context* context_for(const std::string& name) {
  fz_context* c = new_context();
  if (!c) raise(name, "cannot open", "out of memory for a MuPDF context");
  return c;
}

OpenFile::~OpenFile() {
  if (fd >= 0) ::close(fd);
}

// MuPDF tells optional content groups apart by their entries, not by which
// object they are: groups alike in every entry (slides that name the steps
// of every page the same) are one group to it, whose state is the first's, so
// a step the document shows is hidden and one it hides is shown. An entry of
// our own holding each group's place in the list makes no two alike; the
// states are then read again from the document's default configuration.
static void tell_layers_apart(fz_context* c, pdf_document* pdf) {
  char ignored[kErrLen];
  try_mupdf(
      c,
      [&](fz_context* ctx) {
        pdf_obj* groups = pdf_dict_getp(ctx, pdf_trailer(ctx, pdf), "Root/OCProperties/OCGs");
        const int n = pdf_array_len(ctx, groups);
        if (n < 2) return;
        for (int i = 0; i < n; ++i) {
          pdf_obj* group = pdf_array_get(ctx, groups, i);
          if (pdf_is_dict(ctx, group)) pdf_dict_puts_drop(ctx, group, "NorvanePlace", pdf_new_int(ctx, i));
        }
        pdf_drop_ocg(ctx, pdf);
        pdf_read_ocg(ctx, pdf);
      },
      ignored);
}

// A handle of its own (own context) on the file or bytes that every handle
// of the document shares; `magic` is the type or file name MuPDF recognises
// the format by.
static std::unique_ptr<detail::DocumentImpl> open_shared(std::shared_ptr<const OpenFile> file,
                                                         std::shared_ptr<const Bytes> bytes, const std::string& magic,
                                                         const std::string& name) {
  const auto start = std::chrono::steady_clock::now();
  char err[kErrLen];
  fz_context* c = context_for(name);
  fz_document* doc = nullptr;
  if (file) {
    doc = open_file_stream(c, file->fd, magic.c_str(), err);
  } else {
    // MuPDF takes no empty buffer for a document; an empty file is no PDF.
    static const unsigned char kNothing = 0;
    const unsigned char* data = bytes->empty() ? &kNothing : bytes->data();
    doc = open_in_place(c, data, bytes->size(), magic.c_str(), err);
  }
  if (!doc) {
    fz_drop_context(c);
    raise(name, "cannot open", err);
  }
  auto impl = std::make_unique<detail::DocumentImpl>();
  impl->ctx = c;
  impl->doc = doc;
  impl->pdf = pdf_document_from_fz_document(c, doc);
  if (impl->pdf) tell_layers_apart(c, impl->pdf);
  impl->budget = new_budget(file ? file->size : bytes->size());
  impl->file = std::move(file);
  impl->bytes = std::move(bytes);
  impl->magic = magic;
  // The page count is what the tree holds, whatever its /Count claims.
  if (impl->pdf) impl->index = index_pages(c, impl->pdf, name);
  impl->open_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return impl;
}

static std::shared_ptr<const OpenFile> open_file(const std::string& path) {
  const auto fail = [&](const char* what) {
    raise(path, "cannot open", (std::string(what) + std::strerror(errno)).c_str());
  };
  auto file = std::make_shared<OpenFile>();
  // Not blocking: a FIFO put in the file's place after it was checked must
  // not hang the open; it is refused below.
  file->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (file->fd < 0) fail("cannot open file: ");
  struct stat st;
  if (::fstat(file->fd, &st) != 0) fail("cannot read the file's size: ");
  if (!S_ISREG(st.st_mode)) raise(path, "cannot open", "not a regular file");
  file->size = static_cast<std::uint64_t>(st.st_size);
  return file;
}

Document Document::open(const std::string& path, const std::string& type) {
  // A FIFO or device would block or never end: refused before opening.
  if (auto why = os::not_regular_file(path)) raise(path, "cannot open", why->c_str());
  Document d(open_shared(open_file(path), nullptr, type.empty() ? path : type, path));
  d.name_ = path;
  return d;
}

Document Document::open_bytes(std::vector<unsigned char> bytes, const std::string& type,
                              const std::string& name) {
  Document d(open_shared(nullptr, std::make_shared<const Bytes>(std::move(bytes)), type, name));
  d.name_ = name;
  return d;
}

Document Document::another_handle() const {
  if (!impl_->file && !impl_->bytes)
    raise(name_, "cannot open another handle", "the document was not opened from a file or bytes");
  Document d(open_shared(impl_->file, impl_->bytes, impl_->magic, name_));
  d.impl_->budget = impl_->budget;
  d.name_ = name_;
  return d;
}

const Bytes& Document::bytes() const {
  static const Bytes kNone;
  return impl_->bytes ? *impl_->bytes : kNone;
}

void Document::release_cache() const { fz_empty_store(impl_->ctx); }

double Document::open_seconds() const { return impl_->open_seconds; }

bool Document::is_pdf() const { return impl_->pdf != nullptr; }

bool Document::is_encrypted() const {
  if (!impl_->pdf) return false;
  bool out = false;
  call_mupdf(impl_->ctx, name_, "cannot read the trailer", [&](fz_context* ctx) {
    out = pdf_dict_get(ctx, pdf_trailer(ctx, impl_->pdf), PDF_NAME(Encrypt)) != nullptr;
  });
  return out;
}

bool Document::needs_password() const {
  int out = 0;
  call_mupdf(impl_->ctx, name_, "cannot read encryption",
             [&](fz_context* ctx) { out = fz_needs_password(ctx, impl_->doc); });
  return out != 0;
}

int Document::page_count() const {
  if (impl_->pdf) {
    if (!impl_->index) impl_->index = index_pages(impl_->ctx, impl_->pdf, name_);
    return impl_->index->pages_len;
  }
  int n = 0;
  call_mupdf(impl_->ctx, name_, "cannot count pages", [&](fz_context* ctx) { n = fz_count_pages(ctx, impl_->doc); });
  return n;
}

// Loads a page; `rotation_note`, when given, gets a sentence naming the page
// when its rotation was no multiple of 90.
static fz_page* load(detail::DocumentImpl& impl, const std::string& name, int page,
                     std::string* rotation_note = nullptr) {
  if (impl.pdf) {
    if (!impl.index) impl.index = index_pages(impl.ctx, impl.pdf, name);
    return load_indexed_page(impl, name, page, rotation_note);
  }
  fz_page* p = nullptr;
  call_mupdf(impl.ctx, name, "cannot load page " + std::to_string(page + 1),
             [&](fz_context* ctx) { p = fz_load_page(ctx, impl.doc, page); });
  return p;
}

void Document::turn_page(int page, int quarters) {
  if (!impl_->pdf) raise(name_, "cannot turn a page", "not a PDF");
  // Loading mends the page first (its inherited entries, a rotation that is
  // no multiple of 90), so the turn adds to what every read sees.
  PageHold hold{impl_->ctx, load(*impl_, name_, page)};
  pdf_page* pp = pdf_page_from_fz_page(impl_->ctx, hold.page);
  call_mupdf(impl_->ctx, name_, "cannot turn page " + std::to_string(page + 1), [&](fz_context* ctx) {
    const int now = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, pp->obj, PDF_NAME(Rotate)));
    const int turned = ((now + 90 * (quarters % 4)) % 360 + 360) % 360;
    pdf_dict_put_int(ctx, pp->obj, PDF_NAME(Rotate), turned);
  });
}

std::optional<std::vector<unsigned char>> upright_file(Document& doc, std::string* why, std::vector<char>* blank) {
  bool turned = false;
  const int pages = doc.page_count();
  if (blank) blank->assign(static_cast<std::size_t>(std::max(pages, 0)), 0);
  for (int p = 0; p < pages; ++p) {
    int quarters = 0;
    try {
      const Document::Content content =
          doc.content(p, {.text = true, .images = false, .line_art = false, .links = false});
      if (blank) (*blank)[static_cast<std::size_t>(p)] = content.operations == 0;
      quarters = upright_quarters(content.text);
    } catch (const PdfError&) {
      continue;
    }
    if (quarters == 0) continue;
    doc.turn_page(p, quarters);
    turned = true;
  }
  if (!turned) return std::nullopt;
  SaveOptions save;
  save.garbage_collect = false;
  save.compress = false;
  save.missing_as_null = true;
  try {
    return doc.save_bytes(save);
  } catch (const PdfError& e) {
    if (why) *why = e.what();
    return std::nullopt;
  }
}

Rect Document::page_bounds(int page) const {
  PageHold hold{impl_->ctx, load(*impl_, name_, page)};
  return to_rect(bound(impl_->ctx, hold.page, name_));
}

Document::PixelSize Document::render_size(int page, double zoom) const {
  PageHold hold{impl_->ctx, load(*impl_, name_, page)};
  const fz_rect r = bound(impl_->ctx, hold.page, name_);
  const float z = static_cast<float>(zoom);
  fz_irect box = fz_round_rect(fz_transform_rect(r, fz_scale(z, z)));
  return {box.x1 - box.x0, box.y1 - box.y0};
}

namespace {

// One metered interpretation of a page: the meter (with what it collected)
// and, when asked for, the structured text. Both are released on every path.
struct Metered {
  fz_context* c = nullptr;
  ArtDevice* art = nullptr;
  fz_stext_page* text = nullptr;
  ArtReport report;
  std::string second_chance;  // why the page was read again without pictures
  std::string damage;         // why the reading stopped short, when it kept what it read
  SaveGuard guard;            // the saves of the reading kept
  int text_flags = 0;         // structured-text options of the reading
  Metered() = default;
  Metered(const Metered&) = delete;
  Metered& operator=(const Metered&) = delete;
  ~Metered() {
    if (art) fz_drop_device(c, art_device_base(art));
    fz_drop_stext_page(c, text);
  }
};

// The sentences Content::warnings holds for what the meter saw.
std::vector<std::string> meter_warnings(const ArtReport& r, const PageLimits& limits, const std::string& where) {
  std::vector<std::string> out;
  if (r.stopped_at_chars)
    out.push_back(where + ": more than " + std::to_string(limits.max_chars) +
                  " characters; the rest of the page is left out");
  if (r.stopped_at_operations)
    out.push_back(where + ": more than " + std::to_string(limits.max_operations) +
                  " drawing operations; the rest of the page is left out");
  if (r.pictures_over_pixels)
    out.push_back(where + ": " + std::to_string(r.pictures_over_pixels) + " picture(s) over the limit of " +
                  std::to_string(limits.max_picture_pixels) + " pixels left out undecoded (the first is " +
                  std::to_string(r.big_width) + " x " + std::to_string(r.big_height) + ")");
  if (r.pictures_over_count)
    out.push_back(where + ": more than " + std::to_string(limits.max_pictures) + " pictures; " +
                  std::to_string(r.pictures_over_count) + " left out");
  if (r.tiles_cut)
    out.push_back(where + ": a tiling pattern drawn within itself more than " + std::to_string(kMaxTileDepth) +
                  " deep; the deeper cells are left out");
  if (r.tiles_undrawn)
    out.push_back(where + ": " + std::to_string(r.tiles_undrawn) +
                  " tiling pattern fill(s) of too many cells (the page may draw " + std::to_string(limits.max_operations) +
                  ") left unpainted");
  return out;
}

// One attempt: fresh devices, the page run through them. False, with the
// message in `err`, when the page could not be run.
bool attempt(Metered& m, fz_context* c, fz_page* page, fz_rect bounds, const ArtRequest& request, bool want_text,
            bool without_pictures, const std::string& name, const std::string& where, char* err) {
  if (m.art) fz_drop_device(c, art_device_base(m.art));
  fz_drop_stext_page(c, m.text);
  m.art = nullptr;
  m.text = nullptr;
  fz_device* text_dev = nullptr;
  if (want_text) {
    fz_stext_page* text = nullptr;
    if (!try_mupdf(
            c,
            [&](fz_context* ctx) {
              fz_stext_options opts;
              memset(&opts, 0, sizeof opts);
              opts.flags = m.text_flags;
              text = fz_new_stext_page(ctx, bounds);
              text_dev = fz_new_stext_device(ctx, text, &opts);
            },
            err)) {
      fz_drop_stext_page(c, text);
      raise(name, ("cannot read text of " + where).c_str(), err);
    }
    m.text = text;
  }
  fz_cookie cookie;
  memset(&cookie, 0, sizeof cookie);
  ArtRequest sized = request;
  sized.page_height = bounds.y1 - bounds.y0;
  m.art = art_device_new(c, sized, text_dev, &cookie, err);
  if (!m.art) {
    fz_drop_device(c, text_dev);
    raise(name, ("cannot read " + where).c_str(), err);
  }
  m.guard = SaveGuard{};
  const bool ran = run(c, page, art_device_base(m.art), text_dev, &cookie, without_pictures, m.guard, err);
  fz_drop_device(c, text_dev);
  return ran;
}

void run_metered(Metered& m, fz_context* c, fz_page* page, const ArtRequest& request, bool want_text,
                 const std::string& name, const std::string& where) {
  char err[kErrLen];
  m.c = c;
  const fz_rect bounds = bound(c, page, name);
  if (!attempt(m, c, page, bounds, request, want_text, false, name, where, err)) {
    // A PDF page gets a second reading without its pictures, so that one
    // picture MuPDF refuses does not cost the page its text.
    const std::string why = err;
    if (!pdf_page_from_fz_page(c, page)) raise(name, ("cannot interpret " + where).c_str(), why.c_str());
    if (attempt(m, c, page, bounds, request, want_text, true, name, where, err)) {
      m.second_chance = why;
    } else {
      // Damage part way through (a nesting past MuPDF's limits, a broken
      // stream) keeps what the page drew before it; a page that drew nothing
      // before it cannot be read.
      if (art_device_report(m.art).operations == 0) raise(name, ("cannot interpret " + where).c_str(), why.c_str());
      m.damage = err;
    }
  }
  m.report = art_device_report(m.art);
}

}  // namespace

Document::Content Document::content(int page, const ContentRequest& request) const {
  fz_context* c = impl_->ctx;
  check_budget(*impl_->budget, name_);
  std::string rotation_note;
  PageHold hold{impl_->ctx, load(*impl_, name_, page, &rotation_note)};
  const InlineCuts cuts = cut_inline_pictures(*impl_, hold.page, request.limits.max_picture_pixels);
  const fz_rect bounds = bound(c, hold.page, name_);
  std::string where = "page " + std::to_string(page + 1);

  Content out;
  // The meter always runs: text alone is bounded like everything else.
  Metered m;
  m.text_flags = request.gap_spaces ? 0 : FZ_STEXT_INHIBIT_SPACES;
  run_metered(m, c, hold.page,
              ArtRequest{request.images, request.decode_images, request.line_art, request.max_segments,
                         request.limits},
              request.text, name_, where);
  if (m.text) {
    out.text = convert(c, m.text, bounds, art_device_glyph_marks(m.art));
    drop_repeated_draws(out.text);
    use_declared_descents(c, hold.page, out.text);
    out.text.settle_descents();
  }
  spend(*impl_->budget, m.report, name_);
  art_device_take(m.art, out.images, out.line_art, out.draws_text);
  out.operations = m.report.operations;
  out.warnings = meter_warnings(m.report, request.limits, name_ + ": " + where);
  if (!m.second_chance.empty())
    out.warnings.push_back(name_ + ": " + where + ": cannot be read whole (" + m.second_chance +
                           "); read again without its pictures");
  if (!m.damage.empty())
    out.warnings.push_back(name_ + ": " + where + ": damaged (" + m.damage +
                           "); what it draws before the damage is kept");
  if (!rotation_note.empty()) out.warnings.push_back(rotation_note);
  if (cuts.count)
    out.warnings.push_back(name_ + ": " + where + ": " + std::to_string(cuts.count) +
                           " inline picture(s) over the limit of " + std::to_string(request.limits.max_picture_pixels) +
                           " pixels, or of a size that cannot be decoded, left out undecoded (the first declares " +
                           std::to_string(cuts.width) + " x " + std::to_string(cuts.height) + ")");
  if (m.guard.paints_cut)
    out.warnings.push_back(name_ + ": " + where + ": " + std::to_string(m.guard.paints_cut) +
                           " path(s) painted inside a pattern nested more than " + std::to_string(kMaxPaintDepth) +
                           " deep left out");
  if (m.guard.ignored)
    out.warnings.push_back(name_ + ": " + where + ": " + std::to_string(m.guard.ignored) +
                           " graphics state saves nested deeper than " + std::to_string(kMaxSavedStates) +
                           " ignored");

  if (request.links) {
    // Links that MuPDF cannot read leave the list empty; the page's other content stands.
    fz_link* links = nullptr;
    char err[kErrLen];
    try_mupdf(c, [&](fz_context* ctx) { links = fz_load_links(ctx, hold.page); }, err);
    for (fz_link* l = links; l; l = l->next) {
      Link link;
      link.rect = to_rect(l->rect);
      link.uri = l->uri ? l->uri : "";
      // An internal target MuPDF cannot resolve leaves the link without a page.
      int target = -1, external = 0;
      float x = 0, y = 0;
      auto resolve = [&](fz_context* ctx) {
        external = fz_is_external_link(ctx, l->uri);
        if (!external) target = fz_page_number_from_location(ctx, impl_->doc, fz_resolve_link(ctx, impl_->doc, l->uri, &x, &y));
      };
      if (l->uri && try_mupdf(c, resolve, err)) {
        link.external = external != 0;
        if (!external && target >= 0) {
          link.page = target;
          if (x == x && y == y && (x != 0 || y != 0)) link.point = Point{x, y};
        }
      }
      out.links.push_back(std::move(link));
    }
    fz_drop_link(c, links);
  }
  return out;
}

PageText Document::text_page(int page) const {
  return content(page, {.text = true, .images = false, .line_art = false, .links = false}).text;
}

std::vector<Link> Document::links(int page) const {
  return content(page, {.text = false, .images = false, .line_art = false, .links = true}).links;
}

std::vector<Image> Document::images(int page, bool decode) const {
  return content(page, {.text = false, .images = true, .line_art = false, .links = false,
                        .decode_images = decode})
      .images;
}

LineArt Document::line_art(int page, std::size_t max_segments) const {
  return content(page, {.text = false, .images = false, .line_art = true, .links = false,
                        .max_segments = max_segments})
      .line_art;
}

std::string Document::text(int page, std::optional<Rect> clip) const {
  fz_context* c = impl_->ctx;
  check_budget(*impl_->budget, name_);
  PageHold hold{impl_->ctx, load(*impl_, name_, page)};
  cut_inline_pictures(*impl_, hold.page, PageLimits{}.max_picture_pixels);
  Metered m;
  run_metered(m, c, hold.page, ArtRequest{}, true, name_, "page " + std::to_string(page + 1));
  spend(*impl_->budget, m.report, name_);
  fz_rect area = clip ? fz_make_rect(static_cast<float>(clip->x0), static_cast<float>(clip->y0),
                                     static_cast<float>(clip->x1), static_cast<float>(clip->y1))
                      : fz_infinite_rect;
  return m.text ? copy_text(c, m.text, area) : std::string();
}

Pixmap Document::render(int page, double zoom, bool alpha, std::optional<Rect> clip) const {
  if (!(zoom > 0) || zoom > 100) raise(name_, "cannot render", "zoom out of range");
  fz_context* c = impl_->ctx;
  check_budget(*impl_->budget, name_);
  PageHold hold{impl_->ctx, load(*impl_, name_, page)};
  cut_inline_pictures(*impl_, hold.page, PageLimits{}.max_picture_pixels);
  fz_rect area;
  if (clip)
    area = fz_make_rect(static_cast<float>(clip->x0), static_cast<float>(clip->y0), static_cast<float>(clip->x1),
                        static_cast<float>(clip->y1));
  ArtReport report;
  Pixmap out;
  try {
    out = render_pixmap(c, hold.page, static_cast<float>(zoom), alpha ? 1 : 0, clip ? &area : nullptr, name_,
                        "cannot render page " + std::to_string(page + 1), report);
  } catch (const PdfError&) {
    spend(*impl_->budget, report, name_);
    throw;
  }
  spend(*impl_->budget, report, name_);
  return out;
}

}  // namespace platform::pdf
