#include "community/document_loaders/pipeline_loader/model/sub_modules/ocr/tesseract_ocr.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/image/image.hpp"
#include "platform/ocr/ocr.hpp"
#include "platform/pool/pool.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::pipeline_loader::model::sub_modules::ocr::tesseract_ocr {

using model_init::DetectionResult;
using model_init::OcrLine;
using model_init::Quad;

namespace {

platform::ocr::Raster raster_of(const ImageArray& rgb) {
  return {rgb.data.data(), rgb.width, rgb.height, rgb.channels, kDpi};
}

// Images arrive B,G,R; the engine reads R,G,B.
ImageArray to_rgb(const ImageArray& bgr) { return platform::image::swap_red_blue(bgr); }

// A line image cut tight to its glyphs is read badly: the engine's line
// finding and binarisation need paper around the ink (on book pages a tight
// crop read 0.63 of the characters right, the same crop framed in white 0.95,
// as the whole page does). Half the line's height, at least 20 pixels, on
// every side.
struct FramedLine {
  ImageArray image;
  int margin;  // pixels of white on every side
};

FramedLine framed_line(const ImageArray& line) {
  const int margin = std::max(20, line.height / 2);
  return {platform::image::on_paper(line, margin), margin};
}

// The region `box` of `rgb`, framed.
FramedLine framed_box(const ImageArray& rgb, const platform::ocr::Box& box) {
  return framed_line(platform::image::crop(rgb, box.x0, box.y0, box.x1, box.y1));
}

// With several language packs, a line read in its block is tried first in
// the language that read the line before it, so a Han line under Latin ones
// (a code example and the sentence after it) can come out as Latin letters
// at a middling confidence; within a line the same holds word by word, so in
// a row of short Han words set far apart (a table's head row) a word can come
// out as Latin letters after one read as Latin or digits. A line, or else a
// word of it, read all in ASCII below kRereadBelow (0..100) is read again on
// its own, framed, where every language starts afresh; that reading stays
// only when it is itself above kRereadBelow and beats the first (a line of
// dot leaders reads poorly either way, and alone it loses more of its words
// than it gains).
constexpr double kRereadBelow = 80;

bool all_ascii(const std::string& s) {
  return std::none_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The reading of `framed`, the region `box` framed as above, its words moved
// back into the region's pixels (later steps weigh them against rules found
// there).
platform::ocr::LineText read_framed(platform::ocr::Engine& e, const FramedLine& framed,
                                    const platform::ocr::Box& box) {
  platform::ocr::LineText read = e.read_line(raster_of(framed.image));
  const int dx = box.x0 - framed.margin, dy = box.y0 - framed.margin;
  for (platform::ocr::WordText& w : read.words) w.box = {w.box.x0 + dx, w.box.y0 + dy, w.box.x1 + dx, w.box.y1 + dy};
  return read;
}

// The framed reading of `box` when it is the better one.
std::optional<platform::ocr::LineText> better_alone(platform::ocr::Engine& e, const ImageArray& rgb,
                                                    const platform::ocr::Box& box, double confidence) {
  platform::ocr::LineText alone = read_framed(e, framed_box(rgb, box), box);
  if (alone.text.empty() || alone.confidence < kRereadBelow || alone.confidence <= confidence) return std::nullopt;
  return alone;
}

// Characters of the scripts the packs other than the Latin one read: Hangul
// from U+1100, kana, Han and their punctuation from U+2E80. Latin, Greek,
// Cyrillic, and the symbols and punctuation a Latin reading gives (©, °,
// “, …) stand elsewhere.
bool own_script(char32_t c) { return (c >= 0x1100 && c < 0x2000) || c >= 0x2E80; }

bool holds_own_script(const std::string& s) {
  for (char32_t c : platform::text::code_points(s))
    if (own_script(c)) return true;
  return false;
}

// A line neither pack knows the first signs of (circled digits, which only
// the Japanese pack holds) is read as Latin in both readings above: the
// Latin pack claims the strange signs, and after them the rest of the line
// ("②、③……编号。" as "OQ. Ovi."). Read by the first pack alone, the line's
// own script is read and only those signs are missed. That reading stays
// when most of its characters are of that script (a Latin line read by that
// pack stays Latin) and it beats the mixed one by kOwnScriptLead (0..100):
// a Latin line of low confidence (a code listing's) is never traded for a
// like one in other letters.
constexpr double kOwnScriptLead = 15;

std::optional<platform::ocr::LineText> own_script_alone(const std::string& languages, const ImageArray& rgb,
                                                        const platform::ocr::Box& box, double confidence) {
  const FramedLine framed = framed_box(rgb, box);
  const std::string first = languages.substr(0, languages.find('+'));
  auto e = platform::ocr::lease_engine(platform::ocr::Options{first, 1, 3},
                                       platform::ocr::reading_size(raster_of(framed.image)));
  platform::ocr::LineText alone = read_framed(*e, framed, box);
  std::size_t own = 0, all = 0;
  for (char32_t c : platform::text::code_points(alone.text)) {
    if (c == U' ') continue;
    ++all;
    own += own_script(c) ? 1 : 0;
  }
  if (2 * own <= all || alone.confidence < confidence + kOwnScriptLead) return std::nullopt;
  return alone;
}

void reread_alone(platform::ocr::Engine& e, const std::string& languages, const ImageArray& rgb,
                  const platform::ocr::Box& box, platform::ocr::LineText& line) {
  if (languages.find('+') == std::string::npos) return;
  if (line.confidence < kRereadBelow && !holds_own_script(line.text)) {
    std::optional<platform::ocr::LineText> alone;
    if (all_ascii(line.text)) alone = better_alone(e, rgb, box, line.confidence);
    if (!alone) alone = own_script_alone(languages, rgb, box, line.confidence);
    if (alone) {
      line.text = std::move(alone->text);
      line.confidence = alone->confidence;
      line.words = std::move(alone->words);
      return;
    }
  }
  if (all_ascii(line.text)) return;
  // The line's text holds its words in order: each is replaced where it
  // stands, after the words before it.
  std::size_t from = 0;
  for (platform::ocr::WordText& word : line.words) {
    const std::size_t at = line.text.find(word.text, from);
    if (at == std::string::npos) break;
    from = at + word.text.size();
    if (word.confidence >= kRereadBelow || !all_ascii(word.text)) continue;
    const platform::ocr::Box b{std::max(0, word.box.x0), std::max(0, word.box.y0), std::min(rgb.width, word.box.x1),
                               std::min(rgb.height, word.box.y1)};
    if (b.x1 <= b.x0 || b.y1 <= b.y0) continue;
    // The same marks read again give about as many characters (a Han
    // character is about two Latin letters wide); a reading several times
    // longer means the word's box held marks the line's reading passed over
    // (a margin note drawn into the line), which would stand out of place.
    auto alone = better_alone(e, rgb, b, word.confidence);
    if (alone && platform::text::len(alone->text) <= 2 * platform::text::len(word.text) + 1) {
      line.text.replace(at, word.text.size(), alone->text);
      from = at + alone->text.size();
      word.text = std::move(alone->text);
    }
  }
}

// A region that is mostly paper is text set in lines: it is read as one block,
// so marks that belong to a line (dot leaders, page numbers far to the right)
// stay on it. Anything darker (a photograph) is searched for text areas
// first.
constexpr double kTextPaper = 0.6;

// A shaded panel (a listing on light grey) is text on a ground of its own:
// the commonest band of kGroundBand grey levels from kLightGround up to
// paper. When paper and that band together make kTextPaper of the region
// (paper alone does not), the band is whitened before the panel is read as
// one block: read as it is, the engine's single threshold for the whole
// region falls between the ground and the paper round it, and the ground's
// text is lost in black.
constexpr int kLightGround = 150, kGroundBand = 24;

// The grey level at which a shaded region's ground begins (0 for a region
// of paper, 256 for one that is neither: a picture).
int shaded_ground(const ImageArray& rgb) {
  std::array<std::size_t, 256> levels{};
  std::size_t seen = 0;
  auto level = [&](int x, int y) {
    const std::uint8_t* p = rgb.row(y) + static_cast<std::size_t>(x) * static_cast<std::size_t>(rgb.channels);
    return rgb.channels < 3 ? p[0] : std::min({p[0], p[1], p[2]});
  };
  for (int y = 0; y < rgb.height; y += 4)
    for (int x = 0; x < rgb.width; x += 4, ++seen) ++levels[level(x, y)];
  std::size_t paper = 0, band = 0, best = 0;
  int best_low = 256;
  for (int v = model_init::kPaperLevel; v < 256; ++v) paper += levels[static_cast<std::size_t>(v)];
  if (static_cast<double>(paper) >= kTextPaper * static_cast<double>(seen)) return 0;
  for (int v = kLightGround; v < model_init::kPaperLevel; ++v) {
    band += levels[static_cast<std::size_t>(v)];
    if (v - kGroundBand >= kLightGround) band -= levels[static_cast<std::size_t>(v - kGroundBand)];
    if (band > best) best = band, best_low = std::max(kLightGround, v - kGroundBand + 1);
  }
  return static_cast<double>(paper + best) >= kTextPaper * static_cast<double>(seen) ? best_low : 256;
}

void whiten_from(ImageArray& rgb, int level) {
  const std::size_t ch = static_cast<std::size_t>(rgb.channels);
  for (int y = 0; y < rgb.height; ++y) {
    std::uint8_t* p = rgb.row(y);
    for (int x = 0; x < rgb.width; ++x, p += ch)
      if (std::min({p[0], p[ch < 3 ? 0 : 1], p[ch < 3 ? 0 : 2]}) >= level) std::fill_n(p, ch, std::uint8_t{255});
  }
}

// A rule drawn down a block of text (a framed listing's side, its line
// numbers outside it) is no text, yet the engine reads it as "|", "]", "I"
// or "l", alone or glued to the line number or code beside it ("2|$xelatex").
// Rules are vertical strokes at least kRuleLength pixels long (10 mm at 200
// dpi: three body lines; no glyph's stem is that tall) and at most
// kRuleWidth wide, crossing the whole line. In a word a rule runs through
// or passes within the line's height of (the engine boxes "2|" as the digit
// alone), the character standing where the rule does (by its share of the
// word's width, give or take one; the first or last past its ends) is
// dropped when it is one of those shapes; a word left empty goes with its
// space. A rule stands for one mark in a line: the first word to lose it
// keeps the rule from the next ("2| [paths]" keeps its bracket).
constexpr int kRuleLength = 80, kRuleWidth = 8;

bool rule_shaped(char c) { return c == '|' || c == ']' || c == '[' || c == 'I' || c == 'l'; }

// Byte offsets of the code points of `s`.
std::vector<std::size_t> char_starts(const std::string& s) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
  return starts;
}

// A rule drawn across the region (a frame's top or bottom edge, a table's
// rule) is read as a line of its own holding dashes or smudges ("一", "—",
// "ee", "~"), its corners as "L", "J" or a bracket. A line whose every mark
// is of those shapes and along which such a rule runs (at least kRuleLength
// long, at most kRuleWidth thick, within the line's height and over most of
// its width) is no text line. So is a line along such a rule whose box is
// no taller than the rule plus kRuleWidth, whatever it reads: the layout
// gives a frame's bottom edge a region of its own, read as junk ("区.,.,, |",
// "CH汲.|") that would join the listing's last line, and no glyph is that
// flat. A "一" in prose (the numeral one) or a row of dashes typed in a
// listing stands on no rule: no glyph inks a run that long, and typed dashes
// stand apart.
bool dash_shaped(char32_t c) {
  static constexpr std::u32string_view kShapes = U"-_~=.,:;'`^eLJIl|[]一—–―‐‑─━ー～－＿…·。、，「」└┘┌┐";
  return c == U'"' || kShapes.find(c) != std::u32string_view::npos;
}

bool only_dashes(const std::string& text) {
  bool any = false;
  for (char32_t c : platform::text::code_points(text)) {
    if (c == U' ') continue;
    if (!dash_shaped(c)) return false;
    any = true;
  }
  return any;
}

bool flat(const platform::ocr::Box& line, int thickness) { return line.y1 - line.y0 <= thickness + kRuleWidth; }

bool rule_line(const platform::ocr::LineText& line, const std::vector<platform::image::Stroke>& rules) {
  const platform::ocr::Box& b = line.box;
  return std::any_of(rules.begin(), rules.end(), [&](const platform::image::Stroke& h) {
    const int overlap = std::min(h.x1 + 1, b.x1) - std::max(h.x0, b.x0);
    return h.y1 >= b.y0 && h.y0 < b.y1 && 2 * overlap > b.x1 - b.x0 &&
           (only_dashes(line.text) || flat(b, h.y1 - h.y0 + 1));
  });
}

// A frame's top edge may carry a label set into a gap of the rule ("例 8"
// with the rule on either side), read as one line of marks and words
// ("一一仍8 一一") that would join the sentence above. A line holding two
// long dashes in a row, or reading far fewer characters than its box holds
// (below), through whose middle half rules run over more than half its
// width is such an edge: its widest stretch the rules leave bare, when
// wider than half the line's height, is read again on its own in the
// document's languages and is the line; a line with no such stretch, or
// whose stretch reads as nothing or only dashes, goes whole.
bool long_dashes(const std::string& text) {
  static constexpr std::u32string_view kLong = U"-_~一—–―─━ー～－＿";
  int run = 0;
  for (char32_t c : platform::text::code_points(text))
    if ((run = kLong.find(c) != std::u32string_view::npos ? run + 1 : 0) >= 2) return true;
  return false;
}

// A line whose marks read as far fewer characters than its box holds (a
// Han character is about as wide as the line is tall): the rest may be a
// rule the reading made nothing of ("$7" for a labelled edge).
bool sparse(const platform::ocr::LineText& line) {
  const int h = line.box.y1 - line.box.y0;
  std::size_t n = 0;
  for (char32_t c : platform::text::code_points(line.text)) n += c != U' ' ? 1 : 0;
  return static_cast<long>(n) * h * 3 < line.box.x1 - line.box.x0;
}

// The bare stretch of `line` between the rules running through its middle,
// its box; nothing when they cover less than half of it. An empty box when
// no stretch is wide enough to hold a word.
std::optional<platform::ocr::Box> label_gap(const platform::ocr::Box& line,
                                            const std::vector<platform::image::Stroke>& rules) {
  const int h = line.y1 - line.y0, mid0 = line.y0 + h / 4, mid1 = line.y1 - h / 4;
  std::vector<std::pair<int, int>> runs;
  for (const platform::image::Stroke& r : rules)
    if (r.y1 >= mid0 && r.y0 < mid1 && r.x1 > line.x0 && r.x0 < line.x1)
      runs.emplace_back(std::max(r.x0, line.x0), std::min(r.x1 + 1, line.x1));
  std::sort(runs.begin(), runs.end());
  int covered = 0, at = line.x0, gap0 = 0, gap1 = 0;
  for (const auto& [a, b] : runs) {
    if (a > at && a - at > gap1 - gap0) gap0 = at, gap1 = a;
    covered += std::max(0, b - std::max(a, at));
    at = std::max(at, b);
  }
  if (line.x1 - at > gap1 - gap0) gap0 = at, gap1 = line.x1;
  if (2 * covered <= line.x1 - line.x0) return std::nullopt;
  if (2 * (gap1 - gap0) <= h) return platform::ocr::Box{};
  return platform::ocr::Box{gap0, line.y0, gap1, line.y1};
}

// Drops what rules left in the reading (above); true when a whole line went.
bool drop_rules_read_as_text(platform::ocr::Engine& e, const ImageArray& rgb,
                             std::vector<platform::ocr::LineText>& lines) {
  const bool glued = std::any_of(lines.begin(), lines.end(), [](const platform::ocr::LineText& l) {
    return std::any_of(l.text.begin(), l.text.end(), rule_shaped);
  });
  const bool dashes = std::any_of(lines.begin(), lines.end(), [](const platform::ocr::LineText& l) {
    return only_dashes(l.text) || flat(l.box, kRuleWidth) || long_dashes(l.text) || sparse(l);
  });
  if (!glued && !dashes) return false;
  const platform::image::Rulings found = platform::image::find_rulings(rgb, kRuleLength);
  std::vector<platform::image::Stroke> across;
  for (const platform::image::Stroke& h : found.horizontal)
    if (h.y1 - h.y0 <= kRuleWidth) across.push_back(h);
  const std::size_t before = lines.size();
  std::erase_if(lines, [&](platform::ocr::LineText& l) {
    if (rule_line(l, across)) return true;
    if (!long_dashes(l.text) && !sparse(l)) return false;
    const std::optional<platform::ocr::Box> gap = label_gap(l.box, across);
    if (!gap) return false;
    if (gap->x1 <= gap->x0) return true;
    platform::ocr::LineText label = read_framed(e, framed_box(rgb, *gap), *gap);
    if (label.text.empty() || only_dashes(label.text)) return true;
    label.box = *gap;
    l = std::move(label);
    return false;
  });
  const bool dropped = lines.size() < before;
  std::vector<platform::image::Stroke> rules;
  if (rgb.height >= kRuleLength)
    for (const platform::image::Stroke& v : found.vertical)
      if (v.x1 - v.x0 <= kRuleWidth) rules.push_back(v);
  if (rules.empty()) return dropped;
  for (platform::ocr::LineText& line : lines) {
    std::size_t from = 0;
    std::vector<bool> used(rules.size(), false);
    for (const platform::ocr::WordText& word : line.words) {
      const std::size_t at = line.text.find(word.text, from);
      if (at == std::string::npos) break;
      from = at + word.text.size();
      const int width = word.box.x1 - word.box.x0;
      if (width <= 0) continue;
      const int reach = word.box.y1 - word.box.y0;
      const auto rule = std::find_if(rules.begin(), rules.end(), [&](const platform::image::Stroke& v) {
        const int x = (v.x0 + v.x1) / 2;
        return !used[static_cast<std::size_t>(&v - rules.data())] && x >= word.box.x0 - reach &&
               x < word.box.x1 + reach && v.y0 <= word.box.y0 && v.y1 >= word.box.y1 - 1;
      });
      if (rule == rules.end()) continue;
      const std::vector<std::size_t> chars = char_starts(word.text);
      const double share =
          std::clamp(static_cast<double>((rule->x0 + rule->x1) / 2 - word.box.x0) / width, 0.0, 0.999);
      const auto k = static_cast<std::ptrdiff_t>(share * static_cast<double>(chars.size()));
      std::optional<std::size_t> gone;
      for (std::ptrdiff_t d : {0, -1, 1}) {
        const std::ptrdiff_t i = k + d;
        if (i >= 0 && i < static_cast<std::ptrdiff_t>(chars.size()) && rule_shaped(word.text[chars[static_cast<std::size_t>(i)]])) {
          gone = chars[static_cast<std::size_t>(i)];
          break;
        }
      }
      if (!gone) continue;
      used[static_cast<std::size_t>(rule - rules.begin())] = true;
      if (word.text.size() == 1) {
        // The word was the rule alone: its space goes too.
        std::size_t a = at, n = 1;
        if (a + n < line.text.size() && line.text[a + n] == ' ') ++n;
        else if (a > 0 && line.text[a - 1] == ' ') --a, ++n;
        line.text.erase(a, n);
        from = a;
      } else {
        line.text.erase(at + *gone, 1);
        from -= 1;
      }
    }
  }
  return dropped;
}

// An engine of the shared pool for one reading of `picture`.
platform::ocr::EngineLease engine(const std::string& languages, const ImageArray& picture) {
  return platform::ocr::lease_engine(platform::ocr::Options{languages, 1, 3},
                                     platform::ocr::reading_size(raster_of(picture)));
}

// Threads for a batch: `workers` (0: the shared team and the caller).
platform::pool::WorkerCount worker_count(int workers) {
  return workers > 0 ? workers : static_cast<platform::pool::WorkerCount>(platform::pool::Workers::shared().size()) + 1;
}

// Two independent 64-bit mixes over the pixel bytes of `box` and its shape: a
// line is found again only if every byte is the same.
LineKey key_of(const ImageArray& image, const platform::ocr::Box& box) {
  constexpr std::uint64_t kA = 0x9E3779B97F4A7C15ull, kB = 0xC2B2AE3D27D4EB4Full;
  std::uint64_t a = 0x243F6A8885A308D3ull, b = 0x13198A2E03707344ull;
  auto mix = [&](std::uint64_t w) {
    a = (a ^ w) * kA;
    a ^= a >> 32;
    b = (b + w) * kB;
    b = (b << 31) | (b >> 33);
  };
  const std::size_t ch = static_cast<std::size_t>(image.channels);
  const std::size_t n = static_cast<std::size_t>(box.x1 - box.x0) * ch;
  for (int y = box.y0; y < box.y1; ++y) {
    const std::uint8_t* p = image.row(y) + static_cast<std::size_t>(box.x0) * ch;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      mix(w);
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, p + i, n - i);
    mix(tail ^ (static_cast<std::uint64_t>(n - i) << 56));
  }
  return {box.x1 - box.x0, box.y1 - box.y0, image.channels, a, b};
}

}  // namespace

std::size_t LineKeyHash::operator()(const LineKey& k) const { return static_cast<std::size_t>(k.a ^ k.b); }

void LineMemo::put(const LineKey& key, std::string text, double confidence) {
  std::lock_guard lock(mutex_);
  if (lines_.size() >= kMaxLines) lines_.clear();
  lines_.emplace(key, Read{std::move(text), confidence});
}

std::optional<LineMemo::Read> LineMemo::take(const LineKey& key) {
  std::lock_guard lock(mutex_);
  auto it = lines_.find(key);
  if (it == lines_.end()) return std::nullopt;
  Read read = std::move(it->second);
  lines_.erase(it);
  return read;
}

std::size_t LineMemo::size() const {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

LineKey line_key(const ImageArray& image) { return key_of(image, {0, 0, image.width, image.height}); }

Quad quad_of(int x0, int y0, int x1, int y1) {
  return {model_init::Point{double(x0), double(y0)}, model_init::Point{double(x1), double(y0)},
          model_init::Point{double(x1), double(y1)}, model_init::Point{double(x0), double(y1)}};
}

std::string tesseract_languages(const std::string& code) {
  static const std::map<std::string, std::string> kPacks = {
      {"ch", "chi_sim+eng"}, {"chinese_cht", "chi_tra+eng"}, {"en", "eng"},
      {"korean", "kor+eng"}, {"japan", "jpn+eng"},
  };
  auto it = kPacks.find(code);
  if (it == kPacks.end())
    throw model_init::ModelError("OCR language '" + code +
                                 "' is not supported (supported: ch, chinese_cht, en, korean, japan)");
  return it->second;
}

class TesseractOcrModel::Detector : public model_init::TextDetector {
 public:
  Detector(std::string languages, int workers, LineMemo& memo)
      : languages_(std::move(languages)), workers_(workers), memo_(memo) {}

  // Lines are found by reading the region: the text each line has in its
  // block is kept for recognition, which then finds it by the line's pixels.
  std::vector<DetectionResult> batch_predict(const std::vector<ImageArray>& images, int) override {
    return platform::pool::Workers::shared().map(
        [&](const ImageArray& canvas) {
          const auto start = std::chrono::steady_clock::now();
          ImageArray rgb = to_rgb(canvas);
          auto e = engine(languages_, rgb);
          const int ground = shaded_ground(rgb);
          if (ground > 0 && ground < 256) whiten_from(rgb, ground);
          auto read = ground < 256 ? e->read_block_lines(raster_of(rgb)) : e->read_lines(raster_of(rgb));
          for (auto& line : read) {
            const platform::ocr::Box b{std::max(0, line.box.x0), std::max(0, line.box.y0),
                                       std::min(canvas.width, line.box.x1), std::min(canvas.height, line.box.y1)};
            if (b.x1 > b.x0 && b.y1 > b.y0) reread_alone(*e, languages_, rgb, b, line);
          }
          const bool rules_only = drop_rules_read_as_text(*e, rgb, read) && read.empty();
          DetectionResult result;
          std::vector<Quad> boxes;
          for (auto& line : read) {
            const platform::ocr::Box b{std::max(0, line.box.x0), std::max(0, line.box.y0),
                                       std::min(canvas.width, line.box.x1), std::min(canvas.height, line.box.y1)};
            if (b.x1 <= b.x0 || b.y1 <= b.y0) continue;
            memo_.put(key_of(canvas, b), line.text, line.confidence);
            boxes.push_back(quad_of(b.x0, b.y0, b.x1, b.y1));
          }
          // Marks the reading made nothing of (a lone number on a small
          // canvas, say) are still lines: recognition reads each on its own;
          // a reading that found only rules found what was there.
          if (boxes.empty() && !rules_only)
            for (const auto& block : e->analyse_layout(raster_of(rgb)))
              for (const auto& line : block.lines) boxes.push_back(quad_of(line.x0, line.y0, line.x1, line.y1));
          if (!boxes.empty()) result.dt_boxes = std::move(boxes);
          result.elapse = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
          return result;
        },
        images, worker_count(workers_));
  }

 private:
  std::string languages_;
  int workers_;
  LineMemo& memo_;
};

TesseractOcrModel::TesseractOcrModel(const std::string& lang, int workers)
    : languages_(tesseract_languages(lang)),
      workers_(workers),
      detector_(std::make_unique<Detector>(languages_, workers, memo_)) {}

TesseractOcrModel::~TesseractOcrModel() = default;

model_init::TextDetector& TesseractOcrModel::text_detector() { return *detector_; }

std::vector<std::vector<OcrLine>> TesseractOcrModel::ocr(const std::vector<ImageArray>& img, bool det,
                                                         bool rec) {
  return platform::pool::Workers::shared().map(
      [&](const ImageArray& image) {
        std::vector<OcrLine> lines;
        if (!det && !rec) return lines;
        ImageArray rgb = to_rgb(image);
        if (!det) {
          if (rgb.empty()) {
            lines.push_back({quad_of(0, 0, image.width, image.height), "", 0});
            return lines;
          }
          if (auto known = memo_.take(line_key(image))) {
            lines.push_back({quad_of(0, 0, image.width, image.height), std::move(known->text),
                             known->confidence / 100.0});
            return lines;
          }
          const ImageArray framed = framed_line(rgb).image;
          auto line = engine(languages_, framed)->read_line(raster_of(framed));
          lines.push_back({quad_of(0, 0, image.width, image.height), line.text, line.confidence / 100.0});
        } else if (!rec) {
          for (const auto& block : engine(languages_, rgb)->analyse_layout(raster_of(rgb)))
            for (const auto& b : block.lines) lines.push_back({quad_of(b.x0, b.y0, b.x1, b.y1), "", 0});
        } else {
          for (const auto& line : engine(languages_, rgb)->read_lines(raster_of(rgb)))
            lines.push_back({quad_of(line.box.x0, line.box.y0, line.box.x1, line.box.y1), line.text,
                             line.confidence / 100.0});
        }
        return lines;
      },
      img, worker_count(workers_));
}

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::ocr::tesseract_ocr
