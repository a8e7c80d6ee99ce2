// Office package reading: the zip container of Word documents, decks and
// spreadsheets, the XML parts inside it, their relationships and content types.
// Every office layer reads its files through here, so the zip-bomb and path
// rules and the safe XML parser settings live in one place.
//
// Safety rules:
//  - An entry is inflated in pieces and refused (PackageError) as soon as it
//    passes Limits::max_entry_bytes, or passes Limits::ratio_floor_bytes while
//    inflating more than Limits::max_ratio times its stored size. The sizes the
//    zip directory declares are never trusted.
//  - Entry names that look like paths out of the package ("../", an absolute
//    name, a drive letter, a backslash) are left out of entries() and refused
//    by read().
//  - XML is parsed without network access, without entity substitution and
//    without a DTD: a part that declares a DOCTYPE is refused. libxml2's own
//    size and depth guards stay on (no "huge" mode); a part that trips one is
//    refused, never read as far as the parser got (kMaxXmlTextBytes).
//
// Ownership: Package owns its archive (and its bytes when opened from memory);
// XmlDocument owns its libxml2 document; XmlNode is a non-owning handle that
// is valid while its XmlDocument lives.
// Threads: Package reads are serialised internally and may come from any
// thread. An XmlDocument and its nodes may be queried from any thread (XPath
// evaluation is serialised per document); do not change them (nothing here does).
// Errors: PackageError (container, entry, limit) and XmlError (parse, XPath),
// both OfficeError, with the file, the item and the reason in the message.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error/error.hpp"

namespace platform::office {

class OfficeError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

class PackageError : public OfficeError {
 public:
  using OfficeError::OfficeError;
};

class XmlError : public OfficeError {
 public:
  using OfficeError::OfficeError;
};

// An XML part whose tree would pass Limits::max_xml_tree_bytes: the document
// is too large to read within the memory bound. The message names the part.
class DocumentTooLargeError : public PackageError {
 public:
  using PackageError::PackageError;
};

// Namespace URIs of the markup the office layers read.
namespace ns {
inline constexpr const char* w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr const char* r = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* a = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr const char* pic = "http://schemas.openxmlformats.org/drawingml/2006/picture";
inline constexpr const char* wp =
    "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
inline constexpr const char* c = "http://schemas.openxmlformats.org/drawingml/2006/chart";
inline constexpr const char* p = "http://schemas.openxmlformats.org/presentationml/2006/main";
inline constexpr const char* x = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char* v = "urn:schemas-microsoft-com:vml";
inline constexpr const char* o = "urn:schemas-microsoft-com:office:office";
inline constexpr const char* mc = "http://schemas.openxmlformats.org/markup-compatibility/2006";
inline constexpr const char* m = "http://schemas.openxmlformats.org/officeDocument/2006/math";
inline constexpr const char* pr = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr const char* ct = "http://schemas.openxmlformats.org/package/2006/content-types";
}  // namespace ns

// Documents in the Strict form (ISO/IEC 29500 Strict) use other namespace
// URIs for the same markup. XmlDocument::parse gives every element and
// attribute of a Strict namespace its transitional URI, so the layers read
// both forms through the URIs above. The transitional URI for `uri`, or `uri`
// itself when it is not a Strict one (also for graphic data kinds, whose
// URIs differ in the same way).
std::string_view transitional_uri(std::string_view uri);

// Prefix -> URI, bound in every XPath evaluation of a document. The default set
// binds w, r, a, pic, wp, c, p, x, v, o, mc, pr, ct to the URIs above.
using NamespaceMap = std::vector<std::pair<std::string, std::string>>;
const NamespaceMap& default_namespaces();

class XmlDocument;
struct XmlDocumentState;

// A node of a parsed part (element, attribute or text). Cheap to copy; null
// when default-constructed or when a look-up finds nothing.
class XmlNode {
 public:
  XmlNode() = default;
  explicit operator bool() const { return node_ != nullptr; }
  bool operator==(const XmlNode& other) const { return node_ == other.node_; }

  // Local name ("p" for w:p) and namespace URI ("" when none).
  std::string name() const;
  std::string ns_uri() const;
  bool is(std::string_view ns_uri, std::string_view local) const;
  bool is_element() const;

  // The attribute `local` in namespace `ns_uri`; with an empty `ns_uri`, the
  // attribute of that plain name without a namespace (so "r:id" finds nothing
  // where the markup binds the prefix). nullopt when absent.
  std::optional<std::string> attr(std::string_view local, std::string_view ns_uri = {}) const;

  // Element children, in document order; optionally only those named so.
  std::vector<XmlNode> children() const;
  std::vector<XmlNode> children(std::string_view ns_uri, std::string_view local) const;
  XmlNode first_child(std::string_view ns_uri, std::string_view local) const;
  XmlNode parent() const;

  // Visits the element and its descendant elements in document order until
  // `fn` returns false. Cheaper than XPath for a plain scan.
  void visit(const std::function<bool(const XmlNode&)>& fn) const;
  // The values of the element's own attributes, in document order.
  std::vector<std::string> attribute_values() const;
  // Whether `pred` holds for the value of one of the element's own attributes
  // (values are not copied).
  bool any_attribute_value(const std::function<bool(std::string_view)>& pred) const;

  // All text below the node, concatenated (an attribute's value for an attribute).
  std::string content() const;
  // The node serialised as XML text. Namespace declarations made on ancestors
  // are not repeated on it.
  std::string xml() const;

  // XPath relative to this node with the document's prefix bindings. select()
  // returns the element (or attribute) nodes in document order; strings()
  // returns the string value of each node (attribute values, text), or the one
  // value of an expression that yields a string, number or boolean. Both throw
  // XmlError on a malformed expression or an unbound prefix.
  std::vector<XmlNode> select(std::string_view xpath) const;
  std::vector<std::string> strings(std::string_view xpath) const;

  // The raw libxml2 node (xmlNodePtr), for layers that need more than the above.
  void* raw() const { return node_; }

 private:
  friend class XmlDocument;
  XmlNode(void* node, const XmlDocumentState* doc) : node_(node), doc_(doc) {}
  void* node_ = nullptr;
  const XmlDocumentState* doc_ = nullptr;  // the document's state, stable across moves
};

class XmlDocument {
 public:
  // Parses XML text; `name` (the file and part, e.g. "a.docx!word/document.xml")
  // goes into error messages. Throws XmlError.
  static XmlDocument parse(std::string_view bytes, std::string name,
                           NamespaceMap namespaces = default_namespaces());

  XmlDocument(XmlDocument&&) noexcept;
  XmlDocument& operator=(XmlDocument&&) noexcept;
  ~XmlDocument();

  XmlNode root() const;
  const std::string& name() const;

 private:
  explicit XmlDocument(std::unique_ptr<XmlDocumentState> state);
  std::unique_ptr<XmlDocumentState> impl_;
};

// Streaming read of an XML part too large to hold as a tree (a worksheet of a
// million rows): the parser calls the handler for each element start and end
// and for each piece of text, in document order, under the same settings as
// XmlDocument::parse (no network, no entity substitution, DOCTYPE refused).
// Names and values are valid only during the call. Text may come in several
// pieces; predefined entities and character references arrive decoded.
struct XmlAttribute {
  std::string_view local;
  std::string_view ns_uri;
  std::string_view value;
};

class XmlEventHandler {
 public:
  virtual ~XmlEventHandler() = default;
  virtual void start_element(std::string_view local, std::string_view ns_uri,
                             const std::vector<XmlAttribute>& attributes) = 0;
  virtual void end_element(std::string_view local, std::string_view ns_uri) = 0;
  virtual void text(std::string_view piece) = 0;
};

// Throws XmlError (bad XML, a DOCTYPE); whatever the handler throws stops the
// parse and passes through unchanged.
void stream_xml(std::string_view bytes, const std::string& name, XmlEventHandler& handler);

// One relationship of a part's "_rels/<part>.rels".
struct Relationship {
  std::string id;
  std::string type;    // full type URI
  std::string target;  // as written
  bool external = false;
  // The package part the target names (no leading '/'), or "" for an external
  // target or one that leads out of the package.
  std::string target_part;
};

// A part's relationships, in the order of the .rels file. Ids match exactly.
class Relationships {
 public:
  Relationships() = default;
  explicit Relationships(std::vector<Relationship> items);
  const std::vector<Relationship>& items() const { return items_; }
  const Relationship* find(std::string_view id) const;
  bool empty() const { return items_.empty(); }

 private:
  std::vector<Relationship> items_;
  std::map<std::string, std::size_t, std::less<>> by_id_;
};

// Resolves a relationship target against its source part: "media/a.png" from
// "word/document.xml" -> "word/media/a.png"; "/ppt/x.xml" -> "ppt/x.xml"; ".."
// past the package root -> "" (refused).
std::string resolve_part_name(std::string_view source_part, std::string_view target);

// The most bytes one text of an XML part may hold (a run of text between
// two tags): the XML reader's own bound, which stays on. read_xml refuses a
// part holding a longer one before parsing, with DocumentTooLargeError
// naming this limit; a parse that the reader stops inside such a text is
// refused the same way, never read with its text cut short.
inline constexpr std::uint64_t kMaxXmlTextBytes = 10'000'000;

struct Limits {
  // No entry may inflate past this (bytes).
  std::uint64_t max_entry_bytes = 512ull << 20;
  // Past ratio_floor_bytes of output, an entry may not inflate more than
  // max_ratio times its stored size.
  std::uint64_t ratio_floor_bytes = 16ull << 20;
  double max_ratio = 500.0;  // deflate tops out near 1030:1; real parts stay far below 500
  // No XML part is parsed whose tree would take more than this (bytes), as
  // estimate_xml_tree_bytes() reckons it from the text. The loaders keep about
  // as much again per paragraph or shape, so 768 MiB keeps a load under 2 GB
  // (see the README for the measurements). Real main parts stay far below it:
  // a 1,000-page report is about 10 MB of text, some 60 MB as a tree.
  std::uint64_t max_xml_tree_bytes = 768ull << 20;
};

class Package {
 public:
  // Throws PackageError when the file is missing, unreadable or not a zip.
  static Package open(const std::string& path, Limits limits = {});
  // `name` stands for the file in messages.
  static Package open_bytes(std::string bytes, std::string name = "<bytes>", Limits limits = {});

  Package(Package&&) noexcept;
  Package& operator=(Package&&) noexcept;
  ~Package();

  const std::string& name() const;
  // Safe entry names in archive order (directories left out).
  std::vector<std::string> entries() const;
  // Entry names left out of entries() because they look like paths out of
  // the package, for callers that want to warn about them.
  std::vector<std::string> refused_entries() const;
  bool has(std::string_view part) const;
  // The entry's bytes. Throws PackageError: missing or unsafe name, over the
  // limits, corrupt data.
  std::string read(std::string_view part) const;
  // Reads and parses an XML part (XmlError for bad XML). A part whose tree
  // would pass Limits::max_xml_tree_bytes, or that holds more than
  // kMaxXmlTextBytes of text between two tags, is refused before parsing
  // with DocumentTooLargeError.
  XmlDocument read_xml(std::string_view part, NamespaceMap namespaces = default_namespaces()) const;
  // The relationships of `part` (an empty set when it has no .rels file; the
  // package's own with part ""). Throws PackageError/XmlError for a broken
  // .rels file.
  Relationships relationships(std::string_view part) const;
  // The content type of a part: its Override, else the Default of its
  // extension (case-insensitive), else nullopt.
  std::optional<std::string> content_type(std::string_view part) const;

  // Writes a copy of the package to `path` (replacing what is there) in which
  // no relationship leads outside the package, for a program that follows
  // such links while it reads the document: an office converter fetches
  // linked pictures, templates, sub-documents and linked objects from
  // wherever they point, local files included. Hyperlinks stay: they are
  // addresses shown to a reader, never fetched while the document is read.
  // Every other entry is copied as stored, never inflated; entries with
  // unsafe names are left out. Returns the targets removed, in archive
  // order. Throws PackageError (and XmlError for a broken .rels part).
  std::vector<std::string> write_without_external_links(const std::string& path) const;

 private:
  struct Impl;
  explicit Package(std::unique_ptr<Impl> impl);
  // read(); with `tree_bytes`, also adds up estimate_xml_tree_bytes() of what
  // inflates and stops with DocumentTooLargeError past max_xml_tree_bytes.
  std::string read_limited(std::string_view part, std::uint64_t* tree_bytes) const;
  std::unique_ptr<Impl> impl_;
};

// What parsing `xml` into a tree costs at most (bytes), reckoned from its
// text: the text itself plus, per markup start ('<'), one tree node, and per
// '=', one attribute with its value node (the sizes libxml2 allocates on
// 64-bit systems, allocator overhead included). Dense markup costs up to
// about 40 times its text; ordinary parts 5 to 10 times.
std::uint64_t estimate_xml_tree_bytes(std::string_view xml);

// True for names that may not be read: empty, absolute, drive-lettered,
// holding a backslash, or with a "." or ".." component.
bool is_unsafe_entry_name(std::string_view name);

}  // namespace platform::office
