// Picture lookup of the Word mixed loader: four searches over a paragraph's
// XML (picture elements, drawings, legacy image data and embedded objects,
// then the relationships the paragraph names), each failure logged at debug
// level and passed over.
#include <algorithm>
#include <set>

#include "community/document_loaders/mixed_loaders/norvane_doc_mixed_loader.hpp"
#include "host/utils.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::mixed_loaders::norvane_doc_mixed_loader {

using host::utils::logger;
using platform::image::Image;
using platform::office::XmlNode;
namespace ns = platform::office::ns;

namespace {

// Runs `body`; a failure is logged as `message` + its text and reported as false.
template <class Body>
bool guarded(const std::string& message, Body body, std::string* failure = nullptr) {
  try {
    body();
    return true;
  } catch (const std::exception& e) {
    logger().debug(message + e.what());
    if (failure != nullptr) *failure = message + e.what();
    return false;
  }
}

// What picture markup a paragraph holds, found in one pass: a search whose
// elements are absent finds nothing, so it need not run.
struct Markup {
  bool pic = false, drawing = false, imagedata = false, ole = false, group = false;
  bool names_image = false;  // some attribute value is an image relationship id
  bool any() const { return pic || drawing || imagedata || ole || names_image; }
};

bool is_group(const XmlNode& n) {
  return n.is(ns::wpg, "wgp") || n.is(ns::v, "group") || n.is(ns::wpc, "wpc");
}

Markup scan(const XmlNode& paragraph, const docx::Document& document) {
  Markup m;
  paragraph.visit([&](const XmlNode& n) {
    m.pic = m.pic || n.is(ns::pic, "pic");
    m.drawing = m.drawing || n.is(ns::w, "drawing");
    m.imagedata = m.imagedata || n.is(ns::v, "imagedata");
    m.ole = m.ole || n.is(ns::o, "OLEObject");
    m.group = m.group || is_group(n);
    if (!m.names_image) {
      m.names_image = n.any_attribute_value([&](std::string_view value) {
        return value.size() < 64 && document.has_related_part(value) && document.related_part(value).is_image();
      });
    }
    return true;
  });
  return m;
}

// The relationship id of VML image data or an embedded object; older files
// name it in o:relid.
std::string vml_id(const XmlNode& node) {
  for (const auto& id : {node.attr("id", ns::r), node.attr("r:id"), node.attr("id"), node.attr("relid", ns::o)}) {
    if (id && !id->empty()) return *id;
  }
  return "";
}

// The ids a drawing names, by kind of markup, in document order.
enum class IdKind { blip_embed, blip_link, any_embed, any_id };
constexpr std::pair<IdKind, const char*> kDrawingIdKinds[] = {{IdKind::blip_embed, ".//a:blip/@r:embed"},
                                                              {IdKind::blip_link, ".//a:blip/@r:link"},
                                                              {IdKind::any_embed, ".//@r:embed"},
                                                              {IdKind::any_id, ".//@r:id"}};

std::vector<std::pair<std::string, XmlNode>> drawing_ids(const std::vector<XmlNode>& elements, IdKind kind) {
  std::vector<std::pair<std::string, XmlNode>> out;
  for (const XmlNode& n : elements) {
    const bool blip = n.is(ns::a, "blip");
    std::optional<std::string> id;
    switch (kind) {
      case IdKind::blip_embed: id = blip ? n.attr("embed", ns::r) : std::nullopt; break;
      case IdKind::blip_link: id = blip ? n.attr("link", ns::r) : std::nullopt; break;
      case IdKind::any_embed: id = n.attr("embed", ns::r); break;
      case IdKind::any_id: id = n.attr("id", ns::r); break;
    }
    if (id) out.emplace_back(*id, n);
  }
  return out;
}

}  // namespace

Image NorvaneDocMixedLoader::read_picture(const docx::Document& document, const std::string& id,
                                          std::string& part_name) const {
  part_name = document.related_part(id).part_name;
  if (!parsed_.doc || &document != &*parsed_.doc) return decode_picture(document, id, part_name);  // not ours: nothing kept
  // A part shown several times (a logo, a repeated icon) is decoded once; a
  // part that failed fails again with the same text.
  auto it = pictures_.find(part_name);
  if (it == pictures_.end()) {
    std::optional<PreparedPicture> ready = prefetch_ ? prefetch_->take(part_name) : std::nullopt;
    if (!ready) ready = prepare_picture(document, id, part_name);
    it = pictures_.emplace(part_name, std::move(*ready)).first;
  }
  if (!it->second.image) throw std::runtime_error(it->second.error);
  return *it->second.image;
}

std::optional<Image> NorvaneDocMixedLoader::get_picture(const docx::Document& document,
                                                        const docx::Paragraph& paragraph) const {
  auto found = find_picture(document, paragraph);
  if (!found) return std::nullopt;
  return std::move(found->image);
}

std::optional<NorvaneDocMixedLoader::FoundPicture> NorvaneDocMixedLoader::find_picture(
    const docx::Document& document, const docx::Paragraph& paragraph) const {
  const Markup markup = scan(paragraph.element(), document);
  if (!markup.any()) return std::nullopt;
  // The paragraph's own markup: a text box's pictures are its own
  // paragraphs', and alternate content counts once.
  const std::vector<XmlNode> own = paragraph.own_elements();
  std::optional<FoundPicture> found;
  const auto open_rgb = [&](const std::string& id, const XmlNode& element) {
    std::string part_name;
    Image image = read_picture(document, id, part_name);
    found = FoundPicture{std::move(image), part_name, element};
  };
  // The last failure on actual picture markup, for one warning when the
  // paragraph's picture cannot be read at all.
  std::string failure;

  // Search 1: picture elements, the first blip of each.
  if (markup.pic) {
    for (const XmlNode& pic : own) {
      if (found) break;
      if (!pic.is(ns::pic, "pic")) continue;
      guarded("Error extracting image from pic:pic: ", [&] {
        const auto blips = pic.select(".//a:blip[@r:embed]");
        if (blips.empty()) return;
        open_rgb(blips.front().attr("embed", ns::r).value_or(""), blips.front());
        logger().debug("Found image using pic:pic format");
      }, &failure);
    }
  }
  if (found) return found;

  // Search 2: drawings, every id of each kind in turn.
  if (markup.drawing) {
    for (const XmlNode& drawing : own) {
      if (found) break;
      if (!drawing.is(ns::w, "drawing")) continue;
      const std::vector<XmlNode> elements = docx::story_elements(drawing);
      for (const auto& [kind, expr] : kDrawingIdKinds) {
        if (found) break;
        const bool blip = kind == IdKind::blip_embed || kind == IdKind::blip_link;
        for (const auto& [id, element] : drawing_ids(elements, kind)) {
          const bool ok = guarded("Error processing embed " + id + ": ", [&] {
            open_rgb(id, element);
            logger().debug(std::string("Found image using drawing format with ") + expr);
          }, blip ? &failure : nullptr);
          if (ok) break;
        }
      }
    }
  }
  if (found) return found;

  // Search 3: legacy image data and embedded objects.
  for (const bool imagedata : {true, false}) {
    if (found || !(imagedata ? markup.imagedata : markup.ole)) continue;
    for (const XmlNode& node : own) {
      if (!(imagedata ? node.is(ns::v, "imagedata") : node.is(ns::o, "OLEObject"))) continue;
      const bool ok = guarded("Error processing OLE object: ", [&] {
        const std::string id = vml_id(node);
        if (id.empty() || !document.has_related_part(id)) return;
        if (!document.related_part(id).is_image()) return;
        open_rgb(id, node);
        logger().debug(std::string("Found image using VML format with ") +
                       (imagedata ? ".//v:imagedata" : ".//o:OLEObject"));
      }, &failure);
      if (ok && found) break;
    }
  }
  if (found) return found;

  // Search 4: any image relationship the paragraph names. Ids must match an
  // attribute value exactly: "rId1" is not named by a paragraph holding "rId12".
  if (markup.names_image) guarded("Error in direct relationship inspection: ", [&] {
    const std::string xml = paragraph.xml();
    if (xml.find("relationship") == std::string::npos && xml.find("blip") == std::string::npos &&
        xml.find("image") == std::string::npos) {
      return;
    }
    std::set<std::string> named;
    for (const XmlNode& n : own) {
      for (std::string& value : n.attribute_values()) named.insert(std::move(value));
    }
    for (const std::string& id : document.related_part_ids()) {
      const bool ok = guarded("Error checking relationship " + id + ": ", [&] {
        if (!document.related_part(id).is_image() || named.count(id) == 0) return;
        open_rgb(id, paragraph.element());
        logger().debug("Found image using direct relationship inspection");
      });
      if (ok && found) return;
    }
  });
  if (!found && !failure.empty()) {
    logger().warning("Picture skipped in " + document.name() + ": " + failure);
  }
  return found;
}

std::vector<NorvaneDocMixedLoader::FoundPicture> NorvaneDocMixedLoader::find_pictures(
    const docx::Document& document, const docx::Paragraph& paragraph) const {
  std::vector<FoundPicture> out;
  std::optional<FoundPicture> first = find_picture(document, paragraph);
  if (!first) return out;
  const XmlNode first_element = first->element;
  out.push_back(std::move(*first));
  if (!scan(paragraph.element(), document).group) return out;
  // Every picture of a group is a picture of its own: a blip (of a picture
  // or of a shape's picture fill) or VML image data, each once.
  std::set<void*> seen{first_element.raw()};
  for (const XmlNode& group : paragraph.own_elements()) {
    if (!is_group(group) || seen.count(group.raw()) != 0) continue;
    for (const XmlNode& n : docx::story_elements(group)) {
      if (!seen.insert(n.raw()).second) continue;
      std::string id;
      if (n.is(ns::a, "blip")) {
        id = n.attr("embed", ns::r).value_or("");
      } else if (n.is(ns::v, "imagedata")) {
        id = vml_id(n);
      }
      if (id.empty()) continue;
      guarded("Error extracting grouped image: ", [&] {
        if (!document.related_part(id).is_image()) return;
        std::string part_name;
        Image image = read_picture(document, id, part_name);
        logger().debug("Found grouped image " + id);
        out.push_back(FoundPicture{std::move(image), part_name, n});
      });
    }
  }
  return out;
}

}  // namespace community::document_loaders::mixed_loaders::norvane_doc_mixed_loader
