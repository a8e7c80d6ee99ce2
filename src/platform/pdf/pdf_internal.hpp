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

// This thread's context (created on first use, cloned from the process one).
fz_context* ctx();

// MuPDF's message of the error just caught, copied into `err` (C storage, so
// it may be filled inside fz_catch).
enum { kErrLen = 512 };
void catch_message(fz_context* c, char* err);

[[noreturn]] void raise(const std::string& doc, const char* op, const char* err);

// Copies a MuPDF pixmap (RGB or RGBA) into a plain one; alpha made straight.
Pixmap pixmap_from_fz(fz_pixmap* pix);

// What writing keeps between calls: fonts already added, pages whose own
// content has been wrapped in q/Q, and a counter for resource names.
struct WriteState {
  pdf_obj* fonts[6] = {};
  std::vector<int> wrapped;
  int counter = 0;
};

struct Document::Impl {
  fz_document* doc = nullptr;
  pdf_document* pdf = nullptr;  // the same document when it is a PDF
  std::unique_ptr<WriteState> write;
  ~Impl();
};

}  // namespace platform::pdf
