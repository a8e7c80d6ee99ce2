// Private to the PDF layer: the per-thread MuPDF context and the document's
// innards. Only files of this directory include MuPDF.
#pragma once

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <memory>
#include <string>
#include <vector>

#include "platform/pdf/pdf.hpp"

namespace platform::pdf {

// A new context of its own (own store and caches, no locks needed): every
// open document has one, so documents on different threads never contend.
// Null when MuPDF cannot allocate it.
fz_context* new_context();
// This thread's context, for work that belongs to no document.
fz_context* thread_context();

// MuPDF's message of the error just caught, copied into `err` (C storage, so
// it may be filled inside fz_catch).
enum { kErrLen = 512 };
void catch_message(fz_context* c, char* err);

[[noreturn]] void raise(const std::string& doc, const char* op, const char* err);

// Copies a MuPDF pixmap (RGB or RGBA) into a plain one; alpha made straight.
Pixmap pixmap_from_fz(fz_context* c, fz_pixmap* pix);

// What writing keeps between calls: fonts already added, pages whose own
// content has been wrapped in q/Q, and a counter for resource names.
struct WriteState {
  pdf_obj* fonts[6] = {};
  std::vector<int> wrapped;
  int counter = 0;
};

// Replaces the descenders of `text` by the Descent that the page's font
// descriptors declare, where they declare one (a non-PDF page keeps MuPDF's).
void use_declared_descents(fz_context* c, fz_page* page, PageText& text);

struct detail::DocumentImpl {
  fz_context* ctx = nullptr;    // owned; used by one thread at a time
  fz_document* doc = nullptr;
  pdf_document* pdf = nullptr;  // the same document when it is a PDF
  std::unique_ptr<WriteState> write;
  // The file's bytes, read in place by MuPDF and shared by every handle on
  // them (another_handle); released after the document. Null for a new PDF.
  std::shared_ptr<const Bytes> bytes;
  std::string magic;            // the type MuPDF was told, for more handles
  ~DocumentImpl();
};

// MuPDF's single-precision rectangle for one of ours.
inline fz_rect fz_rect_of(const Rect& r) {
  return fz_make_rect(static_cast<float>(r.x0), static_cast<float>(r.y0), static_cast<float>(r.x1),
                      static_cast<float>(r.y1));
}

}  // namespace platform::pdf
