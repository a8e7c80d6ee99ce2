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

const std::vector<std::string> kDrawingIdExpressions = {".//a:blip/@r:embed", ".//a:blip/@r:link", ".//@r:embed",
                                                        ".//@r:id"};
const std::vector<std::string> kVmlExpressions = {".//v:imagedata", ".//o:OLEObject"};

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
  bool pic = false, drawing = false, imagedata = false, ole = false;
  bool names_image = false;  // some attribute value is an image relationship id
};

Markup scan(const XmlNode& paragraph, const docx::Document& document) {
  Markup m;
  paragraph.visit([&](const XmlNode& n) {
    m.pic = m.pic || n.is(ns::pic, "pic");
    m.drawing = m.drawing || n.is(ns::w, "drawing");
    m.imagedata = m.imagedata || n.is(ns::v, "imagedata");
    m.ole = m.ole || n.is(ns::o, "OLEObject");
    if (!m.names_image) {
      m.names_image = n.any_attribute_value([&](std::string_view value) {
        return value.size() < 64 && document.has_related_part(value) && document.related_part(value).is_image();
      });
    }
    return true;
  });
  return m;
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
  const XmlNode element = paragraph.element();
  const Markup markup = scan(element, document);
  std::optional<FoundPicture> found;
  std::string part_name;
  const auto open_rgb = [&](const docx::Document& d, const std::string& id) {
    Image image = read_picture(d, id, part_name);
    return FoundPicture{std::move(image), part_name};
  };
  // The last failure on actual picture markup, for one warning when the
  // paragraph's picture cannot be read at all.
  std::string failure;

  // Search 1: picture elements, the first blip of each.
  if (markup.pic) guarded("Error in pic:pic XPath: ", [&] {
    for (const XmlNode& pic : element.select(".//pic:pic")) {
      if (found) return;
      guarded("Error extracting image from pic:pic: ", [&] {
        const auto ids = pic.strings(".//a:blip/@r:embed");
        if (ids.empty()) return;
        found = open_rgb(document, ids.front());
        logger().debug("Found image using pic:pic format");
      }, &failure);
    }
  });
  if (found) return found;

  // Search 2: drawings, every id of each expression in turn.
  if (markup.drawing) guarded("Error in w:drawing XPath: ", [&] {
    for (const XmlNode& drawing : element.select(".//w:drawing")) {
      if (found) return;
      guarded("Error processing drawing element: ", [&] {
        for (const std::string& expr : kDrawingIdExpressions) {
          if (found) return;
          guarded("Error with XPath " + expr + ": ", [&] {
            const bool blip = expr.rfind(".//a:blip", 0) == 0;
            for (const std::string& id : drawing.strings(expr)) {
              const bool ok = guarded("Error processing embed " + id + ": ", [&] {
                found = open_rgb(document, id);
                logger().debug("Found image using drawing format with " + expr);
              }, blip ? &failure : nullptr);
              if (ok) return;
            }
          });
        }
      });
    }
  });
  if (found) return found;

  // Search 3: legacy image data and embedded objects.
  guarded("Error in VML format detection: ", [&] {
    for (const std::string& expr : kVmlExpressions) {
      if (found) return;
      if (!(expr == kVmlExpressions[0] ? markup.imagedata : markup.ole)) continue;
      guarded("Error with XPath " + expr + ": ", [&] {
        for (const XmlNode& node : element.select(expr)) {
          const bool ok = guarded("Error processing OLE object: ", [&] {
            std::string id = node.attr("id", ns::r).value_or("");
            if (id.empty()) id = node.attr("r:id").value_or("");
            if (id.empty()) id = node.attr("id").value_or("");
            if (id.empty() || !document.has_related_part(id)) return;
            if (!document.related_part(id).is_image()) return;
            found = open_rgb(document, id);
            logger().debug("Found image using VML format with " + expr);
          }, &failure);
          if (ok && found) return;
        }
      });
    }
  });
  if (found) return found;

  // Search 4: any image relationship the paragraph names. Ids must match an
  // attribute value exactly: "rId1" is not named by a paragraph holding "rId12".
  if (markup.names_image) guarded("Error in direct relationship inspection: ", [&] {
    const std::string xml = paragraph.xml();
    if (xml.find("relationship") == std::string::npos && xml.find("blip") == std::string::npos &&
        xml.find("image") == std::string::npos) {
      return;
    }
    const auto values = element.strings(".//@*");
    const std::set<std::string> named(values.begin(), values.end());
    for (const std::string& id : document.related_part_ids()) {
      const bool ok = guarded("Error checking relationship " + id + ": ", [&] {
        if (!document.related_part(id).is_image() || named.count(id) == 0) return;
        found = open_rgb(document, id);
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

}  // namespace community::document_loaders::mixed_loaders::norvane_doc_mixed_loader
