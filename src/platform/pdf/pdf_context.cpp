// Process and per-thread MuPDF contexts.
#include "platform/pdf/pdf_internal.hpp"

#include <cstdlib>

namespace platform::pdf {
namespace {

// MuPDF prints warnings and errors on stderr by default; callers get errors
// as exceptions instead and warnings of damaged files are expected.
void quiet(void*, const char*) {}

// No single block may be larger than kMaxAllocation: a larger request
// fails as MuPDF's own out-of-memory error, which costs the interpreter that
// one operator. Pictures that declare more are left out before they are
// decoded (pdf_inline.cpp for inline ones); this is the backstop.
void* capped_malloc(void*, std::size_t size) { return size > kMaxAllocation ? nullptr : std::malloc(size); }
void* capped_realloc(void*, void* old, std::size_t size) {
  return size > kMaxAllocation ? nullptr : std::realloc(old, size);
}
void capped_free(void*, void* p) { std::free(p); }

const fz_alloc_context kCappedAlloc = {nullptr, capped_malloc, capped_realloc, capped_free};

}  // namespace

fz_context* new_context() {
  // Contexts of their own rather than clones of one: clones share one
  // allocation lock that every MuPDF allocation takes, which serialises
  // page reading on several threads.
  fz_context* c = fz_new_context(&kCappedAlloc, nullptr, 128 << 20);
  if (!c) return c;
  fz_set_warning_callback(c, quiet, nullptr);
  fz_set_error_callback(c, quiet, nullptr);
  char err[kErrLen];
  if (!try_mupdf(c, [](fz_context* ctx) { fz_register_document_handlers(ctx); }, err)) {
    fz_drop_context(c);
    return nullptr;
  }
  return c;
}

namespace {

struct ThreadContext {
  fz_context* c = nullptr;
  ~ThreadContext() {
    if (c) fz_drop_context(c);
  }
};

}  // namespace

fz_context* thread_context() {
  thread_local ThreadContext tc;
  if (!tc.c) {
    tc.c = new_context();
    if (!tc.c) throw PdfError("PDF layer: cannot create a MuPDF context");
  }
  return tc.c;
}

[[gnu::noinline]] bool run_caught(fz_context* c, CaughtBody body, void* arg, char* err) {
  fz_try(c) body(c, arg);
  fz_catch(c) {
    const char* m = fz_caught_message(c);
    fz_strlcpy(err, m && *m ? m : "unknown MuPDF error", kErrLen);
    return false;
  }
  return true;
}

void raise(const std::string& doc, const char* op, const char* err) {
  throw PdfError(doc + ": " + op + ": " + err);
}

void detail::DocumentImpl::forget_pages() { index.reset(); }

detail::DocumentImpl::~DocumentImpl() {
  if (!ctx) return;
  forget_pages();
  fz_drop_hash_table(ctx, inline_checked);
  if (write)
    for (pdf_obj* f : write->fonts) pdf_drop_obj(ctx, f);
  if (doc) fz_drop_document(ctx, doc);
  fz_drop_context(ctx);
}

std::vector<unsigned char> encode_png(const Pixmap& p) {
  if (p.width <= 0 || p.height <= 0 || (p.channels != 3 && p.channels != 4) ||
      p.samples.size() != static_cast<std::size_t>(p.width) * p.height * p.channels)
    throw PdfError("PNG encoding: malformed pixmap");
  fz_context* c = thread_context();
  fz_pixmap* pix = nullptr;
  call_mupdf(c, "<pixmap>", "cannot encode PNG",
             [&](fz_context* ctx) { pix = fz_new_pixmap(ctx, fz_device_rgb(ctx), p.width, p.height, nullptr, p.channels == 4); });
  unsigned char* s = fz_pixmap_samples(c, pix);
  std::ptrdiff_t stride = fz_pixmap_stride(c, pix);
  std::size_t row = static_cast<std::size_t>(p.width) * p.channels;
  for (int y = 0; y < p.height; ++y) {
    unsigned char* dst = s + stride * y;
    const unsigned char* src = &p.samples[row * y];
    for (std::size_t i = 0; i < row; ++i) dst[i] = src[i];
    if (p.channels == 4) {
      // MuPDF pixmaps hold premultiplied alpha.
      for (std::size_t i = 0; i < row; i += 4)
        for (int k = 0; k < 3; ++k) dst[i + k] = static_cast<unsigned char>((dst[i + k] * dst[i + 3] + 127) / 255);
    }
  }
  fz_buffer* buf = nullptr;
  call_mupdf(
      c, "<pixmap>", "cannot encode PNG",
      [&](fz_context* ctx) { buf = fz_new_buffer_from_pixmap_as_png(ctx, pix, fz_default_color_params); },
      [&] { fz_drop_pixmap(c, pix); });
  unsigned char* data = nullptr;
  std::size_t len = fz_buffer_storage(c, buf, &data);
  std::vector<unsigned char> out(data, data + len);
  fz_drop_buffer(c, buf);
  return out;
}

}  // namespace platform::pdf
