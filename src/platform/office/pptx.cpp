/*
 * Opens a presentation package and turns the XML of its slides into Shape objects that hold copied
 * values. Presentation::open follows the package relationships to the main part, walks the slide
 * list in order and hands each slide part to one shared PartReader, which recurses through groups
 * and fills in missing placeholder positions from layout and master. A slide part that is missing
 * or unreadable becomes a broken Slide, and a bad picture or chart keeps its error text, which is
 * thrown when that item is asked for. reading_order works separately on finished shapes and sorts
 * them by position.
 */
#include "platform/office/pptx.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <utility>

#include "platform/log/log.hpp"

namespace platform::office::pptx {

namespace {

// Matched as a suffix of the relationship type, so the same constant fits the transitional and the
// strict form of the type.
constexpr std::string_view kRelOfficeDocument = "/officeDocument";
// These are compared with the result of transitional_uri in read_frame, so they must keep the
// spelling which that function returns.
constexpr std::string_view kUriTable = "http://schemas.openxmlformats.org/drawingml/2006/table";
constexpr std::string_view kUriChart = "http://schemas.openxmlformats.org/drawingml/2006/chart";
constexpr std::string_view kUriDiagram = "http://schemas.openxmlformats.org/drawingml/2006/diagram";
constexpr std::string_view kUriOle = "http://schemas.openxmlformats.org/presentationml/2006/ole";

// The whole text must be one decimal number that fits 64 bits: "914400" gives 914400, while
// "12pt", "+5", an empty text and an overflowing number all give nullopt.
std::optional<std::int64_t> to_int(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::int64_t v = 0;
  const char* b = text->data();
  const char* e = b + text->size();
  auto [p, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || p != e) return std::nullopt;
  return v;
}

// Each value can be missing on its own, but inheritance looks at complete() and treats the four as
// a unit.
struct Geometry {
  std::optional<std::int64_t> x, y, cx, cy;
  bool complete() const { return x && y && cx && cy; }
};

Geometry read_xfrm(const XmlNode& xfrm) {
  Geometry g;
  if (!xfrm) return g;
  if (XmlNode off = xfrm.first_child(ns::a, "off")) {
    g.x = to_int(off.attr("x"));
    g.y = to_int(off.attr("y"));
  }
  if (XmlNode ext = xfrm.first_child(ns::a, "ext")) {
    g.cx = to_int(ext.attr("cx"));
    g.cy = to_int(ext.attr("cy"));
  }
  return g;
}

// Paragraphs joined by "\n"; runs, fields and line breaks in stored order.
std::string text_frame_text(const XmlNode& body) {
  std::string out;
  // A flag rather than a test for empty output, so that an empty first paragraph still counts:
  // paragraphs "" and "A" give "\nA".
  bool first = true;
  for (const XmlNode& p : body.children(ns::a, "p")) {
    if (!first) out += '\n';
    first = false;
    for (const XmlNode& piece : p.children()) {
      if (piece.is(ns::a, "r") || piece.is(ns::a, "fld")) {
        if (XmlNode t = piece.first_child(ns::a, "t")) out += t.content();
      } else if (piece.is(ns::a, "br")) {
        out += '\n';
      }
    }
  }
  return out;
}

// The non-visual properties element (p:nvSpPr, p:nvPicPr, ...) of a shape.
XmlNode non_visual(const XmlNode& shape) {
  for (const XmlNode& child : shape.children())
    if (child.ns_uri() == ns::p && child.name().rfind("nv", 0) == 0) return child;
  return {};
}

struct PlaceholderKey {
  std::string type;  // as written, "obj" when absent
  std::string idx;   // as written, "0" when absent
};

std::optional<PlaceholderKey> placeholder_of(const XmlNode& shape) {
  XmlNode nv = non_visual(shape);
  if (!nv) return std::nullopt;
  // The chained lookups here and below rely on first_child of an empty node giving an empty node
  // again.
  XmlNode ph = nv.first_child(ns::p, "nvPr").first_child(ns::p, "ph");
  if (!ph) return std::nullopt;
  return PlaceholderKey{ph.attr("type").value_or("obj"), ph.attr("idx").value_or("0")};
}

// Masters hold one placeholder per broad kind; layouts and slides name finer ones.
std::string master_kind(const std::string& type) {
  // Anything not named here falls to "body", so "subTitle", "pic" and the default "obj" all match
  // the master's body placeholder.
  if (type == "title" || type == "ctrTitle") return "title";
  if (type == "dt" || type == "ftr" || type == "sldNum" || type == "hdr") return type;
  return "body";
}

// The geometry can still be incomplete when neither the part nor its parent stores a full one.
struct Placeholder {
  PlaceholderKey key;
  Geometry geometry;
};

class XmlShape;
using XmlShapePtr = std::shared_ptr<XmlShape>;

// A record that PartReader fills while the slide XML is open; it keeps no XmlNode, so it can
// outlive the document. Picture bytes are the exception to the copying: they are read on request
// through the shared package.
class XmlShape : public Shape {
 public:
  // Stays empty when no rule in PartReader matches, for example for a graphic frame with an
  // unknown uri.
  std::optional<ShapeType> type;
  Geometry geometry;
  // Set for "sp" shapes only, where a missing text body gives an empty string; nullopt means the
  // kind of shape carries no text of its own.
  std::optional<std::string> own_text;
  std::optional<std::string> descr;
  std::string label;  // "<file>: slide N, shape 'name'" for messages
  // Picture: the media part, or why it cannot be read.
  std::shared_ptr<const Package> package;
  std::string image_part;
  // When this is set, package is null and image_part is empty, so image_blob must test it before
  // reading.
  std::string image_error;
  bool is_picture = false;
  bool is_table = false;
  std::vector<std::vector<std::string>> rows;
  bool is_group = false;
  std::vector<ShapePtr> members;
  bool is_chart = false;
  // For a chart without an error, nullopt means there is no title element, and an empty string
  // means there is one without text.
  std::optional<std::string> title;
  std::string chart_error;

  std::optional<ShapeType> shape_type() const override { return type; }
  std::optional<std::int64_t> left() const override { return geometry.x; }
  std::optional<std::int64_t> top() const override { return geometry.y; }
  std::optional<std::int64_t> width() const override { return geometry.cx; }
  std::optional<std::int64_t> height() const override { return geometry.cy; }
  std::optional<std::string> text() const override { return own_text; }
  std::optional<std::string> alt_text() const override { return descr; }

  std::string image_blob() const override {
    if (!is_picture) throw DeckError(label + ": not a picture");
    if (!image_error.empty()) throw DeckError(label + ": " + image_error);
    try {
      return package->read(image_part);
    } catch (const OfficeError& e) {
      throw DeckError(label + ": picture data unreadable: " + e.what());
    }
  }
  std::vector<std::vector<std::string>> table_rows() const override {
    if (!is_table) throw DeckError(label + ": not a table");
    return rows;
  }
  std::vector<ShapePtr> shapes() const override {
    if (!is_group) throw DeckError(label + ": not a group");
    return members;
  }
  std::optional<std::string> chart_title() const override {
    if (!is_chart) throw DeckError(label + ": not a chart");
    if (!chart_error.empty()) throw DeckError(label + ": " + chart_error);
    return title;
  }
};

// Reads one slide part (or a layout or master, for their placeholders).
class PartReader {
 public:
  PartReader(std::shared_ptr<const Package> package, std::string file)
      : package_(std::move(package)), file_(std::move(file)) {}

  // Placeholders of a layout or master part, geometry already inherited.
  const std::vector<Placeholder>& placeholders(const std::string& part) {
    // A part that failed to load is cached too, with whatever was collected, so it is not parsed
    // again for the next slide.
    auto found = placeholder_cache_.find(part);
    if (found != placeholder_cache_.end()) return found->second;
    // The entry is created before the part is read. If relationships form a loop, the recursive
    // call finds this entry and returns instead of recursing forever. The reference stays valid
    // while the recursion adds the master, because std::map does not move its elements.
    std::vector<Placeholder>& out = placeholder_cache_[part];
    try {
      XmlDocument doc = package_->read_xml(part);
      const std::vector<Placeholder>* parent = nullptr;
      std::string parent_part = related_part(part, "/slideMaster");
      if (!parent_part.empty() && parent_part != part) parent = &placeholders(parent_part);
      XmlNode tree = doc.root().first_child(ns::p, "cSld").first_child(ns::p, "spTree");
      for (const XmlNode& shape : tree.children()) {
        auto key = placeholder_of(shape);
        if (!key) continue;
        Geometry own = read_xfrm(shape_xfrm(shape));
        // A complete geometry wins, and without a parent even a partial one is kept. Otherwise the
        // parent's geometry replaces all four values, matched by kind because layout and master
        // indexes are not compared.
        out.push_back({*key, own.complete() || !parent ? own : inherit(*key, *parent, true)});
      }
    } catch (const OfficeError&) {
      // A missing or broken layout only costs inherited positions.
    }
    return out;
  }

  // Sets the per-slide members before the first read_shape call, since the shape readers depend on
  // them. Errors from reading the slide part itself pass to the caller.
  std::vector<ShapePtr> read_slide(const std::string& part, int slide_number) {
    XmlDocument doc = package_->read_xml(part);
    XmlNode root = doc.root();
    if (!root.is(ns::p, "sld")) throw DeckError(where(slide_number) + ": part " + part + " is not a slide");
    slide_number_ = slide_number;
    // Relationship ids are unique only within one part, so "rId2" may name different targets on
    // two slides and this must be reloaded for each.
    rels_ = package_->relationships(part);
    layout_ = nullptr;
    std::string layout_part = related_part(part, "/slideLayout");
    // Points into placeholder_cache_ and stays valid when later slides add more layouts.
    if (!layout_part.empty()) layout_ = &placeholders(layout_part);
    depth_warned_ = false;
    std::vector<ShapePtr> shapes;
    XmlNode tree = root.first_child(ns::p, "cSld").first_child(ns::p, "spTree");
    for (const XmlNode& child : tree.children())
      if (auto shape = read_shape(child, 0)) shapes.push_back(std::move(shape));
    return shapes;
  }

  std::string where(int slide_number) const { return file_ + ": slide " + std::to_string(slide_number); }

 private:
  // Returns the first internal target whose type has this ending, or an empty string when there is
  // none.
  std::string related_part(const std::string& part, std::string_view type_tail) const {
    // Held in a local so that the list outlives the loop over its items.
    const Relationships rels = package_->relationships(part);
    for (const Relationship& rel : rels.items())
      if (rel.type.ends_with(type_tail) && !rel.external) return rel.target_part;
    return "";
  }

  static XmlNode shape_xfrm(const XmlNode& shape) {
    if (shape.is(ns::p, "graphicFrame")) return shape.first_child(ns::p, "xfrm");
    if (shape.is(ns::p, "grpSp")) return shape.first_child(ns::p, "grpSpPr").first_child(ns::a, "xfrm");
    return shape.first_child(ns::p, "spPr").first_child(ns::a, "xfrm");
  }

  // For a slide the layout is searched by idx first, and a match wins whatever its type. If the
  // layout has no such idx, say "7", the first placeholder of the same broad kind is used. With
  // by_kind set, only that second search runs. No match gives an empty geometry.
  static Geometry inherit(const PlaceholderKey& key, const std::vector<Placeholder>& from, bool by_kind) {
    if (!by_kind)
      for (const Placeholder& ph : from)
        if (ph.key.idx == key.idx) return ph.geometry;
    for (const Placeholder& ph : from)
      if (master_kind(ph.key.type) == master_kind(key.type)) return ph.geometry;
    return {};
  }

  // Called for every child of a shape tree or group, so it returns null for children that are not
  // shapes, such as the group's own property elements, and callers skip those. A top-level shape
  // has depth 0.
  ShapePtr read_shape(const XmlNode& node, int depth) {
    // Yields at most one shape, the first that can be read. Choice is tried only if Fallback gives
    // none, and depth stays the same because this wrapper is not a group.
    if (node.is(ns::mc, "AlternateContent")) {
      // Readers that do not know the preferred markup take the fallback.
      for (const char* branch : {"Fallback", "Choice"})
        for (const XmlNode& holder : node.children(ns::mc, branch))
          for (const XmlNode& child : holder.children())
            if (auto shape = read_shape(child, depth)) return shape;
      return nullptr;
    }
    if (node.ns_uri() != ns::p) return nullptr;
    const std::string kind = node.name();
    if (kind != "sp" && kind != "pic" && kind != "graphicFrame" && kind != "grpSp" && kind != "cxnSp" &&
        kind != "contentPart")
      return nullptr;

    auto shape = std::make_shared<XmlShape>();
    XmlNode nv = non_visual(node);
    XmlNode c_nv = nv.first_child(ns::p, "cNvPr");
    shape->descr = c_nv.attr("descr");
    // Uses slide_number_, which read_slide must have set for the current slide.
    shape->label = where(slide_number_) + ", shape '" + c_nv.attr("name").value_or("") + "'";
    shape->geometry = read_xfrm(shape_xfrm(node));
    auto ph = placeholder_of(node);
    // The inherited geometry replaces the shape's own as a whole, so a lone stored offset is not
    // combined with a size from the layout.
    if (ph && !shape->geometry.complete() && layout_) shape->geometry = inherit(*ph, *layout_, false);

    if (kind == "sp") {
      XmlNode sp_pr = node.first_child(ns::p, "spPr");
      // The order decides the type. A placeholder stays one whatever its outline, and the text box
      // test must precede prstGeom because a text box normally has a preset outline as well.
      if (ph) shape->type = ShapeType::PLACEHOLDER;
      else if (sp_pr.first_child(ns::a, "custGeom")) shape->type = ShapeType::FREEFORM;
      else if (nv.first_child(ns::p, "cNvSpPr").attr("txBox") == "1") shape->type = ShapeType::TEXT_BOX;
      else if (sp_pr.first_child(ns::a, "prstGeom")) shape->type = ShapeType::AUTO_SHAPE;
      XmlNode body = node.first_child(ns::p, "txBody");
      shape->own_text = body ? text_frame_text(body) : std::string();
    } else if (kind == "pic") {
      read_picture(node, nv, *shape);
    } else if (kind == "graphicFrame") {
      read_frame(node, *shape);
    } else if (kind == "grpSp") {
      shape->type = ShapeType::GROUP;
      shape->is_group = true;
      // Bounds the recursion. Groups at depth 0 to kMaxGroupDepth - 1 have their members read; a
      // deeper one is still returned as a group, but with no members.
      if (depth >= kMaxGroupDepth) {
        // read_slide resets the flag, so the warning is logged at most once per slide.
        if (!depth_warned_)
          platform::log::root().warning(where(slide_number_) + ": groups nested deeper than " +
                                        std::to_string(kMaxGroupDepth) + " levels; their members are not read");
        depth_warned_ = true;
      } else {
        // Member positions are kept as stored, in the group's child coordinates; the group's
        // offset and scale are not applied.
        for (const XmlNode& child : node.children())
          if (auto member = read_shape(child, depth + 1)) shape->members.push_back(std::move(member));
      }
    } else if (kind == "cxnSp") {
      shape->type = ShapeType::LINE;
    } else {
      // Only "contentPart" is left here, given the check on kind above.
      shape->type = ShapeType::INK;
    }
    return shape;
  }

  // Records problems in image_error instead of throwing, so the other shapes of the slide stay
  // readable.
  void read_picture(const XmlNode& node, const XmlNode& nv, XmlShape& shape) {
    shape.is_picture = true;
    XmlNode nv_pr = nv.first_child(ns::p, "nvPr");
    XmlNode blip = node.first_child(ns::p, "blipFill").first_child(ns::a, "blip");
    auto embed = blip ? blip.attr("embed", ns::r) : std::nullopt;
    // Media is tested first because a video or audio shape can also embed a preview image, which
    // would otherwise make it a plain picture.
    if (nv_pr.first_child(ns::a, "videoFile") || nv_pr.first_child(ns::a, "audioFile") ||
        nv_pr.first_child(ns::a, "quickTimeFile"))
      shape.type = ShapeType::MEDIA;
    else if (!embed && blip && blip.attr("link", ns::r))
      shape.type = ShapeType::LINKED_PICTURE;
    else
      shape.type = ShapeType::PICTURE;
    // Linked pictures end here too. A picture with both an embedded and a linked image has type
    // PICTURE and goes on to the stored copy.
    if (!embed) {
      shape.image_error = "the picture has no stored image";
      return;
    }
    // The pointer refers into rels_, which the next slide replaces, so the part name is copied
    // into the shape below.
    const Relationship* rel = rels_.find(*embed);
    if (!rel) shape.image_error = "relationship " + *embed + " not found";
    else if (rel->external || rel->target_part.empty())
      shape.image_error = "relationship " + *embed + " points outside the package";
    else if (!package_->has(rel->target_part))
      shape.image_error = "picture part " + rel->target_part + " is missing";
    else {
      shape.package = package_;
      shape.image_part = rel->target_part;
    }
  }

  void read_frame(const XmlNode& node, XmlShape& shape) {
    XmlNode data = node.first_child(ns::a, "graphic").first_child(ns::a, "graphicData");
    const std::string uri(transitional_uri(data.attr("uri").value_or("")));
    if (uri == kUriTable) {
      shape.type = ShapeType::TABLE;
      shape.is_table = true;
      for (const XmlNode& tr : data.first_child(ns::a, "tbl").children(ns::a, "tr")) {
        std::vector<std::string> cells;
        // A cell without a text body still adds an empty string, which keeps later cells in their
        // column. Rows may differ in length.
        for (const XmlNode& tc : tr.children(ns::a, "tc")) {
          XmlNode body = tc.first_child(ns::a, "txBody");
          cells.push_back(body ? text_frame_text(body) : std::string());
        }
        shape.rows.push_back(std::move(cells));
      }
    } else if (uri == kUriChart) {
      shape.type = ShapeType::CHART;
      shape.is_chart = true;
      read_chart(data.first_child(ns::c, "chart").attr("id", ns::r), shape);
    } else if (uri == kUriDiagram) {
      shape.type = ShapeType::DIAGRAM;
    } else if (uri == kUriOle) {
      shape.type = ShapeType::EMBEDDED_OLE_OBJECT;
    }
  }

  void read_chart(const std::optional<std::string>& rid, XmlShape& shape) {
    // A missing id and an unknown one both give a null pointer and share the error below.
    const Relationship* rel = rid ? rels_.find(*rid) : nullptr;
    if (!rel || rel->external || rel->target_part.empty()) {
      shape.chart_error = "chart relationship " + rid.value_or("(none)") + " not found";
      return;
    }
    try {
      XmlDocument doc = package_->read_xml(rel->target_part);
      XmlNode title = doc.root().first_child(ns::c, "chart").first_child(ns::c, "title");
      // Leaves both title and chart_error unset, so chart_title returns nullopt rather than
      // throwing.
      if (!title) return;
      XmlNode tx = title.first_child(ns::c, "tx");
      if (XmlNode rich = tx.first_child(ns::c, "rich")) {
        shape.title = text_frame_text(rich);
      } else if (tx) {
        std::string t;
        // A title taken from cells has its stored values joined without a separator: "Sales" and
        // "2024" give "Sales2024".
        for (const std::string& v : tx.strings(".//c:v")) t += v;
        shape.title = t;
      } else {
        // The title element exists but carries no text of its own, which is kept distinct from
        // having no title.
        shape.title = std::string();
      }
    } catch (const OfficeError& e) {
      shape.chart_error = std::string("chart part unreadable: ") + e.what();
    }
  }

  std::shared_ptr<const Package> package_;
  std::string file_;
  // Must stay a container with stable element addresses, since layout_ and the parent pointers in
  // placeholders() point into it.
  std::map<std::string, std::vector<Placeholder>> placeholder_cache_;
  int slide_number_ = 0;
  Relationships rels_;
  const std::vector<Placeholder>* layout_ = nullptr;
  bool depth_warned_ = false;
};

}  // namespace

// There is no default case, so compilers with switch warnings can report an enumerator without a
// name. A value outside the list falls through to its number.
std::string type_name(ShapeType type) {
  switch (type) {
    case ShapeType::MIXED: return "MIXED";
    case ShapeType::AUTO_SHAPE: return "AUTO_SHAPE";
    case ShapeType::CHART: return "CHART";
    case ShapeType::COMMENT: return "COMMENT";
    case ShapeType::FREEFORM: return "FREEFORM";
    case ShapeType::GROUP: return "GROUP";
    case ShapeType::EMBEDDED_OLE_OBJECT: return "EMBEDDED_OLE_OBJECT";
    case ShapeType::LINE: return "LINE";
    case ShapeType::LINKED_PICTURE: return "LINKED_PICTURE";
    case ShapeType::PICTURE: return "PICTURE";
    case ShapeType::PLACEHOLDER: return "PLACEHOLDER";
    case ShapeType::MEDIA: return "MEDIA";
    case ShapeType::TEXT_BOX: return "TEXT_BOX";
    case ShapeType::TABLE: return "TABLE";
    case ShapeType::DIAGRAM: return "DIAGRAM";
    case ShapeType::INK: return "INK";
  }
  return std::to_string(static_cast<int>(type));
}

// Gives the name followed by the number in brackets; an unlisted value 99 would read "99 (99)".
std::string to_string(ShapeType type) {
  return type_name(type) + " (" + std::to_string(static_cast<int>(type)) + ")";
}

// Sorts by top, then left. Shapes at (top 100, left 50), (100, 10) and (none, 0) come out as
// second, first, third. Pointers must not be null, and members inside groups are not reordered.
std::vector<ShapePtr> reading_order(const std::vector<ShapePtr>& shapes) {
  // (missing, value) per coordinate: a missing one sorts after every value.
  using Coordinate = std::pair<bool, std::int64_t>;
  auto coordinate = [](const std::optional<std::int64_t>& v) {
    return v ? Coordinate{false, *v} : Coordinate{true, 0};
  };
  std::vector<std::pair<std::pair<Coordinate, Coordinate>, ShapePtr>> keyed;
  keyed.reserve(shapes.size());
  for (const ShapePtr& shape : shapes) keyed.push_back({{coordinate(shape->top()), coordinate(shape->left())}, shape});
  // The stable sort keeps stored order for equal positions. Comparing only the key keeps pointer
  // values out of the result.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ShapePtr> out;
  out.reserve(shapes.size());
  for (auto& k : keyed) out.push_back(std::move(k.second));
  return out;
}

Slide Slide::broken(std::string reason) {
  Slide s({});
  s.error_ = std::move(reason);
  return s;
}

const std::vector<ShapePtr>& Slide::shapes() const {
  // Throwing here keeps an unreadable slide from looking like an empty one.
  if (error_) throw DeckError(*error_);
  return shapes_;
}

Presentation Presentation::open(const std::string& path, Limits limits) {
  auto package = std::make_shared<const Package>(Package::open(path, limits));
  std::string main_part;
  const Relationships package_rels = package->relationships("");
  // The loop has no break, so the last matching relationship decides.
  for (const Relationship& rel : package_rels.items())
    if (rel.type.ends_with(kRelOfficeDocument) && !rel.external) main_part = rel.target_part;
  if (main_part.empty() || !package->has(main_part))
    throw DeckError(path + ": not a presentation deck: the package has no presentation part");
  XmlDocument doc = package->read_xml(main_part);
  // Word and Excel files have a main part under the same relationship type, so the root element is
  // what tells a deck apart.
  if (!doc.root().is(ns::p, "presentation"))
    throw DeckError(path + ": not a presentation deck: the main part " + main_part + " is not a presentation");

  Relationships rels = package->relationships(main_part);
  // One reader serves the whole deck, so a layout shared by many slides is parsed once.
  PartReader reader(package, path);
  std::vector<Slide> slides;
  int number = 0;
  // The order of this list is the slide order; part names play no role in it.
  const std::vector<XmlNode> ids = doc.root().first_child(ns::p, "sldIdLst").children(ns::p, "sldId");
  for (const XmlNode& id : ids) {
    // Counts broken slides as well, so the number in messages matches the slide's position in the
    // result.
    ++number;
    auto rid = id.attr("id", ns::r);
    const Relationship* rel = rid ? rels.find(*rid) : nullptr;
    if (!rel || rel->target_part.empty()) {
      slides.push_back(Slide::broken(reader.where(number) + ": slide relationship " + rid.value_or("(none)") +
                                     " not found"));
    } else if (!package->has(rel->target_part)) {
      slides.push_back(Slide::broken(reader.where(number) + ": slide part " + rel->target_part + " is missing"));
    } else {
      // An OfficeError costs only this slide; the loop goes on with the next one.
      try {
        slides.emplace_back(reader.read_slide(rel->target_part, number));
      } catch (const OfficeError& e) {
        slides.push_back(Slide::broken(reader.where(number) + ": slide part " + rel->target_part +
                                       " unreadable: " + e.what()));
      }
    }
  }
  return Presentation(std::move(slides));
}

}  // namespace platform::office::pptx
