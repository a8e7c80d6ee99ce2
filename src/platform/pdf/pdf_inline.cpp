// Inline pictures weighed before MuPDF decodes them.
//
// MuPDF decodes an inline picture (BI ... ID ... EI) as soon as its parser
// meets it, into one block of the size the picture declares, before any
// device can weigh it; a refused block, or a size MuPDF itself refuses,
// costs the rest of the page. So each content stream a page draws with (its
// contents, forms, tiling patterns, Type 3 glyphs, soft masks, annotation
// appearances) is read once per handle beforehand, and a picture declaring
// more than the limits is cut out of the stream in memory. Streams without
// "BI" standing as a word cost one decoding and a byte scan.
#include <algorithm>
#include <cstring>

#include "platform/pdf/pdf_internal.hpp"

namespace platform::pdf {
namespace {

// Nesting of resources (forms in forms, fonts in patterns) followed; deeper
// ones are MuPDF's to refuse.
enum { kMaxResourceDepth = 32 };

// A content stream decoding to more than this is not rewritten (its pictures
// are left to the allocation cap).
constexpr std::size_t kMaxRewrite = std::size_t{256} << 20;

// MuPDF refuses inline pictures wider or higher than this, losing the page.
constexpr int kMaxSide = 1 << 16;

bool is_white(int c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
bool is_delim(int c) { return std::strchr("()<>[]{}/%", c) != nullptr && c != 0; }
bool is_boundary(int c) { return c < 0 || is_white(c) || is_delim(c); }

// Whether the decoded stream holds "BI" standing as a word (and how long it
// is, up to the rewrite limit).
bool has_inline_keyword(fz_context* ctx, pdf_obj* stream, std::size_t& length) {
  fz_stream* s = pdf_open_stream(ctx, stream);
  int found = 0;
  length = 0;
  fz_try(ctx) {
    int x = -1, y = -1, z = -1;  // the last three bytes, most recent last
    while (!found && length <= kMaxRewrite) {
      const std::size_t n = fz_available(ctx, s, 1 << 16);
      if (n == 0) break;
      for (const unsigned char* p = s->rp; p < s->rp + n; ++p) {
        if (y == 'B' && z == 'I' && is_boundary(x) && is_boundary(*p)) {
          found = 1;
          break;
        }
        x = y;
        y = z;
        z = *p;
      }
      s->rp += n;
      length += n;
    }
    if (!found && y == 'B' && z == 'I' && is_boundary(x)) found = 1;  // at the very end
  }
  fz_always(ctx) fz_drop_stream(ctx, s);
  fz_catch(ctx) fz_rethrow(ctx);
  return found;
}

int components_of(fz_context* ctx, pdf_obj* cs) {
  if (pdf_is_array(ctx, cs)) cs = pdf_array_get(ctx, cs, 0);
  if (pdf_name_eq(ctx, cs, PDF_NAME(G)) || pdf_name_eq(ctx, cs, PDF_NAME(DeviceGray)) ||
      pdf_name_eq(ctx, cs, PDF_NAME(CalGray)))
    return 1;
  if (pdf_name_eq(ctx, cs, PDF_NAME(RGB)) || pdf_name_eq(ctx, cs, PDF_NAME(DeviceRGB)) ||
      pdf_name_eq(ctx, cs, PDF_NAME(CalRGB)))
    return 3;
  return 4;  // CMYK, or a space named in the resources: taken at its largest
}

int dict_int(fz_context* ctx, pdf_obj* dict, pdf_obj* abbreviated, pdf_obj* full, int otherwise) {
  pdf_obj* v = pdf_dict_get(ctx, dict, abbreviated);
  if (!v) v = pdf_dict_get(ctx, dict, full);
  return v ? pdf_to_int(ctx, v) : otherwise;
}

pdf_obj* dict_get2(fz_context* ctx, pdf_obj* dict, pdf_obj* abbreviated, pdf_obj* full) {
  pdf_obj* v = pdf_dict_get(ctx, dict, abbreviated);
  return v ? v : pdf_dict_get(ctx, dict, full);
}

// Whether MuPDF must not be given this picture: a size it refuses (the page
// would be lost), more pixels than the limit, or a decoded block (with
// alpha) beyond what a context may allocate at once.
int too_large(fz_context* ctx, pdf_obj* dict, std::uint64_t max_pixels, int& w, int& h) {
  w = dict_int(ctx, dict, PDF_NAME(W), PDF_NAME(Width), 0);
  h = dict_int(ctx, dict, PDF_NAME(H), PDF_NAME(Height), 0);
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return 1;
  const std::uint64_t pixels = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
  const int mask = pdf_to_bool(ctx, dict_get2(ctx, dict, PDF_NAME(IM), PDF_NAME(ImageMask)));
  const int n = mask ? 1 : components_of(ctx, dict_get2(ctx, dict, PDF_NAME(CS), PDF_NAME(ColorSpace)));
  return pixels > max_pixels || pixels * static_cast<std::uint64_t>(n + 1) > kMaxAllocation;
}

// Reads to the end of an inline picture's data as MuPDF does: past `skip`
// bytes, then up to "EI" followed by white space or a delimiter. False at
// the end of the stream.
int skip_to_ei(fz_context* ctx, fz_stream* s, std::uint64_t skip) {
  while (skip > 0) {
    std::size_t n = fz_available(ctx, s, 1 << 16);  // may hold more than asked for
    if (n == 0) return 0;
    if (n > skip) n = static_cast<std::size_t>(skip);
    s->rp += n;
    skip -= n;
  }
  int c = fz_read_byte(ctx, s);
  while (c != EOF) {
    if (c == 'E') {
      c = fz_read_byte(ctx, s);
      if (c == 'I') {
        const int next = fz_peek_byte(ctx, s);
        if (next == EOF || is_white(next) || next == '<' || next == '/') return 1;
      }
      continue;
    }
    c = fz_read_byte(ctx, s);
  }
  return 0;
}

struct Cut {
  int64_t from, to;
};

// Byte ranges of a decoded stream (fz_malloc'd) and the first one's
// picture's declared size.
struct Cuts {
  Cut* items = nullptr;
  int count = 0, cap = 0;
  int w = 0, h = 0;
};

// The byte ranges of the decoded stream `s` holding inline pictures to
// leave out.
void find_cuts(fz_context* ctx, pdf_document* doc, fz_stream* s, std::uint64_t max_pixels, Cuts& cuts) {
  pdf_obj* dict = nullptr;
  pdf_lexbuf buf;
  pdf_lexbuf_init(ctx, &buf, PDF_LEXBUF_SMALL);
  fz_var(dict);
  fz_try(ctx) {
    // Past a token MuPDF's parser cannot take it reads on, and so does this.
    for (int64_t at = -1; at < fz_tell(ctx, s);) {
      at = fz_tell(ctx, s);
      const pdf_token tok = pdf_lex(ctx, s, &buf);
      if (tok == PDF_TOK_EOF) break;
      if (tok != PDF_TOK_KEYWORD || std::strcmp(buf.scratch, "BI") != 0) continue;
      const int64_t from = fz_tell(ctx, s) - 2;
      dict = pdf_parse_dict(ctx, doc, s, &buf);
      // One white-space byte ends "ID" (CR LF counts as one).
      if (fz_read_byte(ctx, s) == '\r' && fz_peek_byte(ctx, s) == '\n') fz_read_byte(ctx, s);
      int pw = 0, ph = 0;
      const int cut = too_large(ctx, dict, max_pixels, pw, ph);
      // The data of a picture MuPDF reads whole is skipped as it skips it;
      // of one cut, or compressed, the first "EI" ends it.
      std::uint64_t skip = 0;
      if (!cut && !dict_get2(ctx, dict, PDF_NAME(F), PDF_NAME(Filter))) {
        const int mask = pdf_to_bool(ctx, dict_get2(ctx, dict, PDF_NAME(IM), PDF_NAME(ImageMask)));
        const int n = mask ? 1 : components_of(ctx, dict_get2(ctx, dict, PDF_NAME(CS), PDF_NAME(ColorSpace)));
        const int bpc = mask ? 1 : dict_int(ctx, dict, PDF_NAME(BPC), PDF_NAME(BitsPerComponent), 8);
        skip = (static_cast<std::uint64_t>(pw) * n * (bpc > 0 ? bpc : 8) + 7) / 8 * static_cast<std::uint64_t>(ph);
        if (n == 4 && !pdf_name_eq(ctx, dict_get2(ctx, dict, PDF_NAME(CS), PDF_NAME(ColorSpace)), PDF_NAME(CMYK)) &&
            !pdf_name_eq(ctx, dict_get2(ctx, dict, PDF_NAME(CS), PDF_NAME(ColorSpace)), PDF_NAME(DeviceCMYK)))
          skip = 0;  // components unknown here: the first "EI" ends it
      }
      pdf_drop_obj(ctx, dict);
      dict = nullptr;
      const int ended = skip_to_ei(ctx, s, skip);
      if (cut) {
        if (cuts.count == cuts.cap) {
          cuts.cap = cuts.cap ? cuts.cap * 2 : 4;
          cuts.items = static_cast<Cut*>(fz_realloc(ctx, cuts.items, sizeof(Cut) * static_cast<std::size_t>(cuts.cap)));
        }
        cuts.items[cuts.count++] = Cut{from, fz_tell(ctx, s)};
        if (cuts.count == 1) {
          cuts.w = pw;
          cuts.h = ph;
        }
      }
      if (!ended) break;
    }
  }
  fz_always(ctx) {
    pdf_drop_obj(ctx, dict);
    pdf_lexbuf_fin(ctx, &buf);
  }
  fz_catch(ctx) {
    // A stream MuPDF cannot read to its end keeps the cuts found before.
    if (fz_caught(ctx) != FZ_ERROR_SYNTAX && fz_caught(ctx) != FZ_ERROR_GENERIC) fz_rethrow(ctx);
  }
}

// The cuts found in one stream's decoded bytes.
void find_cuts_in(fz_context* ctx, pdf_document* doc, pdf_obj* stream, std::uint64_t max_pixels, Cuts& cuts) {
  fz_stream* s = pdf_open_stream(ctx, stream);
  fz_try(ctx) find_cuts(ctx, doc, s, max_pixels, cuts);
  fz_always(ctx) fz_drop_stream(ctx, s);
  fz_catch(ctx) fz_rethrow(ctx);
}

// The decoded bytes of `stream`, which are bytes `offset` on of the text the
// cuts were found in, without the parts of the cut ranges falling into them
// (each part left as a space), in place of its data. Streams no cut reaches
// are left alone.
void rewrite(fz_context* ctx, pdf_document* doc, pdf_obj* stream, fz_buffer* old, int64_t offset,
             const Cuts& cuts) {
  unsigned char* data = nullptr;
  const std::size_t len = fz_buffer_storage(ctx, old, &data);
  const int64_t end = offset + static_cast<int64_t>(len);
  bool touched = false;
  for (int i = 0; i < cuts.count; ++i) touched = touched || (cuts.items[i].from < end && cuts.items[i].to > offset);
  if (!touched) return;
  fz_buffer* out = fz_new_buffer(ctx, len);
  fz_try(ctx) {
    std::size_t at = 0;
    for (int i = 0; i < cuts.count; ++i) {
      const int64_t lo = std::max(cuts.items[i].from, offset), hi = std::min(cuts.items[i].to, end);
      if (lo >= hi) continue;
      const auto from = static_cast<std::size_t>(lo - offset), to = static_cast<std::size_t>(hi - offset);
      if (from < at) continue;
      fz_append_data(ctx, out, data + at, from - at);
      fz_append_byte(ctx, out, ' ');
      at = to;
    }
    fz_append_data(ctx, out, data + at, len - at);
    pdf_update_stream(ctx, doc, stream, out, 0);
  }
  fz_always(ctx) fz_drop_buffer(ctx, out);
  fz_catch(ctx) fz_rethrow(ctx);
}

void rewrite(fz_context* ctx, pdf_document* doc, pdf_obj* stream, const Cuts& cuts) {
  fz_buffer* old = pdf_load_stream(ctx, stream);
  fz_try(ctx) rewrite(ctx, doc, stream, old, 0, cuts);
  fz_always(ctx) fz_drop_buffer(ctx, old);
  fz_catch(ctx) fz_rethrow(ctx);
}

struct Walk {
  fz_hash_table* done;  // objects checked by earlier walks of this handle
  std::uint64_t max_pixels;
  InlineCuts* found;
  pdf_obj** stack;  // kept
  int* depth;
  int len, cap;
};

void push(fz_context* ctx, Walk& w, pdf_obj* obj, int depth) {
  if (!obj || depth > kMaxResourceDepth) return;
  int num = pdf_to_num(ctx, obj);
  if (num > 0) {
    if (fz_hash_find(ctx, w.done, &num)) return;
    fz_hash_insert(ctx, w.done, &num, w.done);
  }
  if (w.len == w.cap) {
    const int cap = w.cap ? w.cap * 2 : 64;
    w.stack = static_cast<pdf_obj**>(fz_realloc(ctx, w.stack, sizeof(pdf_obj*) * cap));
    w.depth = static_cast<int*>(fz_realloc(ctx, w.depth, sizeof(int) * cap));
    w.cap = cap;
  }
  w.stack[w.len] = pdf_keep_obj(ctx, obj);
  w.depth[w.len++] = depth;
}

// Every value of a dictionary (or the object itself when it is no dictionary).
template <class Fn>
void each_value(fz_context* ctx, pdf_obj* dict, Fn fn) {
  const int n = pdf_dict_len(ctx, dict);
  for (int i = 0; i < n; ++i) fn(pdf_dict_get_val(ctx, dict, i));
}

// What a resource dictionary draws with: forms, tiling patterns, Type 3
// glyphs and their resources, soft-mask groups.
void push_resources(fz_context* ctx, Walk& w, pdf_obj* res, int depth) {
  each_value(ctx, pdf_dict_get(ctx, res, PDF_NAME(XObject)), [&](pdf_obj* x) {
    if (pdf_name_eq(ctx, pdf_dict_get(ctx, x, PDF_NAME(Subtype)), PDF_NAME(Form))) push(ctx, w, x, depth);
  });
  each_value(ctx, pdf_dict_get(ctx, res, PDF_NAME(Pattern)), [&](pdf_obj* p) {
    if (pdf_is_stream(ctx, p)) push(ctx, w, p, depth);
  });
  each_value(ctx, pdf_dict_get(ctx, res, PDF_NAME(Font)), [&](pdf_obj* f) {
    if (!pdf_name_eq(ctx, pdf_dict_get(ctx, f, PDF_NAME(Subtype)), PDF_NAME(Type3))) return;
    each_value(ctx, pdf_dict_get(ctx, f, PDF_NAME(CharProcs)), [&](pdf_obj* g) { push(ctx, w, g, depth); });
    push(ctx, w, pdf_dict_get(ctx, f, PDF_NAME(Resources)), depth);
  });
  each_value(ctx, pdf_dict_get(ctx, res, PDF_NAME(ExtGState)), [&](pdf_obj* gs) {
    push(ctx, w, pdf_dict_getp(ctx, gs, "SMask/G"), depth);
  });
}

void count_cuts(Walk& w, const Cuts& cuts) {
  if (w.found->count == 0) {
    w.found->width = cuts.w;
    w.found->height = cuts.h;
  }
  w.found->count += static_cast<std::size_t>(cuts.count);
}

void check_stream(fz_context* ctx, pdf_document* doc, Walk& w, pdf_obj* stream) {
  std::size_t length = 0;
  if (pdf_to_num(ctx, stream) <= 0 || !has_inline_keyword(ctx, stream, length) || length > kMaxRewrite) return;
  Cuts cuts;
  fz_try(ctx) {
    find_cuts_in(ctx, doc, stream, w.max_pixels, cuts);
    if (cuts.count > 0) {
      rewrite(ctx, doc, stream, cuts);
      count_cuts(w, cuts);
    }
  }
  fz_always(ctx) fz_free(ctx, cuts.items);
  fz_catch(ctx) fz_rethrow(ctx);
}

// A page's /Contents array is read as one stream, its parts joined by a
// space, so an inline picture may open in one part and go on in the next:
// when any part holds "BI", the parts are weighed joined, and each part
// loses what falls into it of a picture cut.
void check_contents(fz_context* ctx, pdf_document* doc, Walk& w, pdf_obj* contents) {
  const int n = pdf_array_len(ctx, contents);
  bool fresh = false;
  for (int i = 0; i < n; ++i) {
    pdf_obj* part = pdf_array_get(ctx, contents, i);
    int num = pdf_to_num(ctx, part);
    if (num <= 0 || !pdf_is_stream(ctx, part)) return;  // each part is weighed alone
    fresh = fresh || !fz_hash_find(ctx, w.done, &num);
  }
  if (!fresh) return;
  bool inline_seen = false;
  std::size_t total = 0;
  for (int i = 0; i < n; ++i) {
    pdf_obj* part = pdf_array_get(ctx, contents, i);
    int num = pdf_to_num(ctx, part);
    if (!fz_hash_find(ctx, w.done, &num)) fz_hash_insert(ctx, w.done, &num, w.done);
    std::size_t length = 0;
    inline_seen = has_inline_keyword(ctx, part, length) || inline_seen;
    total += length + 1;
  }
  if (!inline_seen) return;
  if (total > kMaxRewrite) {
    // Too long to join: each part is weighed alone.
    for (int i = 0; i < n; ++i) check_stream(ctx, doc, w, pdf_array_get(ctx, contents, i));
    return;
  }
  fz_buffer** parts = static_cast<fz_buffer**>(fz_calloc(ctx, static_cast<std::size_t>(n), sizeof(fz_buffer*)));
  fz_buffer* joined = nullptr;
  fz_stream* s = nullptr;
  Cuts cuts;
  fz_var(joined);
  fz_var(s);
  fz_try(ctx) {
    joined = fz_new_buffer(ctx, total);
    for (int i = 0; i < n; ++i) {
      parts[i] = pdf_load_stream(ctx, pdf_array_get(ctx, contents, i));
      if (i > 0) fz_append_byte(ctx, joined, ' ');
      fz_append_buffer(ctx, joined, parts[i]);
    }
    s = fz_open_buffer(ctx, joined);
    find_cuts(ctx, doc, s, w.max_pixels, cuts);
    if (cuts.count > 0) {
      int64_t offset = 0;
      for (int i = 0; i < n; ++i) {
        rewrite(ctx, doc, pdf_array_get(ctx, contents, i), parts[i], offset, cuts);
        offset += static_cast<int64_t>(fz_buffer_storage(ctx, parts[i], nullptr)) + 1;
      }
      count_cuts(w, cuts);
    }
  }
  fz_always(ctx) {
    fz_drop_stream(ctx, s);
    fz_drop_buffer(ctx, joined);
    for (int i = 0; i < n; ++i) fz_drop_buffer(ctx, parts[i]);
    fz_free(ctx, parts);
    fz_free(ctx, cuts.items);
  }
  fz_catch(ctx) fz_rethrow(ctx);
}

void walk_page(fz_context* ctx, pdf_document* doc, pdf_page* page, Walk& w) {
  // The stack is read from its end: the page's own contents come first.
  push(ctx, w, pdf_page_resources(ctx, page), 0);
  pdf_obj* contents = pdf_page_contents(ctx, page);
  if (pdf_is_array(ctx, contents) && pdf_array_len(ctx, contents) > 1) check_contents(ctx, doc, w, contents);
  if (pdf_is_array(ctx, contents)) {
    for (int i = 0, n = pdf_array_len(ctx, contents); i < n; ++i) push(ctx, w, pdf_array_get(ctx, contents, i), 0);
  } else {
    push(ctx, w, contents, 0);
  }
  pdf_obj* annots = pdf_dict_get(ctx, page->obj, PDF_NAME(Annots));
  for (int i = 0, n = pdf_array_len(ctx, annots); i < n; ++i) {
    pdf_obj* ap = pdf_dict_get(ctx, pdf_array_get(ctx, annots, i), PDF_NAME(AP));
    each_value(ctx, ap, [&](pdf_obj* look) {
      if (pdf_is_stream(ctx, look))
        push(ctx, w, look, 0);
      else
        each_value(ctx, look, [&](pdf_obj* state) { push(ctx, w, state, 0); });
    });
  }
  while (w.len > 0) {
    pdf_obj* obj = w.stack[--w.len];
    const int depth = w.depth[w.len];
    fz_try(ctx) {
      if (pdf_is_stream(ctx, obj)) {
        check_stream(ctx, doc, w, obj);
        push(ctx, w, pdf_dict_get(ctx, obj, PDF_NAME(Resources)), depth + 1);
      } else if (pdf_is_dict(ctx, obj)) {
        push_resources(ctx, w, obj, depth + 1);
      }
    }
    fz_always(ctx) pdf_drop_obj(ctx, obj);
    fz_catch(ctx) fz_rethrow(ctx);
  }
}

}  // namespace

InlineCuts cut_inline_pictures(detail::DocumentImpl& impl, fz_page* page,
                               std::uint64_t max_pixels) {
  InlineCuts found;
  fz_context* c = impl.ctx;
  pdf_page* pp = pdf_page_from_fz_page(c, page);
  if (!pp) return found;
  Walk w{nullptr, max_pixels, &found, nullptr, nullptr, 0, 0};
  // Streams that cannot be read are left to the page's run, which reports them.
  char ignored[kErrLen];
  try_mupdf(
      c,
      [&](fz_context* ctx) {
        if (!impl.inline_checked) impl.inline_checked = fz_new_hash_table(ctx, 64, sizeof(int), -1, nullptr);
        w.done = impl.inline_checked;
        walk_page(ctx, impl.pdf, pp, w);
      },
      ignored);
  for (int i = 0; i < w.len; ++i) pdf_drop_obj(c, w.stack[i]);
  fz_free(c, w.stack);
  fz_free(c, w.depth);
  return found;
}

}  // namespace platform::pdf
