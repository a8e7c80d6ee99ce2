// Private to the PDF layer: the per-thread MuPDF context and the document's
// innards. Only files of this directory include MuPDF.
#pragma once

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/pdf/pdf.hpp"

namespace platform::pdf {

// A new context of its own (own store and caches, no locks needed): every
// open document has one, so documents on different threads never contend.
// Null when MuPDF cannot allocate it.
fz_context* new_context();
// This thread's context, for work that belongs to no document.
fz_context* thread_context();

enum { kErrLen = 512 };

[[noreturn]] void raise(const std::string& doc, const char* op, const char* err);

// Leaves out every character that repeats one drawn before it (the same
// character in the same size) at nearly the same origin: within 0.15 of the
// size, half its advance and 2 points. Lines and blocks left empty go.
void drop_repeated_draws(PageText& text);

// Gives each glyph of `text` that its font maps to U+FFFD or to a control
// character the characters its name in the font program stands for, where
// the name tells them (a Thai glyph whose name is misspelt: the character of
// its code in the Thai 8-bit standard, where the font sets it there; a Type
// 3 font's glyph its encoding names by its code in hexadecimal, "xA9": that
// code's character in Latin-1); a glyph several characters stand for gets
// items of no glyph after it. A control left unread becomes U+FFFD, or
// nothing where the glyph draws none. A face of the Symbol family whose map
// gives a private-use point for a code of that font's layout (0xF0B7, a
// list's bullet) gets the character the code draws.
void name_unmapped_glyphs(fz_context* c, const fz_text* text);

// Whether glyph `gid` of `font`'s program draws nothing: no outline, as a
// space has and a TeX font's zero-width markers between words or letters
// ("endofword", "zeronojoin"). False where the font has no program.
bool draws_no_ink(fz_context* c, fz_font* font, int gid);

// The ink of a spacing accent glyph (an acute, a cedilla, ...), in points
// upwards from its baseline: bottom and top; where its font cannot tell,
// where such an accent stands in any face (nullopt for the ASCII ones). nullopt
// for any other glyph.
struct AccentInk {
  double bottom, top;
};
std::optional<AccentInk> accent_ink(fz_context* c, const fz_stext_char* ch);
// Puts on its letter each accent of a block's horizontal left-to-right
// lines (its ink given in `inks`, one per character of each line) drawn as
// a glyph of its own next to that letter in drawing order (the two may end
// one line and start the next), its box centred within the letter's box,
// its ink over the letter's x-height (under the baseline for a cedilla or
// an ogonek): the letter becomes the one character carrying the accent
// (NFC), or, where Unicode composes none and the letter is a Hangul
// syllable, a kana or an ideograph, is followed by the accent's combining
// mark; the accent's glyph goes, and a line left empty with it. An accent
// standing alone, beside a blank, or on another letter Unicode composes
// none with, stays.
void put_accents_on_letters(std::vector<Line>& lines, const std::vector<std::vector<std::optional<AccentInk>>>& inks);

// MuPDF reports an error by a jump back to the nearest fz_try. Every MuPDF
// call of this layer runs inside one of the two functions below, which catch
// that jump:
// - try_mupdf(c, body, err) runs body(c); false, with MuPDF's message in
//   `err` (kErrLen bytes), when MuPDF raised an error.
// - call_mupdf(c, doc, op, body[, always]) throws PdfError "doc: op: message"
//   instead; `always` runs after the body either way (drops what it made).
// The body holds only C data: a jump leaves it without running destructors,
// and a C++ exception thrown inside it would leave MuPDF's try stack
// unbalanced, so the body is called as noexcept (such a throw ends the
// process). What the body makes goes into the caller's variables, captured by
// reference: they lie outside what the jump skips, so they keep what was
// stored before an error (for the caller to drop) and need no volatile.
using CaughtBody = void (*)(fz_context*, void*) noexcept;
// The one fz_try of the layer; never inlined, so no caller's variable is a
// local of the function that calls setjmp.
bool run_caught(fz_context* c, CaughtBody body, void* arg, char* err);

template <class Body>
bool try_mupdf(fz_context* c, Body&& body, char* err) {
  using B = std::remove_reference_t<Body>;
  return run_caught(
      c, [](fz_context* ctx, void* b) noexcept { (*static_cast<B*>(b))(ctx); }, static_cast<void*>(&body), err);
}

template <class Body>
void call_mupdf(fz_context* c, const std::string& doc, const std::string& op, Body&& body) {
  char err[kErrLen];
  if (!try_mupdf(c, body, err)) raise(doc, op.c_str(), err);
}

template <class Body, class Always>
void call_mupdf(fz_context* c, const std::string& doc, const std::string& op, Body&& body, Always&& always) {
  char err[kErrLen];
  const bool ok = try_mupdf(c, body, err);
  always();
  if (!ok) raise(doc, op.c_str(), err);
}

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

// The work a document has cost and the limits it may cost, shared by every
// handle on the document.
struct Budget {
  std::atomic<std::uint64_t> chars{0}, operations{0};
  std::atomic<std::uint64_t> max_chars{0}, max_operations{0};
};

// A budget of DocumentLimits::for_file(bytes), nothing spent.
std::shared_ptr<Budget> new_budget(std::uint64_t bytes);

// The pages of a PDF in order, as one walk of its page tree found them
// (pdf_pages.cpp). C data: it is filled inside MuPDF calls.
struct PageIndex {
  enum { kResources, kMediaBox, kCropBox, kRotate, kInheritable };
  struct Page {
    int num, gen;        // the page object; num 0 for one written in place
    pdf_obj* direct;     // kept: the page written in place, else null
    int node;            // what it inherits (index into nodes), or -1
    int parents_agree;   // its /Parent chain leads up the nodes the walk came down
  };
  // What the nodes above a page pass down to it (kept; null where nothing).
  struct Node {
    pdf_obj* value[kInheritable];
  };
  fz_context* ctx = nullptr;
  Page* pages = nullptr;
  int pages_len = 0, pages_cap = 0;
  Node* nodes = nullptr;
  int nodes_len = 0, nodes_cap = 0;
  PageIndex() = default;
  PageIndex(const PageIndex&) = delete;
  PageIndex& operator=(const PageIndex&) = delete;
  ~PageIndex();
};

// A file opened by its path, open for as long as a handle on it lives.
// Every handle reads it through a stream of its own at explicit offsets
// (pread), so handles on several threads share no file position, and a
// file renamed or replaced meanwhile is still the one first opened.
struct OpenFile {
  int fd = -1;
  std::uint64_t size = 0;  // bytes, when opened
  OpenFile() = default;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile();
};

struct detail::DocumentImpl {
  fz_context* ctx = nullptr;    // owned; used by one thread at a time
  fz_document* doc = nullptr;
  pdf_document* pdf = nullptr;  // the same document when it is a PDF
  std::unique_ptr<WriteState> write;
  // What the document reads, shared by every handle on it (another_handle)
  // and released after the document; one of the two, neither for a new PDF.
  // A file opened by path is read from disk as pages need it: a scan's
  // pictures are not all held in memory while it is read page by page.
  // Bytes given by the caller are read in place.
  std::shared_ptr<const OpenFile> file;
  std::shared_ptr<const Bytes> bytes;
  std::string magic;            // the type MuPDF was told, for more handles
  std::shared_ptr<Budget> budget;
  double open_seconds = 0;      // what opening this handle took
  // The page index of a PDF; null until made (again after pages are added).
  std::unique_ptr<PageIndex> index;
  // Objects whose content streams were checked for inline pictures.
  fz_hash_table* inline_checked = nullptr;
  void forget_pages();
  ~DocumentImpl();
};

// The largest block a document's context allocates at once: the largest
// picture PageLimits lets through, four bytes a pixel.
constexpr std::size_t kMaxAllocation = std::size_t{178'956'970} * 4;

// Inline pictures cut out of a page's content streams before MuPDF parses
// them (pdf_inline.cpp): how many, and the first one's declared size.
struct InlineCuts {
  std::size_t count = 0;
  int width = 0, height = 0;
};
// Reads each content stream the page draws with that this handle has not
// read yet, and cuts out of it, in memory, every inline picture MuPDF would
// decode into a block beyond `max_pixels` pixels or kMaxAllocation bytes, or
// refuse for its size. Streams that cannot be read are left as they are.
InlineCuts cut_inline_pictures(detail::DocumentImpl& impl, fz_page* page, std::uint64_t max_pixels);

// One walk of the page tree (PdfError when it cannot be read).
std::unique_ptr<PageIndex> index_pages(fz_context* c, pdf_document* doc, const std::string& name);
// Loads page `page` of a PDF by its place in impl.index (which must be
// made); `rotation_note`, when given, gets a sentence naming the page when
// its rotation was no multiple of 90. PdfError when it cannot be loaded.
fz_page* load_indexed_page(const detail::DocumentImpl& impl, const std::string& name, int page,
                           std::string* rotation_note = nullptr);

// MuPDF's single-precision rectangle for one of ours.
inline fz_rect fz_rect_of(const Rect& r) {
  return fz_make_rect(static_cast<float>(r.x0), static_cast<float>(r.y0), static_cast<float>(r.x1),
                      static_cast<float>(r.y1));
}

}  // namespace platform::pdf
