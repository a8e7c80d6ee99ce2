// Font descents as the file declares them: the Descent of each font's
// descriptor, which is what text boxes are measured with; the metrics inside
// an embedded font file often differ (a typewriter face declaring 0.22 em
// carries 0.39 em in its own tables), which would shift its characters off
// their neighbours' line.
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/pdf/pdf_internal.hpp"

namespace platform::pdf {
namespace {

// MuPDF keeps a font's name to 31 bytes.
std::string reported_name(const char* name) {
  std::string s = name ? name : "";
  if (s.size() > 31) s.resize(31);
  return s;
}

struct Walk {
  fz_context* c;
  std::unordered_map<std::string, double>& descents;
  std::unordered_set<int> seen;  // indirect objects already walked
  int budget = 2000;             // dictionaries looked at, against hostile nesting

  void note(pdf_obj* font, pdf_obj* descriptor) {
    pdf_obj* descent = pdf_dict_get(c, descriptor, PDF_NAME(Descent));
    if (!pdf_is_number(c, descent)) return;
    double value = pdf_to_real(c, descent) / 1000.0;
    for (pdf_obj* name : {pdf_dict_get(c, font, PDF_NAME(BaseFont)), pdf_dict_get(c, descriptor, PDF_NAME(FontName))}) {
      if (pdf_is_name(c, name)) descents.emplace(reported_name(pdf_to_name(c, name)), value);
    }
  }

  void fonts(pdf_obj* dict) {
    int n = pdf_dict_len(c, dict);
    for (int i = 0; i < n && --budget > 0; ++i) {
      pdf_obj* font = pdf_dict_get_val(c, dict, i);
      if (pdf_name_eq(c, pdf_dict_get(c, font, PDF_NAME(Subtype)), PDF_NAME(Type0))) {
        pdf_obj* child = pdf_array_get(c, pdf_dict_get(c, font, PDF_NAME(DescendantFonts)), 0);
        pdf_obj* descriptor = pdf_dict_get(c, child, PDF_NAME(FontDescriptor));
        note(font, descriptor);
        note(child, descriptor);
      } else {
        note(font, pdf_dict_get(c, font, PDF_NAME(FontDescriptor)));
      }
    }
  }

  void resources(pdf_obj* res, int depth) {
    if (!pdf_is_dict(c, res) || depth > 8 || --budget <= 0) return;
    if (pdf_is_indirect(c, res) && !seen.insert(pdf_to_num(c, res)).second) return;
    fonts(pdf_dict_get(c, res, PDF_NAME(Font)));
    pdf_obj* xobjects = pdf_dict_get(c, res, PDF_NAME(XObject));
    int n = pdf_dict_len(c, xobjects);
    for (int i = 0; i < n && budget > 0; ++i) {
      pdf_obj* x = pdf_dict_get_val(c, xobjects, i);
      if (pdf_is_indirect(c, x) && !seen.insert(pdf_to_num(c, x)).second) continue;
      if (pdf_name_eq(c, pdf_dict_get(c, x, PDF_NAME(Subtype)), PDF_NAME(Form)))
        resources(pdf_dict_get(c, x, PDF_NAME(Resources)), depth + 1);
    }
  }
};

}  // namespace

void use_declared_descents(fz_context* c, fz_page* page, PageText& text) {
  std::unordered_map<std::string, double> descents;
  pdf_page* pp = pdf_page_from_fz_page(c, page);
  if (!pp) return;
  Walk walk{c, descents, {}};
  char err[kErrLen];
  // A broken resource tree: keep the font files' metrics. The walk holds
  // no C++ object across a MuPDF call, so a jump out of it skips nothing.
  if (!try_mupdf(c, [&](fz_context* ctx) { walk.resources(pdf_page_resources(ctx, pp), 0); }, err)) return;
  for (std::size_t k = 0; k < text.fonts.size() && k < text.descenders.size(); ++k) {
    auto it = descents.find(text.fonts[k]);
    if (it != descents.end()) text.descenders[k] = it->second;
  }
}

}  // namespace platform::pdf
