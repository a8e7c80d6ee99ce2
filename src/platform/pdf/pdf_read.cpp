// Reading: opening documents, page geometry, text, links and rendering.
//
// Every MuPDF call sits in a small function whose fz_try block holds only C
// data; the C++ side converts afterwards and throws on failure.
#include <algorithm>
#include <cstring>

#include "platform/pdf/pdf_art.hpp"
#include "platform/pdf/pdf_internal.hpp"

namespace platform::pdf {
namespace {

// Reads the whole file first: MuPDF's file stream reads in small pieces,
// and the system calls showed up as a tenth of the reading time.
fz_document* c_open_path(fz_context* c, const char* path, const char* type, char* err) {
  fz_document* doc = nullptr;
  fz_buffer* buf = nullptr;
  fz_stream* stm = nullptr;
  fz_var(doc);
  fz_var(buf);
  fz_var(stm);
  fz_try(c) {
    buf = fz_read_file(c, path);
    stm = fz_open_buffer(c, buf);
    doc = fz_open_document_with_stream(c, type && *type ? type : path, stm);
  }
  fz_always(c) {
    fz_drop_stream(c, stm);
    fz_drop_buffer(c, buf);
  }
  fz_catch(c) {
    catch_message(c, err);
    return nullptr;
  }
  return doc;
}

fz_document* c_open_bytes(fz_context* c, const unsigned char* data, size_t len, const char* type,
                          char* err) {
  fz_document* doc = nullptr;
  fz_buffer* buf = nullptr;
  fz_stream* stm = nullptr;
  fz_var(doc);
  fz_var(buf);
  fz_var(stm);
  fz_try(c) {
    buf = fz_new_buffer_from_copied_data(c, data, len);
    stm = fz_open_buffer(c, buf);
    doc = fz_open_document_with_stream(c, type, stm);
  }
  fz_always(c) {
    fz_drop_stream(c, stm);
    fz_drop_buffer(c, buf);
  }
  fz_catch(c) {
    catch_message(c, err);
    return nullptr;
  }
  return doc;
}

int c_count_pages(fz_context* c, fz_document* doc, int* n, char* err) {
  fz_try(c) *n = fz_count_pages(c, doc);
  fz_catch(c) {
    catch_message(c, err);
    return -1;
  }
  return 0;
}

fz_page* c_load_page(fz_context* c, fz_document* doc, int number, char* err) {
  fz_page* page = nullptr;
  fz_var(page);
  fz_try(c) page = fz_load_page(c, doc, number);
  fz_catch(c) {
    catch_message(c, err);
    return nullptr;
  }
  return page;
}

int c_bound(fz_context* c, fz_page* page, fz_rect* r, char* err) {
  fz_try(c) *r = fz_bound_page(c, page);
  fz_catch(c) {
    catch_message(c, err);
    return -1;
  }
  return 0;
}

int c_needs_password(fz_context* c, fz_document* doc, int* out, char* err) {
  fz_try(c) *out = fz_needs_password(c, doc);
  fz_catch(c) {
    catch_message(c, err);
    return -1;
  }
  return 0;
}

int c_has_encrypt(fz_context* c, pdf_document* doc, int* out, char* err) {
  fz_try(c) *out = pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Encrypt)) != nullptr;
  fz_catch(c) {
    catch_message(c, err);
    return -1;
  }
  return 0;
}

// Runs the page onto up to two devices; through a display list when both.
int c_run(fz_context* c, fz_page* page, fz_device* a, fz_device* b, char* err) {
  fz_display_list* list = nullptr;
  fz_var(list);
  fz_try(c) {
    if (a && b) {
      list = fz_new_display_list_from_page(c, page);
      fz_run_display_list(c, list, a, fz_identity, fz_infinite_rect, nullptr);
      fz_run_display_list(c, list, b, fz_identity, fz_infinite_rect, nullptr);
    } else {
      fz_run_page(c, page, a ? a : b, fz_identity, nullptr);
    }
    if (a) fz_close_device(c, a);
    if (b) fz_close_device(c, b);
  }
  fz_always(c) fz_drop_display_list(c, list);
  fz_catch(c) {
    catch_message(c, err);
    return -1;
  }
  return 0;
}

fz_stext_page* c_new_stext(fz_context* c, fz_rect bounds, fz_device** dev, char* err) {
  fz_stext_page* text = nullptr;
  fz_var(text);
  fz_try(c) {
    fz_stext_options opts;
    memset(&opts, 0, sizeof opts);
    text = fz_new_stext_page(c, bounds);
    *dev = fz_new_stext_device(c, text, &opts);
  }
  fz_catch(c) {
    fz_drop_stext_page(c, text);
    catch_message(c, err);
    return nullptr;
  }
  return text;
}

char* c_copy_rect(fz_context* c, fz_stext_page* text, fz_rect area, char* err) {
  char* s = nullptr;
  fz_var(s);
  fz_try(c) s = fz_copy_rectangle(c, text, area, 0);
  fz_catch(c) {
    catch_message(c, err);
    return nullptr;
  }
  return s;
}

fz_link* c_load_links(fz_context* c, fz_page* page, char* err) {
  fz_link* links = nullptr;
  fz_var(links);
  fz_try(c) links = fz_load_links(c, page);
  fz_catch(c) {
    catch_message(c, err);
    return nullptr;
  }
  return links;
}

// Resolves an internal link target; page -1 when it leads nowhere.
int c_resolve(fz_context* c, fz_document* doc, const char* uri, int* page, float* x, float* y,
              int* external) {
  *page = -1;
  *external = 0;
  fz_try(c) {
    *external = fz_is_external_link(c, uri);
    if (!*external) {
      fz_location loc = fz_resolve_link(c, doc, uri, x, y);
      *page = fz_page_number_from_location(c, doc, loc);
    }
  }
  fz_catch(c) return -1;
  return 0;
}

fz_pixmap* c_render(fz_context* c, fz_page* page, float zoom, int alpha, const fz_rect* clip,
                    char* err) {
  fz_pixmap* pix = nullptr;
  fz_device* dev = nullptr;
  fz_var(pix);
  fz_var(dev);
  fz_try(c) {
    fz_matrix m = fz_scale(zoom, zoom);
    fz_rect area = clip ? *clip : fz_bound_page(c, page);
    fz_irect box = fz_round_rect(fz_transform_rect(area, m));
    pix = fz_new_pixmap_with_bbox(c, fz_device_rgb(c), box, nullptr, alpha);
    if (alpha)
      fz_clear_pixmap(c, pix);
    else
      fz_clear_pixmap_with_value(c, pix, 0xFF);
    dev = fz_new_draw_device(c, m, pix);
    fz_run_page(c, page, dev, fz_identity, nullptr);
    fz_close_device(c, dev);
  }
  fz_always(c) fz_drop_device(c, dev);
  fz_catch(c) {
    fz_drop_pixmap(c, pix);
    catch_message(c, err);
    return nullptr;
  }
  return pix;
}

Rect to_rect(fz_rect r) { return Rect{r.x0, r.y0, r.x1, r.y1}; }

// Owns a loaded page for the length of one call.
struct PageHold {
  fz_context* c;
  fz_page* page = nullptr;
  ~PageHold() {
    if (page) fz_drop_page(c, page);
  }
};

PageText convert(fz_context* c, fz_stext_page* text, fz_rect bounds) {
  PageText out;
  out.bounds = to_rect(bounds);
  std::vector<const fz_font*> seen;
  for (fz_stext_block* b = text->first_block; b; b = b->next) {
    if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
    TextBlock block;
    block.bbox = to_rect(b->bbox);
    for (fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
      Line line;
      line.bbox = to_rect(l->bbox);
      line.wmode = l->wmode;
      line.dir = Point{l->dir.x, l->dir.y};
      std::size_t count = 0;
      for (fz_stext_char* ch = l->first_char; ch; ch = ch->next) ++count;
      line.chars.reserve(count);
      for (fz_stext_char* ch = l->first_char; ch; ch = ch->next) {
        Char out_ch;
        out_ch.c = static_cast<char32_t>(ch->c);
        out_ch.box = to_rect(fz_rect_from_quad(ch->quad));
        out_ch.origin = Point{ch->origin.x, ch->origin.y};
        out_ch.size = ch->size;
        std::size_t k = 0;
        while (k < seen.size() && seen[k] != ch->font) ++k;
        if (k == seen.size()) {
          seen.push_back(ch->font);
          out.fonts.push_back(ch->font ? fz_font_name(c, ch->font) : "");
          out.descenders.push_back(ch->font ? fz_font_descender(c, ch->font) : -0.2);
        }
        out_ch.font = static_cast<int>(k);
        line.chars.push_back(out_ch);
      }
      block.lines.push_back(std::move(line));
    }
    out.blocks.push_back(std::move(block));
  }
  return out;
}

}  // namespace

Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

// Takes ownership of the context and the document.
static std::unique_ptr<Document::Impl> attach(fz_context* c, fz_document* doc) {
  auto impl = std::make_unique<Document::Impl>();
  impl->ctx = c;
  impl->doc = doc;
  impl->pdf = pdf_document_from_fz_document(c, doc);
  return impl;
}

static fz_context* context_for(const std::string& name) {
  fz_context* c = new_context();
  if (!c) raise(name, "cannot open", "out of memory for a MuPDF context");
  return c;
}

Document Document::open(const std::string& path, const std::string& type) {
  char err[kErrLen];
  fz_context* c = context_for(path);
  fz_document* doc = c_open_path(c, path.c_str(), type.c_str(), err);
  if (!doc) {
    fz_drop_context(c);
    raise(path, "cannot open", err);
  }
  Document d(attach(c, doc));
  d.name_ = path;
  return d;
}

Document Document::open_bytes(std::vector<unsigned char> bytes, const std::string& type,
                              const std::string& name) {
  char err[kErrLen];
  fz_context* c = context_for(name);
  fz_document* doc = c_open_bytes(c, bytes.data(), bytes.size(), type.c_str(), err);
  if (!doc) {
    fz_drop_context(c);
    raise(name, "cannot open", err);
  }
  Document d(attach(c, doc));
  d.name_ = name;
  return d;
}

bool Document::is_pdf() const { return impl_->pdf != nullptr; }

bool Document::is_encrypted() const {
  if (!impl_->pdf) return false;
  char err[kErrLen];
  int out = 0;
  if (c_has_encrypt(impl_->ctx, impl_->pdf, &out, err)) raise(name_, "cannot read the trailer", err);
  return out != 0;
}

bool Document::needs_password() const {
  char err[kErrLen];
  int out = 0;
  if (c_needs_password(impl_->ctx, impl_->doc, &out, err)) raise(name_, "cannot read encryption", err);
  return out != 0;
}

int Document::page_count() const {
  char err[kErrLen];
  int n = 0;
  if (c_count_pages(impl_->ctx, impl_->doc, &n, err)) raise(name_, "cannot count pages", err);
  return n;
}

static fz_page* load(const Document::Impl& impl, const std::string& name, int page) {
  char err[kErrLen];
  fz_page* p = c_load_page(impl.ctx, impl.doc, page, err);
  if (!p) raise(name, ("cannot load page " + std::to_string(page + 1)).c_str(), err);
  return p;
}

Rect Document::page_bounds(int page) const {
  PageHold hold{impl_->ctx, load(*impl_, name_, page)};
  char err[kErrLen];
  fz_rect r;
  if (c_bound(impl_->ctx, hold.page, &r, err)) raise(name_, "cannot measure page", err);
  return to_rect(r);
}

Document::Content Document::content(int page, const ContentRequest& request) const {
  fz_context* c = impl_->ctx;
  PageHold hold{impl_->ctx, load(*impl_, name_, page)};
  char err[kErrLen];
  fz_rect bounds;
  if (c_bound(c, hold.page, &bounds, err)) raise(name_, "cannot measure page", err);
  std::string where = "page " + std::to_string(page + 1);

  Content out;
  fz_device* text_dev = nullptr;
  fz_stext_page* text = nullptr;
  if (request.text) {
    text = c_new_stext(c, bounds, &text_dev, err);
    if (!text) raise(name_, ("cannot read text of " + where).c_str(), err);
  }
  ArtDevice* art = nullptr;
  if (request.images || request.line_art) {
    art = art_device_new(c, request.images, request.decode_images, request.line_art, request.max_segments, err);
    if (!art) {
      fz_drop_device(c, text_dev);
      fz_drop_stext_page(c, text);
      raise(name_, ("cannot read " + where).c_str(), err);
    }
  }
  int rc = 0;
  if (text_dev || art) rc = c_run(c, hold.page, text_dev, art_device_base(art), err);
  fz_drop_device(c, text_dev);
  if (rc == 0 && text) out.text = convert(c, text, bounds);
  fz_drop_stext_page(c, text);
  if (art) {
    if (rc == 0) art_device_take(art, out.images, out.line_art, out.draws_text);
    fz_drop_device(c, art_device_base(art));
  }
  if (rc) raise(name_, ("cannot interpret " + where).c_str(), err);

  if (request.links) {
    fz_link* links = c_load_links(c, hold.page, err);
    for (fz_link* l = links; l; l = l->next) {
      Link link;
      link.rect = to_rect(l->rect);
      link.uri = l->uri ? l->uri : "";
      int target = -1, external = 0;
      float x = 0, y = 0;
      if (l->uri && c_resolve(c, impl_->doc, l->uri, &target, &x, &y, &external) == 0) {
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
  PageHold hold{impl_->ctx, load(*impl_, name_, page)};
  char err[kErrLen];
  fz_rect bounds;
  if (c_bound(c, hold.page, &bounds, err)) raise(name_, "cannot measure page", err);
  fz_device* dev = nullptr;
  fz_stext_page* text = c_new_stext(c, bounds, &dev, err);
  if (!text) raise(name_, "cannot read text", err);
  int rc = c_run(c, hold.page, dev, nullptr, err);
  fz_drop_device(c, dev);
  if (rc) {
    fz_drop_stext_page(c, text);
    raise(name_, ("cannot read text of page " + std::to_string(page + 1)).c_str(), err);
  }
  fz_rect area = clip ? fz_make_rect(clip->x0, clip->y0, clip->x1, clip->y1) : fz_infinite_rect;
  char* s = c_copy_rect(c, text, area, err);
  fz_drop_stext_page(c, text);
  if (!s) raise(name_, "cannot copy text", err);
  std::string out(s);
  fz_free(c, s);
  return out;
}

Pixmap Document::render(int page, double zoom, bool alpha, std::optional<Rect> clip) const {
  if (!(zoom > 0) || zoom > 100) raise(name_, "cannot render", "zoom out of range");
  fz_context* c = impl_->ctx;
  PageHold hold{impl_->ctx, load(*impl_, name_, page)};
  char err[kErrLen];
  fz_rect area;
  if (clip) area = fz_make_rect(clip->x0, clip->y0, clip->x1, clip->y1);
  fz_pixmap* pix = c_render(c, hold.page, static_cast<float>(zoom), alpha ? 1 : 0,
                            clip ? &area : nullptr, err);
  if (!pix) raise(name_, ("cannot render page " + std::to_string(page + 1)).c_str(), err);
  Pixmap out = pixmap_from_fz(c, pix);
  fz_drop_pixmap(c, pix);
  return out;
}

Pixmap pixmap_from_fz(fz_context* c, fz_pixmap* pix) {
  Pixmap out;
  out.width = fz_pixmap_width(c, pix);
  out.height = fz_pixmap_height(c, pix);
  out.channels = fz_pixmap_components(c, pix);
  const unsigned char* s = fz_pixmap_samples(c, pix);
  std::ptrdiff_t stride = fz_pixmap_stride(c, pix);
  std::size_t row = static_cast<std::size_t>(out.width) * out.channels;
  out.samples.resize(row * out.height);
  for (int y = 0; y < out.height; ++y) std::memcpy(&out.samples[row * y], s + stride * y, row);
  if (out.channels == 4) {
    // MuPDF keeps alpha premultiplied; callers get straight alpha.
    for (std::size_t i = 0; i < out.samples.size(); i += 4) {
      unsigned a = out.samples[i + 3];
      if (a == 0 || a == 255) continue;
      for (int k = 0; k < 3; ++k)
        out.samples[i + k] = static_cast<unsigned char>(std::min(255u, (out.samples[i + k] * 255u + a / 2) / a));
    }
  }
  return out;
}

}  // namespace platform::pdf
