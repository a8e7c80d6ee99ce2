// Process and per-thread MuPDF contexts.
#include <mutex>

#include "platform/pdf/pdf_internal.hpp"

namespace platform::pdf {
namespace {

std::mutex g_locks[FZ_LOCK_MAX];

void lock(void*, int n) { g_locks[n].lock(); }
void unlock(void*, int n) { g_locks[n].unlock(); }

// MuPDF prints warnings and errors on stderr by default; callers get errors
// as exceptions instead and warnings of damaged files are expected.
void quiet(void*, const char*) {}

fz_context* base_context() {
  static fz_context* base = [] {
    static fz_locks_context locks{nullptr, lock, unlock};
    fz_context* c = fz_new_context(nullptr, &locks, FZ_STORE_DEFAULT);
    if (!c) return c;
    fz_set_warning_callback(c, quiet, nullptr);
    fz_set_error_callback(c, quiet, nullptr);
    fz_try(c) fz_register_document_handlers(c);
    fz_catch(c) {
      fz_drop_context(c);
      c = nullptr;
    }
    return c;
  }();
  return base;
}

struct ThreadContext {
  fz_context* c = nullptr;
  ~ThreadContext() {
    if (c) fz_drop_context(c);
  }
};

}  // namespace

fz_context* ctx() {
  thread_local ThreadContext tc;
  if (!tc.c) {
    fz_context* base = base_context();
    if (!base) throw PdfError("PDF layer: cannot create the MuPDF context");
    tc.c = fz_clone_context(base);
    if (!tc.c) throw PdfError("PDF layer: cannot clone the MuPDF context");
    fz_set_warning_callback(tc.c, quiet, nullptr);
    fz_set_error_callback(tc.c, quiet, nullptr);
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

Document::Impl::~Impl() {
  fz_context* c = ctx();
  if (write)
    for (pdf_obj* f : write->fonts) pdf_drop_obj(c, f);
  if (doc) fz_drop_document(c, doc);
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
  fz_context* c = ctx();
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
