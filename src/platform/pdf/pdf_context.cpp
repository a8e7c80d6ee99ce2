// Process and per-thread MuPDF contexts.
#include "platform/pdf/pdf_internal.hpp"

namespace platform::pdf {
namespace {

// MuPDF prints warnings and errors on stderr by default; callers get errors
// as exceptions instead and warnings of damaged files are expected.
void quiet(void*, const char*) {}

}  // namespace

fz_context* new_context() {
  // Contexts of their own rather than clones of one: clones share one
  // allocation lock that every MuPDF allocation takes, which serialises
  // page reading on several threads.
  fz_context* c = fz_new_context(nullptr, nullptr, 128 << 20);
  if (!c) return c;
  fz_set_warning_callback(c, quiet, nullptr);
  fz_set_error_callback(c, quiet, nullptr);
  fz_try(c) fz_register_document_handlers(c);
  fz_catch(c) {
    fz_drop_context(c);
    c = nullptr;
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

void catch_message(fz_context* c, char* err) {
  const char* m = fz_caught_message(c);
  fz_strlcpy(err, m && *m ? m : "unknown MuPDF error", kErrLen);
}

void raise(const std::string& doc, const char* op, const char* err) {
  throw PdfError(doc + ": " + op + ": " + err);
}

detail::DocumentImpl::~DocumentImpl() {
  if (!ctx) return;
  if (write)
    for (pdf_obj* f : write->fonts) pdf_drop_obj(ctx, f);
  if (doc) fz_drop_document(ctx, doc);
  fz_drop_context(ctx);
}

static fz_buffer* c_png(fz_context* c, fz_pixmap* pix, char* err) {
  fz_buffer* buf = nullptr;
  fz_var(buf);
  fz_try(c) buf = fz_new_buffer_from_pixmap_as_png(c, pix, fz_default_color_params);
  fz_catch(c) {
    catch_message(c, err);
    return nullptr;
  }
  return buf;
}

static fz_pixmap* c_new_pixmap(fz_context* c, int w, int h, int alpha, char* err) {
  fz_pixmap* pix = nullptr;
  fz_var(pix);
  fz_try(c) pix = fz_new_pixmap(c, fz_device_rgb(c), w, h, nullptr, alpha);
  fz_catch(c) {
    catch_message(c, err);
    return nullptr;
  }
  return pix;
}

std::vector<unsigned char> encode_png(const Pixmap& p) {
  if (p.width <= 0 || p.height <= 0 || (p.channels != 3 && p.channels != 4) ||
      p.samples.size() != static_cast<std::size_t>(p.width) * p.height * p.channels)
    throw PdfError("PNG encoding: malformed pixmap");
  fz_context* c = thread_context();
  char err[kErrLen];
  fz_pixmap* pix = c_new_pixmap(c, p.width, p.height, p.channels == 4, err);
  if (!pix) raise("<pixmap>", "cannot encode PNG", err);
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
  fz_buffer* buf = c_png(c, pix, err);
  fz_drop_pixmap(c, pix);
  if (!buf) raise("<pixmap>", "cannot encode PNG", err);
  unsigned char* data = nullptr;
  std::size_t len = fz_buffer_storage(c, buf, &data);
  std::vector<unsigned char> out(data, data + len);
  fz_drop_buffer(c, buf);
  return out;
}

}  // namespace platform::pdf
