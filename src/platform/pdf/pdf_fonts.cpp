// Font descents as the file declares them: the Descent of each font's
// descriptor, which is what text boxes are measured with; the metrics inside
// an embedded font file often differ (a typewriter face declaring 0.22 em
// carries 0.39 em in its own tables), which would shift its characters off
// their neighbours' line.
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/pdf/pdf_internal.hpp"
#include "platform/text/text.hpp"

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

namespace {

bool text_face_descent(double d) { return d <= -0.1 && d >= -0.45; }

// A glyph hung from its origin, as math fonts draw radical signs and large
// delimiters: its box reaches one size down from the origin.
constexpr double kHanging = -1.0;

// How far the layout boxes of `c`, set at `descent`, and of `other` share
// their height (negative when they are apart), in points.
double shared_height(const PageText& text, const Char& c, double descent, const Char& other) {
  const double bottom = c.origin.y - descent * c.size, top = bottom - c.size;
  const Rect o = text.layout_box(other);
  return std::min(bottom, o.y1) - std::max(top, o.y0);
}

}  // namespace

void PageText::settle_descents() {
  std::vector<std::size_t> count(descenders.size(), 0);
  auto known = [&](const Char& c) { return c.font >= 0 && static_cast<std::size_t>(c.font) < descenders.size(); };
  for (const TextBlock& block : blocks)
    for (const Line& line : block.lines)
      for (const Char& c : line.chars)
        if (known(c) && !text::isspace(c.c)) ++count[c.font];
  std::optional<double> page_descent;
  std::size_t most = 0;
  for (std::size_t k = 0; k < descenders.size(); ++k)
    if (text_face_descent(descenders[k]) && count[k] > most) {
      most = count[k];
      page_descent = descenders[k];
    }
  // Some producers write a body face's bounding-box depth as its Descent
  // (over half a size): a font setting over half the page's characters is
  // its body face whatever it declares, and places what stands beside it (a
  // typewriter word whose font declares 0).
  std::size_t all = 0;
  for (std::size_t k : count) all += k;
  const auto body_at = std::max_element(count.begin(), count.end());
  const int body = body_at != count.end() && *body_at * 2 > all ? static_cast<int>(body_at - count.begin()) : -1;
  if (!page_descent && body >= 0) page_descent = descenders[static_cast<std::size_t>(body)];
  if (!page_descent) return;
  auto text_face = [&](const Char& c) {
    return known(c) && !text::isspace(c.c) && (c.font == body || text_face_descent(descenders[c.font]));
  };
  // Per line, the nearest text-face character on either side of each
  // character, found in two passes so a long line costs linear time.
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> before, after;
  for (TextBlock& block : blocks)
    for (Line& line : block.lines) {
      // Heights mean nothing along a rotated or vertical line.
      if (line.wmode != 0 || !(line.dir.x > 0.99)) continue;
      const std::size_t n = line.chars.size();
      before.assign(n, kNone);
      after.assign(n, kNone);
      for (std::size_t i = 0, last = kNone; i < n; ++i) {
        before[i] = last;
        if (text_face(line.chars[i])) last = i;
      }
      for (std::size_t i = n, next = kNone; i-- > 0;) {
        after[i] = next;
        if (text_face(line.chars[i])) next = i;
      }
      for (std::size_t i = 0; i < n; ++i) {
        Char& c = line.chars[i];
        if (!known(c) || text::isspace(c.c)) continue;
        // How well a placement puts `c` on its neighbours' line: the most
        // height shared with one, and whether that is over half the smaller
        // size (as lines are joined).
        auto placed = [&](double descent) {
          std::pair<double, bool> out{-std::numeric_limits<double>::infinity(), false};
          for (std::size_t k : {before[i], after[i]}) {
            if (k == kNone) continue;
            const Char& o = line.chars[k];
            const double shared = shared_height(*this, c, descent, o);
            out.first = std::max(out.first, shared);
            out.second = out.second || shared > 0.5 * std::min(c.size, o.size);
          }
          return out;
        };
        const double own_descent = descenders[c.font];
        const auto [own, own_fits] = placed(own_descent);
        if (own_fits) continue;
        double best = own;
        if (!text_face_descent(own_descent)) {
          if (const double settled = placed(*page_descent).first; settled > best) {
            c.descent = static_cast<float>(*page_descent);
            best = settled;
          }
        }
        if (const auto [hung, fits] = placed(kHanging); fits && hung > best) c.descent = static_cast<float>(kHanging);
      }
    }
}

}  // namespace platform::pdf
