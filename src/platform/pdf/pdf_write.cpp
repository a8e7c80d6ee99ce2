// Writing: new documents, pages, drawing over pages, links and saving.
//
// Drawing appends a balanced content stream ("q ... Q") to the page. The
// first time a page with content of its own is drawn on, that content is
// wrapped in q/Q as well, so a graphics state it leaves behind cannot shift
// what we draw.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/pdf/pdf_internal.hpp"
#include "platform/text/text.hpp"

namespace platform::pdf {
namespace {

// Registers `res` (may be null) as /<kind>/<name> in the page's resources and
// appends `ops` as a new content stream. `wrap` puts the existing content
// inside q/Q first.
void append_stream(fz_context* c, pdf_document* doc, int page, const std::string& ops, pdf_obj* kind,
                   const char* name, pdf_obj* res, bool wrap, const std::string& doc_name) {
  fz_buffer* buf = nullptr;
  fz_buffer* qbuf = nullptr;
  fz_buffer* Qbuf = nullptr;
  pdf_obj* stream = nullptr;
  call_mupdf(
      c, doc_name, "cannot draw on page " + std::to_string(page + 1),
      [&](fz_context* ctx) {
        pdf_obj* obj = pdf_lookup_page_obj(ctx, doc, page);
        pdf_obj* resources = pdf_dict_get(ctx, obj, PDF_NAME(Resources));
        // A page's own Resources hides an inherited one completely, so an empty dictionary here
        // would cut the old content off from its fonts and images. The inherited dictionary is
        // linked by reference, not copied, so names added below can also appear on other pages
        // that share it.
        if (!resources) {
          pdf_obj* inherited = pdf_dict_get_inheritable(ctx, obj, PDF_NAME(Resources));
          if (inherited)
            pdf_dict_put(ctx, obj, PDF_NAME(Resources), inherited);
          else
            pdf_dict_put_dict(ctx, obj, PDF_NAME(Resources), 4);
          resources = pdf_dict_get(ctx, obj, PDF_NAME(Resources));
        }
        if (res) {
          pdf_obj* group = pdf_dict_get(ctx, resources, kind);
          if (!group) group = pdf_dict_put_dict(ctx, resources, kind, 4);
          // An existing entry with this name is replaced, so different objects must not share a
          // name within one dictionary.
          pdf_dict_puts(ctx, group, name, res);
        }
        buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(ops.data()), ops.size());
        stream = pdf_add_stream(ctx, doc, buf, nullptr, 0);
        pdf_obj* contents = pdf_dict_get(ctx, obj, PDF_NAME(Contents));
        if (!contents) {
          pdf_dict_put(ctx, obj, PDF_NAME(Contents), stream);
        } else {
          pdf_obj* array;
          if (pdf_is_array(ctx, contents)) {
            array = contents;
          } else {
            // Putting the new array drops the page's hold on the single old stream, so an extra
            // reference is taken first; the push then takes that reference over.
            pdf_obj* old = pdf_keep_obj(ctx, contents);
            array = pdf_dict_put_array(ctx, obj, PDF_NAME(Contents), 4);
            pdf_array_push_drop(ctx, array, old);
          }
          // With old content X and new stream S the array becomes [q X Q S], and a later call
          // without wrap adds T after S. The closing Q must be pushed before S, or S would run in
          // the state X leaves behind.
          if (wrap) {
            qbuf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>("q\n"), 2);
            Qbuf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>("Q\n"), 2);
            pdf_obj* q = pdf_add_stream(ctx, doc, qbuf, nullptr, 0);
            pdf_array_insert_drop(ctx, array, q, 0);
            pdf_array_push_drop(ctx, array, pdf_add_stream(ctx, doc, Qbuf, nullptr, 0));
          }
          pdf_array_push(ctx, array, stream);
        }
      },
      [&] {
        fz_drop_buffer(c, buf);
        fz_drop_buffer(c, qbuf);
        fz_drop_buffer(c, Qbuf);
        pdf_drop_obj(c, stream);
      });
}

// Returns a reference the caller owns. `which` is a StandardFont value cast to int, so the enum's
// first five values must keep the order of this table; from 5 up the Chinese font is built.
pdf_obj* add_font(fz_context* c, pdf_document* doc, int which, const std::string& doc_name) {
  static const char* const kBase14[] = {"Helvetica", "Helvetica-Bold", "Times-Roman",
                                        "Times-Bold", "Courier"};
  fz_font* font = nullptr;
  pdf_obj* ref = nullptr;
  call_mupdf(
      c, doc_name, "cannot add font",
      [&](fz_context* ctx) {
        if (which < 5) {
          font = fz_new_base14_font(ctx, kBase14[which]);
          ref = pdf_add_simple_font(ctx, doc, font, PDF_SIMPLE_ENCODING_LATIN);
        } else {
          font = fz_new_cjk_font(ctx, FZ_ADOBE_GB);
          ref = pdf_add_cjk_font(ctx, doc, font, FZ_ADOBE_GB, 0, 1);
          // Without widths every character would be declared one em wide while
          // the font draws Latin letters and digits narrower, and text readers
          // would see gaps (and add spaces) inside "1.1" or "2024". CIDs 1-95 of
          // the GB1 collection are the printable ASCII characters.
          pdf_obj* desc = pdf_array_get(ctx, pdf_dict_get(ctx, ref, PDF_NAME(DescendantFonts)), 0);
          // W has the form [first [w1 w2 ...]], in thousandths of an em: an advance of 0.5 is
          // stored as 500, the added 0.5 rounding to nearest. The loop from 0x20 to 0x7E covers
          // exactly 95 characters, matching CIDs 1-95.
          pdf_obj* w = pdf_dict_put_array(ctx, desc, PDF_NAME(W), 2);
          pdf_array_push_int(ctx, w, 1);
          pdf_obj* widths = pdf_array_push_array(ctx, w, 95);
          for (int u = 0x20; u <= 0x7E; ++u) {
            float adv = fz_advance_glyph(ctx, font, fz_encode_character(ctx, font, u), 0);
            pdf_array_push_int(ctx, widths, static_cast<int64_t>(adv * 1000 + 0.5f));
          }
        }
      },
      [&] { fz_drop_font(c, font); });
  return ref;
}

// Returns an owned reference. ca applies to filling and CA to stroking; both are set so that one
// opacity covers the whole shape.
pdf_obj* alpha_state(fz_context* c, pdf_document* doc, float alpha, const std::string& doc_name) {
  pdf_obj* gs = nullptr;
  call_mupdf(c, doc_name, "cannot draw", [&](fz_context* ctx) {
    gs = pdf_add_new_dict(ctx, doc, 3);
    pdf_dict_put(ctx, gs, PDF_NAME(Type), PDF_NAME(ExtGState));
    pdf_dict_put_real(ctx, gs, PDF_NAME(ca), alpha);
    pdf_dict_put_real(ctx, gs, PDF_NAME(CA), alpha);
  });
  return gs;
}

// From encoded bytes, or (data null) from RGB samples.
pdf_obj* add_image(fz_context* c, pdf_document* doc, const unsigned char* data, size_t len, const unsigned char* rgb,
                   int w, int h, const std::string& doc_name) {
  fz_buffer* buf = nullptr;
  fz_image* image = nullptr;
  fz_pixmap* pix = nullptr;
  pdf_obj* ref = nullptr;
  call_mupdf(
      c, doc_name, "cannot add image",
      [&](fz_context* ctx) {
        if (data) {
          buf = fz_new_buffer_from_copied_data(ctx, data, len);
          image = fz_new_image_from_buffer(ctx, buf);
        } else {
          pix = fz_new_pixmap(ctx, fz_device_rgb(ctx), w, h, nullptr, 0);
          unsigned char* s = fz_pixmap_samples(ctx, pix);
          ptrdiff_t stride = fz_pixmap_stride(ctx, pix);
          // Rows are copied one at a time because the pixmap's stride need not equal w * 3, while
          // `rgb` is tightly packed.
          for (int y = 0; y < h; ++y) memcpy(s + stride * y, rgb + (size_t)w * 3 * y, (size_t)w * 3);
          image = fz_new_image_from_pixmap(ctx, pix, nullptr);
        }
        ref = pdf_add_image(ctx, doc, image);
      },
      [&] {
        fz_drop_image(c, image);
        fz_drop_pixmap(c, pix);
        fz_drop_buffer(c, buf);
      });
  return ref;
}

// A link to `given_uri`, or (null) to `target` page at (x, y).
void add_link_to(fz_context* c, fz_document* fdoc, int page, fz_rect rect, const char* given_uri, int target, float x,
                 float y, const std::string& doc_name) {
  fz_page* p = nullptr;
  fz_link* link = nullptr;
  char* made = nullptr;
  call_mupdf(
      c, doc_name, "cannot add link",
      [&](fz_context* ctx) {
        const char* uri = given_uri;
        p = fz_load_page(ctx, fdoc, page);
        // A page target must first become a URI string, since pdf_create_link takes only that.
        // fz_format_link_uri allocates it, so `made` is kept apart from the borrowed given_uri and
        // is the only one freed.
        if (!uri) {
          made = fz_format_link_uri(ctx, fdoc, fz_make_link_dest_xyz(0, target, x, y, 0));
          uri = made;
        }
        link = pdf_create_link(ctx, pdf_page_from_fz_page(ctx, p), rect, uri);
      },
      [&] {
        fz_drop_link(c, link);
        fz_free(c, made);
        fz_drop_page(c, p);
      });
}

// Saves to `path`, or (path null) into a new buffer returned.
fz_buffer* save_to(fz_context* c, pdf_document* doc, const char* path, const SaveOptions& o, const std::string& doc_name,
                   const std::string& op) {
  fz_output* out = nullptr;
  fz_buffer* buf = nullptr;
  fz_buffer* made = nullptr;
  const char* upw = o.user_password.c_str();
  const char* opw = o.owner_password.c_str();
  const int garbage = o.garbage_collect ? 1 : 0;
  const int compress = o.compress ? 1 : 0;
  if (o.missing_as_null) {
    int objects = 0;
    call_mupdf(c, doc_name, op, [&](fz_context* ctx) { objects = pdf_xref_len(ctx, doc); });
    char err[kErrLen];
    // Tries each object on its own and replaces the unreadable ones with null, so that the write
    // below does not trip over them. This changes the open document too, not just the saved file.
    // Object 0 heads the free list and is left out.
    for (int num = 1; num < objects; ++num) {
      pdf_obj* obj = nullptr;
      if (try_mupdf(c, [&](fz_context* ctx) { obj = pdf_load_object(ctx, doc, num); }, err)) {
        pdf_drop_obj(c, obj);
        continue;
      }
      try_mupdf(c, [&](fz_context* ctx) { pdf_update_object(ctx, doc, num, PDF_NULL); }, err);
    }
  }
  call_mupdf(
      c, doc_name, op,
      [&](fz_context* ctx) {
        pdf_write_options opts = pdf_default_write_options;
        opts.do_garbage = garbage;
        opts.do_compress = compress;
        opts.do_compress_images = compress;
        opts.do_compress_fonts = compress;
        // Either password alone turns on encryption, and permissions of -1 sets every permission
        // bit. With both empty, do_encrypt stays at MuPDF's default.
        if (*upw || *opw) {
          opts.do_encrypt = PDF_ENCRYPT_AES_256;
          opts.permissions = -1;
          fz_strlcpy(opts.upwd_utf8, upw, sizeof opts.upwd_utf8);
          fz_strlcpy(opts.opwd_utf8, opw, sizeof opts.opwd_utf8);
        }
        if (path) {
          pdf_save_document(ctx, doc, path, &opts);
        } else {
          buf = fz_new_buffer(ctx, 8192);
          out = fz_new_output_with_buffer(ctx, buf);
          pdf_write_document(ctx, doc, out, &opts);
          // Closing flushes what the output still holds, so it comes before the buffer is handed
          // over. Clearing buf keeps the cleanup from dropping the result; if writing fails, made
          // stays null and buf is released.
          fz_close_output(ctx, out);
          made = buf;
          buf = nullptr;
        }
      },
      [&] {
        fz_drop_output(c, out);
        fz_drop_buffer(c, buf);
      });
  return made;
}

std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.4f", v);
  std::string s = b;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

std::string rgb(Color c, bool stroke) {
  return num(c.r) + " " + num(c.g) + " " + num(c.b) + (stroke ? " RG\n" : " rg\n");
}


}  // namespace

// Guard for the writing methods. The pointer returned is borrowed, so callers must not drop it.
static pdf_document* need_pdf(const detail::DocumentImpl& impl, const std::string& name) {
  if (!impl.pdf) raise(name, "cannot write", "not a PDF document");
  return impl.pdf;
}

Document Document::create() {
  fz_context* c = new_context();
  if (!c) raise("<new document>", "cannot create", "out of memory for a MuPDF context");
  pdf_document* doc = nullptr;
  char err[kErrLen];
  // No Document owns the context yet, so it is dropped by hand before raising. The message is
  // still readable then because err is a local array.
  if (!try_mupdf(c, [&](fz_context* ctx) { doc = pdf_create_document(ctx); }, err)) {
    fz_drop_context(c);
    raise("<new document>", "cannot create", err);
  }
  auto impl = std::make_unique<Impl>();
  impl->ctx = c;
  impl->pdf = doc;
  impl->doc = &doc->super;
  impl->budget = new_budget(0);
  Document d(std::move(impl));
  d.name_ = "<new document>";
  return d;
}

int Document::add_page(double width, double height) {
  pdf_document* doc = need_pdf(*impl_, name_);
  // The test is negated so that NaN is refused too, since its comparisons are false. The limits
  // are exclusive: 14400 itself is refused.
  if (!(width > 0 && height > 0 && width < 14400 && height < 14400))
    raise(name_, "cannot add page", "page size out of range");
  pdf_obj* res = nullptr;
  pdf_obj* page = nullptr;
  fz_buffer* contents = nullptr;
  const fz_rect box = fz_make_rect(0, 0, static_cast<float>(width), static_cast<float>(height));
  fz_context* c = impl_->ctx;
  impl_->forget_pages();
  call_mupdf(
      c, name_, "cannot add page",
      [&](fz_context* ctx) {
        res = pdf_new_dict(ctx, doc, 2);
        contents = fz_new_buffer(ctx, 16);
        page = pdf_add_page(ctx, doc, box, 0, res, contents);
        // -1 inserts at the end, so the new index is page_count() - 1 and the page numbers kept in
        // `wrapped` stay valid.
        pdf_insert_page(ctx, doc, -1, page);
      },
      [&] {
        pdf_drop_obj(c, res);
        pdf_drop_obj(c, page);
        fz_drop_buffer(c, contents);
      });
  return page_count() - 1;
}

// Appends page `from` (zero-based) of source after the last page here. As in add_page,
// forget_pages comes before the page tree changes.
void Document::copy_page(const Document& source, int from) {
  pdf_document* doc = need_pdf(*impl_, name_);
  if (!source.impl_->pdf) raise(source.name_, "cannot copy page", "not a PDF document");
  pdf_document* src = source.impl_->pdf;
  impl_->forget_pages();
  call_mupdf(impl_->ctx, name_, "cannot copy page " + std::to_string(from + 1) + " of " + source.name_,
             [&](fz_context* ctx) { pdf_graft_page(ctx, doc, -1, src, from); });
}

// Appends drawing operators given in top-left page space: `ops` is built by
// the caller from the media box through `to_pdf_y`.
static void append(detail::DocumentImpl& impl, const std::string& name, int page, const std::string& ops,
                   pdf_obj* kind = nullptr, const std::string& res_name = "", pdf_obj* res = nullptr) {
  pdf_document* doc = need_pdf(impl, name);
  if (!impl.write) impl.write = std::make_unique<WriteState>();
  bool wrap = false;
  auto& w = impl.write->wrapped;
  if (std::find(w.begin(), w.end(), page) == w.end()) {
    w.push_back(page);
    wrap = true;
  }
  // ops must end in a newline, or the closing Q would run into its last operator. The pair keeps
  // colours, line width and transforms from reaching the next drawing.
  append_stream(impl.ctx, doc, page, "q\n" + ops + "Q\n", kind, res_name.c_str(), res, wrap, name);
}

// MediaBox may sit on a parent node of the page tree, hence the inheritable lookup. Callers
// convert top-left coordinates with the box's x0 and y1, so a box that does not start at 0 works
// as well.
static fz_rect mediabox(const detail::DocumentImpl& impl, const std::string& name, int page) {
  pdf_document* doc = need_pdf(impl, name);
  fz_rect box;
  call_mupdf(impl.ctx, name, "cannot read page box", [&](fz_context* ctx) {
    pdf_obj* obj = pdf_lookup_page_obj(ctx, doc, page);
    box = pdf_to_rect(ctx, pdf_dict_get_inheritable(ctx, obj, PDF_NAME(MediaBox)));
  });
  return box;
}

// One counter serves all prefixes and pages, so generated names do not repeat even where pages
// share a resource dictionary: NvG1 may be followed by NvX2.
static std::string next_name(detail::DocumentImpl& impl, const char* prefix) {
  if (!impl.write) impl.write = std::make_unique<WriteState>();
  return std::string(prefix) + std::to_string(++impl.write->counter);
}

void Document::draw_rect(int page, const Rect& r, std::optional<Color> fill,
                         std::optional<Color> stroke, double line_width, double opacity) {
  fz_rect mb = mediabox(*impl_, name_, page);
  std::string ops;
  pdf_obj* gs = nullptr;
  std::string gs_name;
  // An opacity of 1 or more needs no graphics state, and a negative one is raised to 0. gs
  // precedes the path so that it is in force when painting.
  if (opacity < 1) {
    gs = alpha_state(impl_->ctx, impl_->pdf, static_cast<float>(std::max(0.0, opacity)), name_);
    gs_name = next_name(*impl_, "NvG");
    ops += "/" + gs_name + " gs\n";
  }
  if (fill) ops += rgb(*fill, false);
  if (stroke) ops += rgb(*stroke, true) + num(line_width) + " w\n";
  // re takes the lower-left corner and PDF's y runs upwards: with mb.y1 = 842, a rect from y 100
  // to 150 starts at 842 - 150 = 692 with height 50.
  ops += num(r.x0 + mb.x0) + " " + num(mb.y1 - r.y1) + " " + num(r.width()) + " " +
         num(r.height()) + " re\n";
  // B fills and strokes, f only fills and S only strokes. With neither colour, n ends the path
  // without painting.
  ops += fill && stroke ? "B\n" : fill ? "f\n" : stroke ? "S\n" : "n\n";
  try {
    append(*impl_, name_, page, ops, gs ? PDF_NAME(ExtGState) : nullptr, gs_name, gs);
  } catch (...) {
    // The page's resources hold their own reference after append, so the one from alpha_state is
    // released on both paths. gs may be null, which pdf_drop_obj accepts.
    pdf_drop_obj(impl_->ctx, gs);
    throw;
  }
  pdf_drop_obj(impl_->ctx, gs);
}

void Document::draw_line(int page, Point a, Point b, double line_width, Color color) {
  fz_rect mb = mediabox(*impl_, name_, page);
  std::string ops = rgb(color, true) + num(line_width) + " w\n" + num(a.x + mb.x0) + " " +
                    num(mb.y1 - a.y) + " m " + num(b.x + mb.x0) + " " + num(mb.y1 - b.y) + " l S\n";
  append(*impl_, name_, page, ops);
}

void Document::draw_text(int page, Point baseline, const std::string& text, StandardFont font,
                         double size, Color color) {
  fz_rect mb = mediabox(*impl_, name_, page);
  if (!impl_->write) impl_->write = std::make_unique<WriteState>();
  int which = static_cast<int>(font);
  // This is a reference into the cache, so the assignment below stores the font for later calls
  // and it is built only once. The cache keeps ownership, so ref is not dropped here. If add_font
  // throws, the slot stays null and the next call tries again.
  pdf_obj*& ref = impl_->write->fonts[which];
  if (!ref) ref = add_font(impl_->ctx, need_pdf(*impl_, name_), which, name_);
  std::string shown;
  if (font == StandardFont::kChinese) {
    // The CJK font takes UTF-16BE codes.
    shown = "<";
    char hex[8];
    for (char32_t cp : text::to_u32(text)) {
      // Above U+FFFF a character needs a surrogate pair. U+1F600 leaves v = 0xF600, giving D83D
      // from the upper ten bits and DE00 from the lower ten; the second is written by the common
      // lines below.
      if (cp > 0xFFFF) {
        char32_t v = cp - 0x10000;
        std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(0xD800 + (v >> 10)));
        shown += hex;
        cp = 0xDC00 + (v & 0x3FF);
      }
      std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(cp));
      shown += hex;
    }
    shown += ">";
  } else {
    shown = "(";
    for (char32_t cp : text::to_u32(text)) {
      // Each character becomes one byte, with a question mark for codes from 256 up. Parentheses
      // and backslashes have meaning inside a PDF string, so a(b is written as a\(b.
      char ch = cp < 256 ? static_cast<char>(cp) : '?';
      if (ch == '(' || ch == ')' || ch == '\\') shown += '\\';
      shown += ch;
    }
    shown += ")";
  }
  // The name depends only on the font, so drawing again on a page puts the same object under the
  // same entry.
  std::string fname = "NvF" + std::to_string(which);
  std::string ops = rgb(color, false) + "BT\n/" + fname + " " + num(size) + " Tf\n1 0 0 1 " +
                    num(baseline.x + mb.x0) + " " + num(mb.y1 - baseline.y) + " Tm\n" + shown +
                    " Tj\nET\n";
  append(*impl_, name_, page, ops, PDF_NAME(Font), fname, ref);
}

static void place_image(detail::DocumentImpl& impl, const std::string& name, int page, const Rect& r,
                        pdf_obj* ref) {
  fz_rect mb = mediabox(impl, name, page);
  std::string xname = next_name(impl, "NvX");
  // An image fills the unit square, and cm stretches it to the rect: 100 wide and 50 high at (100,
  // 50), with mb.x0 = 0 and mb.y1 = 842, gives 100 0 0 50 100 742.
  std::string ops = num(r.width()) + " 0 0 " + num(r.height()) + " " + num(r.x0 + mb.x0) + " " +
                    num(mb.y1 - r.y1) + " cm\n/" + xname + " Do\n";
  try {
    append(impl, name, page, ops, PDF_NAME(XObject), xname, ref);
  } catch (...) {
    // The reference draw_image got from add_image is dropped here on failure and below on success,
    // so the caller must not use ref afterwards.
    pdf_drop_obj(impl.ctx, ref);
    throw;
  }
  pdf_drop_obj(impl.ctx, ref);
}

void Document::draw_image(int page, const Rect& rect, const std::vector<unsigned char>& encoded) {
  pdf_obj* ref = add_image(impl_->ctx, need_pdf(*impl_, name_), encoded.data(), encoded.size(), nullptr, 0, 0, name_);
  place_image(*impl_, name_, page, rect, ref);
}

void Document::draw_image(int page, const Rect& rect, const Pixmap& pixmap) {
  // The samples must be tightly packed without row padding, as add_image reads width * 3 bytes per
  // row unchecked. Casting width first keeps the product out of int arithmetic.
  if (pixmap.width <= 0 || pixmap.height <= 0 || (pixmap.channels != 3 && pixmap.channels != 4) ||
      pixmap.samples.size() != static_cast<std::size_t>(pixmap.width) * pixmap.height * pixmap.channels)
    raise(name_, "cannot add image", "malformed pixmap");
  std::vector<unsigned char> rgb_samples;
  const unsigned char* rgb_data = pixmap.samples.data();
  if (pixmap.channels == 4) {
    // Flattened over white: the pages we make are opaque pictures.
    rgb_samples.resize(static_cast<std::size_t>(pixmap.width) * pixmap.height * 3);
    for (std::size_t i = 0, j = 0; i < pixmap.samples.size(); i += 4, j += 3) {
      unsigned a = pixmap.samples[i + 3];
      // Blends with white, 127 rounding the division: black at alpha 128 gives (0 + 255 * 127 +
      // 127) / 255 = 127, alpha 0 gives 255 and alpha 255 keeps the sample. The colours must not
      // be premultiplied.
      for (int k = 0; k < 3; ++k)
        rgb_samples[j + k] = static_cast<unsigned char>((pixmap.samples[i + k] * a + 255 * (255 - a) + 127) / 255);
    }
    rgb_data = rgb_samples.data();
  }
  pdf_obj* ref =
      add_image(impl_->ctx, need_pdf(*impl_, name_), nullptr, 0, rgb_data, pixmap.width, pixmap.height, name_);
  place_image(*impl_, name_, page, rect, ref);
}

void Document::add_link(int page, const Rect& rect, const std::string& uri) {
  need_pdf(*impl_, name_);
  // A non-null URI makes add_link_to ignore the target page and point, so zeros are passed.
  add_link_to(impl_->ctx, impl_->doc, page, fz_rect_of(rect), uri.c_str(), 0, 0, 0, name_);
}

void Document::add_link(int page, const Rect& rect, int target_page, Point target) {
  need_pdf(*impl_, name_);
  // The null URI selects the internal destination, and target_page is zero-based.
  add_link_to(impl_->ctx, impl_->doc, page, fz_rect_of(rect), nullptr, target_page, static_cast<float>(target.x),
              static_cast<float>(target.y), name_);
}

void Document::save(const std::string& path, const SaveOptions& o) const {
  pdf_document* doc = need_pdf(*impl_, name_);
  save_to(impl_->ctx, doc, path.c_str(), o, name_, "cannot save to " + path);
}

std::vector<unsigned char> Document::save_bytes(const SaveOptions& o) const {
  pdf_document* doc = need_pdf(*impl_, name_);
  fz_buffer* buf = save_to(impl_->ctx, doc, nullptr, o, name_, "cannot write");
  unsigned char* data = nullptr;
  size_t len = fz_buffer_storage(impl_->ctx, buf, &data);
  // fz_buffer_storage only lends a pointer into buf, so the bytes are copied out before the buffer
  // is dropped.
  std::vector<unsigned char> out(data, data + len);
  fz_drop_buffer(impl_->ctx, buf);
  return out;
}

}  // namespace platform::pdf
