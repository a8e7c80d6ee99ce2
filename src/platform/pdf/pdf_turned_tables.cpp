// Tables set sideways: searched in their text's reading space, brought back
// to page space. Plain geometry: no MuPDF here.
#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/pdf/pdf.hpp"

namespace platform::pdf {

LineArt turn_line_art(const LineArt& art, const Turn& turn) {
  LineArt out;
  out.truncated = art.truncated;
  out.segments.reserve(art.segments.size());
  for (const Segment& s : art.segments) {
    Segment t = s;
    t.a = turn.apply(s.a);
    t.b = turn.apply(s.b);
    // A quarter turn swaps the axes, so direction and end order are worked out anew: a line turned
    // into (0,10)-(0,0) becomes vertical and is swapped to start at the smaller y.
    t.horizontal = std::abs(t.b.x - t.a.x) >= std::abs(t.b.y - t.a.y);
    if (t.horizontal ? t.b.x < t.a.x : t.b.y < t.a.y) std::swap(t.a, t.b);
    out.segments.push_back(t);
  }
  return out;
}

TurnedTables find_turned_tables(const std::vector<TurnedText>& parts, const LineArt& art, const Rect& page,
                                const std::vector<Rect>& upright, const TableFinder& find) {
  TurnedTables out;
  for (const TurnedText& part : parts) {
    const Turn& turn = part.turn;
    // A slanted turn has both cos and sin non-zero and is skipped, since its boxes would not stay
    // axis-aligned.
    if (turn.upright() || (turn.cos != 0 && turn.sin != 0)) continue;
    TableSearch found = find(part.text, turn_line_art(art, turn), turn.apply(page));
    out.gave_up = out.gave_up || found.gave_up;
    for (FoundTable& t : found.tables) {
      t.bbox = turn.undo(t.bbox);
      for (Rect& c : t.cells) c = turn.undo(c);
      if (t.title_bar) t.title_bar = turn.undo(*t.title_bar);
      // The box must be back in page space before this test, because it is compared with
      // page-space boxes. The comparisons are strict, so a table that merely shares an edge with
      // an upright one is kept.
      const bool overlaps = std::any_of(upright.begin(), upright.end(), [&](const Rect& u) {
        return std::min(u.x1, t.bbox.x1) > std::max(u.x0, t.bbox.x0) &&
               std::min(u.y1, t.bbox.y1) > std::max(u.y0, t.bbox.y0);
      });
      if (!overlaps) out.tables.push_back({turn, std::move(t)});
    }
  }
  return out;
}

}  // namespace platform::pdf
