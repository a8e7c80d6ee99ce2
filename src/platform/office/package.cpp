/*
 * Opens office packages (zip archives) and gives their parts as raw bytes, as a libxml2 tree or as
 * a stream of parse events. On the tree path a part is located, inflated under the package's
 * limits, parsed, and its Strict namespaces turned into transitional ones; XmlNode handles then
 * walk or query it. A handle is a bare pointer into its document, so the document must outlive it.
 * Relationships, content types and the copy without external links are built on that same path.
 * One mutex guards the archive, another the content-type tables, and a third each document's
 * shared XPath context.
 */
#include "platform/office/package.hpp"

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <mutex>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <zip.h>

#include "platform/os/os.hpp"
#include "platform/text/text.hpp"

namespace platform::office {

namespace {

// The cast to unsigned char is required: std::tolower is undefined for negative values, which
// bytes of UTF-8 text above 127 would be where char is signed. Package uses this for keys and
// suffixes that compare without regard to ASCII case.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Reinterprets the pointer without copying and without a null check, so callers test for null
// first where a field can be null.
const char* cstr(const xmlChar* s) { return reinterpret_cast<const char*>(s); }
// The pointer is good only as long as the string passed in; a string_view has to be copied into a
// named std::string before it can go through here.
const xmlChar* xstr(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

// libxml2 messages end in a line break, which would split the error text they are put into. A
// string of nothing but white space comes back empty.
std::string trim_copy(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

// The reader keeps no text node longer than this without its "huge" mode,
// which stays off (it lifts the depth and name guards too).
static_assert(kMaxXmlTextBytes == XML_MAX_TEXT_LENGTH);

// Shared by the tree parser and by read_limited, so a text that is too long is described in the
// same words whichever of the two notices it.
std::string text_limit_reason() {
  return "a text of more than " + std::to_string(kMaxXmlTextBytes) + " bytes in one piece, the most one text may hold";
}

// Parsing may start on several threads at once; call_once makes later callers wait until the first
// has finished the library's global setup.
void init_libxml() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// libxml2 reports XPath problems through this hook; keep the last text so the
// thrown error can carry it instead of libxml2 printing to standard error.
void record_xpath_error(void* user, xmlErrorPtr error) {
  // The user pointer is the document's last_xpath_error, set as userData in evaluate, which holds
  // the document's lock while this hook can run.
  auto* last = static_cast<std::string*>(user);
  // The message belongs to libxml2, so it is copied. Each report replaces the one before.
  if (error != nullptr && error->message != nullptr) *last = trim_copy(error->message);
}

// Strict URI -> transitional URI.
constexpr std::pair<std::string_view, std::string_view> kStrictUris[] = {
    {"http://purl.oclc.org/ooxml/wordprocessingml/main", ns::w},
    {"http://purl.oclc.org/ooxml/officeDocument/relationships", ns::r},
    {"http://purl.oclc.org/ooxml/drawingml/main", ns::a},
    {"http://purl.oclc.org/ooxml/drawingml/picture", ns::pic},
    {"http://purl.oclc.org/ooxml/drawingml/wordprocessingDrawing", ns::wp},
    {"http://purl.oclc.org/ooxml/drawingml/chart", ns::c},
    {"http://purl.oclc.org/ooxml/presentationml/main", ns::p},
    {"http://purl.oclc.org/ooxml/spreadsheetml/main", ns::x},
    {"http://purl.oclc.org/ooxml/officeDocument/math", ns::m},
    {"http://purl.oclc.org/ooxml/drawingml/table", "http://schemas.openxmlformats.org/drawingml/2006/table"},
    {"http://purl.oclc.org/ooxml/drawingml/diagram", "http://schemas.openxmlformats.org/drawingml/2006/diagram"},
    {"http://purl.oclc.org/ooxml/presentationml/ole", "http://schemas.openxmlformats.org/presentationml/2006/ole"},
};

// Gives every namespace declaration of a Strict URI its transitional URI;
// elements and attributes point at their declarations, so they follow.
void adopt_transitional(xmlNodePtr node) {
  // Siblings are handled by the loop and only children by recursion, so stack use grows with
  // nesting depth, which the parser bounds, and not with the number of elements.
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    for (xmlNsPtr decl = node->nsDef; decl != nullptr; decl = decl->next) {
      if (decl->href == nullptr) continue;
      const std::string_view href = cstr(decl->href);
      const std::string_view mapped = transitional_uri(href);
      if (mapped.data() == href.data()) continue;
      // The old URI may be freed here because mapped points into the static table. From this line
      // on href dangles and must not be used.
      xmlFree(const_cast<xmlChar*>(decl->href));
      // The replacement has to come from libxml2's own allocator, since xmlFreeDoc will free it
      // along with the declaration. xmlStrdup copies the text before the temporary string goes
      // away.
      decl->href = xmlStrdup(reinterpret_cast<const xmlChar*>(std::string(mapped).c_str()));
    }
    adopt_transitional(node->children);
  }
}

}  // namespace

// The result views either the static table or the caller's own characters, so for a URI that is
// not in the table it lives no longer than the argument does.
std::string_view transitional_uri(std::string_view uri) {
  for (const auto& [strict, transitional] : kStrictUris) {
    if (uri == strict) return transitional;
  }
  // Returns the very view passed in, not an equal copy: adopt_transitional compares data pointers
  // to learn that nothing was mapped.
  return uri;
}

// Built on the first call, which the language makes thread-safe, and shared unchanged afterwards.
// A prefix that is not bound in a document's map, as m is not in this one, makes an XPath using it
// fail with XmlError.
const NamespaceMap& default_namespaces() {
  static const NamespaceMap map = {
      {"w", ns::w}, {"r", ns::r},   {"a", ns::a},   {"pic", ns::pic}, {"wp", ns::wp},
      {"c", ns::c}, {"p", ns::p},   {"x", ns::x},   {"v", ns::v},     {"o", ns::o},
      {"mc", ns::mc}, {"pr", ns::pr}, {"ct", ns::ct},
  };
  return map;
}

// ---------------------------------------------------------------- XmlDocument

struct XmlDocumentState {
  std::string name;
  // Read when the first query creates the XPath context; the prefixes are registered once and then
  // serve each later query.
  NamespaceMap namespaces;
  // Owned. It stays null until parse has a complete tree, so an early failure leaves the
  // destructor nothing to free.
  xmlDocPtr doc = nullptr;
  // One XPath context per document, reused: creating one and binding the
  // prefixes costs more than most queries.
  mutable std::mutex xpath_mutex;
  mutable xmlXPathContextPtr xpath = nullptr;
  // The XPath context keeps a pointer to this string. The state sits on the heap and does not move
  // when its XmlDocument is moved, so that pointer stays good.
  mutable std::string last_xpath_error;

  // The context refers to the document and is therefore freed first.
  ~XmlDocumentState() {
    if (xpath != nullptr) xmlXPathFreeContext(xpath);
    if (doc != nullptr) xmlFreeDoc(doc);
  }
};

XmlDocument::XmlDocument(std::unique_ptr<XmlDocumentState> state) : impl_(std::move(state)) {}
// Moving hands over the heap state, so XmlNode handles taken before the move stay valid with the
// new owner. The special members are defined here because the state type must be complete for
// unique_ptr to destroy it.
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;
XmlDocument::~XmlDocument() = default;

// Returns a document with a root element or throws. The tree holds its own copies of the text, so
// the caller's bytes may go away afterwards, as they do in Package::read_xml.
XmlDocument XmlDocument::parse(std::string_view bytes, std::string name, NamespaceMap namespaces) {
  init_libxml();
  // The library takes the length as an int, so a larger part has to be refused before the cast
  // below could change its size.
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
    throw XmlError(name + ": XML part too large to parse");
  }
  auto impl = std::make_unique<XmlDocumentState>();
  impl->name = std::move(name);
  impl->namespaces = std::move(namespaces);

  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (ctxt == nullptr) throw XmlError(impl->name + ": cannot create an XML parser");
  // No network, no entity substitution, no DTD loading, no error printing.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()),
                                    impl->name.c_str(), nullptr, options);
  std::string reason;
  // The reader may stop early yet hand back the tree it had built, cut where
  // it stopped (a text past its length limit, an allocation it could not
  // make): that tree would lose the rest of the part without a word.
  const bool stopped = doc != nullptr && (ctxt->disableSAX != 0 || ctxt->errNo == XML_ERR_NO_MEMORY);
  // The reader uses one error code both for an allocation that failed and for a text past its
  // length limit. The message tells them apart, and that decides between DocumentTooLargeError and
  // XmlError further down.
  const bool huge_text = stopped && ctxt->errNo == XML_ERR_NO_MEMORY && ctxt->lastError.message != nullptr &&
                         std::string_view(ctxt->lastError.message).find("huge text") != std::string_view::npos;
  if (doc == nullptr || stopped) {
    // The error record belongs to the parser context, so its text is copied into reason before the
    // context is freed.
    xmlErrorPtr err = xmlCtxtGetLastError(ctxt);
    reason = (err != nullptr && err->message != nullptr) ? trim_copy(err->message)
                                                         : "not well-formed XML";
  }
  xmlFreeParserCtxt(ctxt);
  if (stopped) {
    // The partial tree has no owner yet, so it is freed by hand. Once it is stored in impl, the
    // later throws release it through the destructor.
    xmlFreeDoc(doc);
    if (huge_text) throw DocumentTooLargeError(impl->name + ": document too large: " + text_limit_reason());
    throw XmlError(impl->name + ": cannot parse XML: reading stopped before the end: " + reason);
  }
  if (doc == nullptr) throw XmlError(impl->name + ": cannot parse XML: " + reason);
  impl->doc = doc;
  // Office parts never carry a DTD; one that does is either broken or an
  // entity-expansion attack.
  if (doc->intSubset != nullptr || doc->extSubset != nullptr) {
    throw XmlError(impl->name + ": XML with a DOCTYPE is refused");
  }
  if (xmlDocGetRootElement(doc) == nullptr) throw XmlError(impl->name + ": XML has no root element");
  // Only documents that name a Strict namespace pay for the walk.
  if (bytes.find("http://purl.oclc.org/ooxml/") != std::string_view::npos) {
    adopt_transitional(xmlDocGetRootElement(doc));
  }
  return XmlDocument(std::move(impl));
}

// ------------------------------------------------------------ streaming read

namespace {

// Lives on the stack of one stream_xml call; the C callbacks reach it through the parser's
// _private pointer.
struct StreamState {
  XmlEventHandler* handler = nullptr;
  xmlParserCtxtPtr ctxt = nullptr;
  // The first exception thrown by the handler, kept until the parser has returned and stream_xml
  // can rethrow it.
  std::exception_ptr failure;
  bool doctype = false;
  std::vector<XmlAttribute> attributes;  // reused between elements
};

// A null pointer, as libxml2 gives for the URI of an element without a namespace, becomes an empty
// view. The characters belong to the parser, so a handler must copy what it wants to keep after
// the callback.
std::string_view view(const xmlChar* s) {
  return s == nullptr ? std::string_view() : std::string_view(cstr(s));
}

// Exceptions may not cross libxml2's C frames: each callback keeps the first
// one and stops the parser, and stream_xml rethrows it.
template <typename Fn>
void guarded(void* ctx, Fn&& fn) {
  // The parser is created with null user data, and in that case libxml2 passes its own parser
  // context to the callbacks.
  auto* parser = static_cast<xmlParserCtxtPtr>(ctx);
  auto* state = static_cast<StreamState*>(parser->_private);
  // Should a callback still arrive after the stop, it does nothing, so the first exception is not
  // replaced by a later one.
  if (state->failure) return;
  try {
    fn(*state);
  } catch (...) {
    state->failure = std::current_exception();
    xmlStopParser(parser);
  }
}

void on_start(void* ctx, const xmlChar* local, const xmlChar*, const xmlChar* uri, int, const xmlChar**,
              int nb_attributes, int, const xmlChar** attrs) {
  guarded(ctx, [&](StreamState& st) {
    // Clearing keeps the vector's capacity, which saves an allocation per element. It also means
    // the attributes handed to start_element are overwritten by the next element.
    st.attributes.clear();
    for (int i = 0; i < nb_attributes; ++i) {
      const xmlChar** a = attrs + 5 * i;  // local, prefix, URI, value, value end
      // The value is not null-terminated, so its length comes from the end pointer. With two
      // attributes the second starts at attrs[5], and its value runs from attrs[8] up to attrs[9].
      st.attributes.push_back({view(a[0]), view(a[2]),
                               std::string_view(cstr(a[3]), static_cast<std::size_t>(a[4] - a[3]))});
    }
    st.handler->start_element(view(local), view(uri), st.attributes);
  });
}

void on_end(void* ctx, const xmlChar* local, const xmlChar*, const xmlChar* uri) {
  guarded(ctx, [&](StreamState& st) { st.handler->end_element(view(local), view(uri)); });
}

// Receives both plain text and CDATA. The parser may deliver one text in several calls, so a
// handler has to join the pieces until the next element event.
void on_text(void* ctx, const xmlChar* ch, int len) {
  guarded(ctx, [&](StreamState& st) {
    st.handler->text(std::string_view(cstr(ch), static_cast<std::size_t>(len)));
  });
}

// Office parts never carry a DTD; one that does is refused before any entity
// it declares can be used.
void on_doctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* parser = static_cast<xmlParserCtxtPtr>(ctx);
  // A flag instead of an exception, as this runs inside the parser's C frames; stream_xml turns it
  // into an XmlError once the parser has returned.
  static_cast<StreamState*>(parser->_private)->doctype = true;
  xmlStopParser(parser);
}

}  // namespace

// Parses without building a tree and calls the handler in document order. An error found late in
// the part is thrown after earlier events were already delivered, so the caller must be ready to
// discard what the handler gathered.
void stream_xml(std::string_view bytes, const std::string& name, XmlEventHandler& handler) {
  init_libxml();
  xmlSAXHandler sax{};
  // Without this magic number libxml2 ignores the namespace-aware element callbacks. Callbacks
  // left null by the zero initialisation, such as the one for comments, are skipped.
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = on_start;
  sax.endElementNs = on_end;
  sax.characters = on_text;
  sax.cdataBlock = on_text;
  sax.internalSubset = on_doctype;
  sax.externalSubset = on_doctype;

  StreamState state;
  state.handler = &handler;
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, name.c_str());
  if (ctxt == nullptr) throw XmlError(name + ": cannot create an XML parser");
  // Frees the parser on return and on each throw below. It is declared after state, so the parser
  // goes first and does not outlive the object it points at.
  std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> owner(ctxt, xmlFreeParserCtxt);
  // Has to be set before the first chunk is parsed, because the callbacks follow this pointer
  // without a check.
  ctxt->_private = &state;
  state.ctxt = ctxt;
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);

  // The push parser takes int sizes: feed the part in pieces.
  constexpr std::size_t kPiece = 64u << 10;
  std::size_t at = 0;
  int rc = 0;
  // A do loop, so that an empty part still makes the one call that tells the parser the input has
  // ended. A part of 150000 bytes goes in as 65536, 65536 and 18928 bytes, with the end flag set
  // on the third.
  do {
    const std::size_t n = std::min(kPiece, bytes.size() - at);
    const bool last = at + n == bytes.size();
    rc = xmlParseChunk(ctxt, bytes.data() + at, static_cast<int>(n), last ? 1 : 0);
    at += n;
    if (state.failure || state.doctype || rc != 0 || last) break;
  } while (true);

  // The handler's exception and the DOCTYPE flag are tested before rc, because stopping the parser
  // can itself leave an error code that would hide the real cause.
  if (state.failure) std::rethrow_exception(state.failure);
  if (state.doctype) throw XmlError(name + ": XML with a DOCTYPE is refused");
  if (rc != 0 || ctxt->wellFormed == 0) {
    xmlErrorPtr err = xmlCtxtGetLastError(ctxt);
    const std::string reason = (err != nullptr && err->message != nullptr) ? trim_copy(err->message)
                                                                           : "not well-formed XML";
    throw XmlError(name + ": cannot parse XML: " + reason);
  }
}

// The handle is not null, since parse refuses a document without a root. It carries the address of
// the heap state, which node queries need for the shared XPath context.
XmlNode XmlDocument::root() const { return XmlNode(xmlDocGetRootElement(impl_->doc), impl_.get()); }
const std::string& XmlDocument::name() const { return impl_->name; }

// -------------------------------------------------------------------- XmlNode

namespace {
xmlNodePtr as_node(void* p) { return static_cast<xmlNodePtr>(p); }
}  // namespace

// The local name, without a prefix; a null handle gives "".
std::string XmlNode::name() const {
  if (node_ == nullptr) return {};
  return cstr(as_node(node_)->name);
}

std::string XmlNode::ns_uri() const {
  if (node_ == nullptr) return {};
  xmlNsPtr n = as_node(node_)->ns;
  return (n != nullptr && n->href != nullptr) ? cstr(n->href) : "";
}

// Compares against the URI after Strict ones were replaced at load time, so a transitional
// constant matches either form of document. An empty uri matches an element that has no namespace.
bool XmlNode::is(std::string_view uri, std::string_view local) const {
  if (node_ == nullptr) return false;
  xmlNodePtr n = as_node(node_);
  if (local != cstr(n->name)) return false;
  const char* href = (n->ns != nullptr && n->ns->href != nullptr) ? cstr(n->ns->href) : "";
  return uri == href;
}

bool XmlNode::is_element() const {
  return node_ != nullptr && as_node(node_)->type == XML_ELEMENT_NODE;
}

// An empty uri finds only an attribute without a namespace, so a prefixed attribute needs its URI
// passed. An attribute that is present but empty gives "", while an absent one gives nullopt.
std::optional<std::string> XmlNode::attr(std::string_view local, std::string_view uri) const {
  if (!is_element()) return std::nullopt;
  const std::string l(local);
  xmlAttrPtr a = nullptr;
  if (uri.empty()) {
    a = xmlHasNsProp(as_node(node_), xstr(l), nullptr);
  } else {
    const std::string u(uri);
    a = xmlHasNsProp(as_node(node_), xstr(l), xstr(u));
  }
  // The library can also return a default declared in a DTD, which is a different struct, so the
  // type is checked before the pointer is used as an attribute.
  if (a == nullptr || a->type != XML_ATTRIBUTE_NODE) return std::nullopt;
  // This allocates a new string, which is copied and then released with xmlFree.
  xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
  std::string out = value != nullptr ? cstr(value) : "";
  xmlFree(value);
  return out;
}

// Elements in document order; text, comments and processing instructions between them are left
// out.
std::vector<XmlNode> XmlNode::children() const {
  std::vector<XmlNode> out;
  if (node_ == nullptr) return out;
  for (xmlNodePtr c = as_node(node_)->children; c != nullptr; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) out.push_back(XmlNode(c, doc_));
  }
  return out;
}

std::vector<XmlNode> XmlNode::children(std::string_view uri, std::string_view local) const {
  std::vector<XmlNode> out;
  for (const XmlNode& c : children()) {
    if (c.is(uri, local)) out.push_back(c);
  }
  return out;
}

// Stops at the first match without building a list. With no match it returns a null handle, on
// which the other accessors answer with empty results, so lookups can be chained without a test at
// each step.
XmlNode XmlNode::first_child(std::string_view uri, std::string_view local) const {
  if (node_ == nullptr) return {};
  for (xmlNodePtr c = as_node(node_)->children; c != nullptr; c = c->next) {
    XmlNode n(c, doc_);
    if (c->type == XML_ELEMENT_NODE && n.is(uri, local)) return n;
  }
  return {};
}

// The root's parent in libxml2 is the document itself, not an element, so the root answers with a
// null handle here.
XmlNode XmlNode::parent() const {
  if (node_ == nullptr) return {};
  xmlNodePtr p = as_node(node_)->parent;
  if (p == nullptr || p->type != XML_ELEMENT_NODE) return {};
  return XmlNode(p, doc_);
}

void XmlNode::visit(const std::function<bool(const XmlNode&)>& fn) const {
  if (!is_element()) return;
  // Iterative pre-order walk: documents can nest deeper than the stack likes.
  xmlNodePtr top = as_node(node_);
  xmlNodePtr n = top;
  while (n != nullptr) {
    if (n->type == XML_ELEMENT_NODE) {
      // A false from the callback ends the whole walk, not just the subtree below this element.
      if (!fn(XmlNode(n, doc_))) return;
      if (n->children != nullptr) {
        n = n->children;
        continue;
      }
    }
    while (n != top && n->next == nullptr) n = n->parent;
    // Reaching top again means its subtree is done. This also keeps a top without children from
    // stepping on to its own siblings. For a top holding A and C, with B inside A, the order is
    // top, A, B, C: after B the walk climbs to A, takes C, then climbs to top and ends.
    if (n == top) return;
    n = n->next;
  }
}

// Takes the attributes of any namespace. Namespace declarations are not among them, as libxml2
// keeps those in a separate list.
std::vector<std::string> XmlNode::attribute_values() const {
  std::vector<std::string> out;
  if (!is_element()) return out;
  for (xmlAttrPtr a = as_node(node_)->properties; a != nullptr; a = a->next) {
    xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
    out.emplace_back(value != nullptr ? cstr(value) : "");
    xmlFree(value);
  }
  return out;
}

// Stops at the first value the predicate accepts. The view given to it may point at a buffer freed
// right afterwards, so the predicate must not keep it.
bool XmlNode::any_attribute_value(const std::function<bool(std::string_view)>& pred) const {
  if (!is_element()) return false;
  for (xmlAttrPtr a = as_node(node_)->properties; a != nullptr; a = a->next) {
    xmlNodePtr v = a->children;
    // A value held in a single text node is read in place, without an allocation. One with no node
    // or several goes through xmlNodeGetContent, which joins the pieces.
    if (v != nullptr && v->next == nullptr && v->type == XML_TEXT_NODE && v->content != nullptr) {
      if (pred(cstr(v->content))) return true;  // the usual case: one text child
    } else {
      xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
      const bool hit = pred(value != nullptr ? cstr(value) : "");
      xmlFree(value);
      if (hit) return true;
    }
  }
  return false;
}

// Joins the text of all descendants in document order, not just the text directly under this node.
std::string XmlNode::content() const {
  if (node_ == nullptr) return {};
  xmlChar* value = xmlNodeGetContent(as_node(node_));
  std::string out = value != nullptr ? cstr(value) : "";
  xmlFree(value);
  return out;
}

std::string XmlNode::xml() const {
  if (node_ == nullptr) return {};
  xmlBufferPtr buf = xmlBufferCreate();
  if (buf == nullptr) throw XmlError("cannot allocate an XML buffer");
  // The two zeros switch off indentation, so no white space is added to the content. Declarations
  // made on ancestors are not repeated, so the text may use prefixes that it does not bind itself.
  xmlNodeDump(buf, as_node(node_)->doc, as_node(node_), 0, 0);
  std::string out(cstr(xmlBufferContent(buf)), static_cast<std::size_t>(xmlBufferLength(buf)));
  xmlBufferFree(buf);
  return out;
}

namespace {

// Evaluates `expr` at `node` and hands the result to `take` under the
// document's XPath lock.
template <class Take>
void evaluate(void* node, const std::string& doc_name, const NamespaceMap& namespaces,
              std::mutex& mutex, xmlXPathContextPtr& ctx, std::string& last_error,
              std::string_view expr, Take take) {
  // Held until take has returned, because the context and its result are shared state. The mutex
  // is not recursive, so take must not run another query on the same document.
  std::lock_guard<std::mutex> lock(mutex);
  xmlNodePtr n = as_node(node);
  if (ctx == nullptr) {
    ctx = xmlXPathNewContext(n->doc);
    if (ctx == nullptr) throw XmlError(doc_name + ": cannot create an XPath context");
    for (const auto& [prefix, uri] : namespaces) {
      xmlXPathRegisterNs(ctx, xstr(prefix), xstr(uri));
    }
    ctx->error = record_xpath_error;
    ctx->userData = &last_error;
  }
  // Set for each query, since the context is shared by all nodes of the document; relative
  // expressions start from here.
  ctx->node = n;
  // Keeps the message of an earlier failure from being attached to this one.
  last_error.clear();
  const std::string e(expr);
  xmlXPathObjectPtr result = xmlXPathEvalExpression(xstr(e), ctx);
  if (result == nullptr) {
    throw XmlError(doc_name + ": XPath " + e + " failed: " +
                   (last_error.empty() ? std::string("invalid expression") : last_error));
  }
  try {
    // take fills vectors and may throw; the result object has no owner, so it is freed by hand on
    // both paths.
    take(result);
  } catch (...) {
    xmlXPathFreeObject(result);
    throw;
  }
  xmlXPathFreeObject(result);
}

}  // namespace

// An expression that yields a number, string or boolean gives an empty vector here; strings
// handles those.
std::vector<XmlNode> XmlNode::select(std::string_view xpath) const {
  std::vector<XmlNode> out;
  if (node_ == nullptr) return out;
  auto& impl = *doc_;
  evaluate(node_, impl.name, impl.namespaces, impl.xpath_mutex, impl.xpath, impl.last_xpath_error,
           xpath, [&](xmlXPathObjectPtr r) {
             if (r->type != XPATH_NODESET || r->nodesetval == nullptr) return;
             for (int i = 0; i < r->nodesetval->nodeNr; ++i) {
               out.push_back(XmlNode(r->nodesetval->nodeTab[i], doc_));
             }
           });
  return out;
}

// A node set gives one string per node, and any other result gives exactly one: a count of three
// nodes comes back as {"3"}.
std::vector<std::string> XmlNode::strings(std::string_view xpath) const {
  std::vector<std::string> out;
  if (node_ == nullptr) return out;
  auto& impl = *doc_;
  evaluate(node_, impl.name, impl.namespaces, impl.xpath_mutex, impl.xpath, impl.last_xpath_error,
           xpath, [&](xmlXPathObjectPtr r) {
             if (r->type == XPATH_NODESET) {
               if (r->nodesetval == nullptr) return;
               for (int i = 0; i < r->nodesetval->nodeNr; ++i) {
                 xmlChar* s = xmlXPathCastNodeToString(r->nodesetval->nodeTab[i]);
                 out.emplace_back(s != nullptr ? cstr(s) : "");
                 xmlFree(s);
               }
               return;
             }
             xmlChar* s = xmlXPathCastToString(r);
             out.emplace_back(s != nullptr ? cstr(s) : "");
             xmlFree(s);
           });
  return out;
}

// -------------------------------------------------------------- Relationships

Relationships::Relationships(std::vector<Relationship> items) : items_(std::move(items)) {
  // The map holds positions rather than pointers, so it stays right when the object and its vector
  // are moved.
  for (std::size_t i = 0; i < items_.size(); ++i) by_id_.emplace(items_[i].id, i);  // first wins
}

// The pointer leads into this object's own vector and is good only while the object lives; an
// unknown id gives null.
const Relationship* Relationships::find(std::string_view id) const {
  auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : &items_[it->second];
}

// Gives a part name without a leading slash, or "" when the target names no part in the package.
// With source "word/document.xml" the target "../media/a.png" starts from the folder "word", drops
// it at "..", and becomes "media/a.png".
std::string resolve_part_name(std::string_view source_part, std::string_view target) {
  // Targets are URIs: drop a fragment or query, undo the common escapes of blanks.
  std::string t(target.substr(0, target.find_first_of("#?")));
  for (std::size_t pos; (pos = t.find("%20")) != std::string::npos;) t.replace(pos, 3, " ");
  // A target that was only a fragment is empty by now and names no part.
  if (t.empty() || t.find('\\') != std::string::npos) return {};
  std::vector<std::string> parts;
  // A target with a leading slash counts from the package root, so the source's folder is not
  // used. An empty source_part stands for the package itself and adds no folder either.
  if (t.front() != '/') {
    const std::size_t slash = source_part.rfind('/');
    std::string_view dir = slash == std::string_view::npos ? "" : source_part.substr(0, slash);
    std::size_t start = 0;
    while (start < dir.size()) {
      std::size_t end = dir.find('/', start);
      if (end == std::string_view::npos) end = dir.size();
      if (end > start) parts.emplace_back(dir.substr(start, end - start));
      start = end + 1;
    }
  }
  std::size_t start = 0;
  while (start <= t.size()) {
    std::size_t end = t.find('/', start);
    if (end == std::string::npos) end = t.size();
    const std::string seg = t.substr(start, end - start);
    if (seg == "..") {
      // A ".." with nothing left to drop would climb above the package root, so the whole target
      // is given up rather than clamped to the root.
      if (parts.empty()) return {};  // out of the package
      parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

// -------------------------------------------------------------------- Package

bool is_unsafe_entry_name(std::string_view name) {
  // Refuses absolute names and any backslash, which some systems take for a path separator.
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) return true;
  // A colon in second place marks a Windows drive, as in "C:x".
  if (name.size() >= 2 && name[1] == ':') return true;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view seg = name.substr(start, end - start);
    // Whole segments are compared, so "a..b/c" passes while "a/../b" and "./a" are refused.
    if (seg == ".." || seg == ".") return true;
    start = end + 1;
  }
  return false;
}

struct Package::Impl {
  std::string name;
  Limits limits;
  std::unique_ptr<std::string> bytes;  // kept alive for an archive opened from memory
  zip_t* archive = nullptr;
  std::mutex mutex;        // libzip archives are not safe for concurrent reads
  std::mutex types_mutex;  // guards the content-type tables, read on first use
  std::optional<std::map<std::string, std::string>> defaults;   // extension -> type
  std::optional<std::map<std::string, std::string>> overrides;  // lower-case part -> type

  // Discarding closes the archive without writing. The destructor body runs before the members are
  // destroyed, so bytes is still there while libzip lets go of it.
  ~Impl() {
    if (archive != nullptr) zip_discard(archive);
  }
};

// Package itself holds just a pointer, which is what makes it movable although the mutexes inside
// Impl are not.
Package::Package(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Package::Package(Package&&) noexcept = default;
Package& Package::operator=(Package&&) noexcept = default;
Package::~Package() = default;

namespace {

std::string zip_error_text(int code) {
  zip_error_t err;
  zip_error_init_with_code(&err, code);
  // The text belongs to err, so it is copied before err is finalised.
  std::string out = zip_error_strerror(&err);
  zip_error_fini(&err);
  return out;
}

}  // namespace

// Opening reads the archive's directory; an entry is inflated only when it is read.
Package Package::open(const std::string& path, Limits limits) {
  auto impl = std::make_unique<Impl>();
  impl->name = path;
  impl->limits = limits;
  // A FIFO or device would block or never end: refused before opening.
  if (auto why = platform::os::not_regular_file(path))
    throw PackageError(path + ": not a readable office package (zip): " + *why);
  int code = 0;
  // No strict consistency check: office writers differ in small header
  // details; every entry is still checked (CRC) as it is read.
  impl->archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (impl->archive == nullptr) {
    throw PackageError(path + ": not a readable office package (zip): " + zip_error_text(code));
  }
  return Package(std::move(impl));
}

Package Package::open_bytes(std::string bytes, std::string name, Limits limits) {
  auto impl = std::make_unique<Impl>();
  impl->name = std::move(name);
  impl->limits = limits;
  impl->bytes = std::make_unique<std::string>(std::move(bytes));
  zip_error_t err;
  zip_error_init(&err);
  // The zero tells libzip not to free the buffer, which stays with impl->bytes.
  zip_source_t* src =
      zip_source_buffer_create(impl->bytes->data(), impl->bytes->size(), 0, &err);
  if (src == nullptr) {
    std::string reason = zip_error_strerror(&err);
    zip_error_fini(&err);
    throw PackageError(impl->name + ": cannot read bytes: " + reason);
  }
  impl->archive = zip_open_from_source(src, ZIP_RDONLY, &err);
  if (impl->archive == nullptr) {
    std::string reason = zip_error_strerror(&err);
    zip_error_fini(&err);
    // A successful open takes the source over; after a failed one it is still ours to free.
    zip_source_free(src);
    throw PackageError(impl->name + ": not a readable office package (zip): " + reason);
  }
  zip_error_fini(&err);
  return Package(std::move(impl));
}

const std::string& Package::name() const { return impl_->name; }

namespace {

// Entry names of the archive, the safe ones or the refused ones.
std::vector<std::string> list_entries(zip_t* archive, bool safe) {
  std::vector<std::string> out;
  const zip_int64_t n = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* entry = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (entry == nullptr) continue;
    std::string_view name(entry);
    if (name.empty() || (safe && name.back() == '/')) continue;
    // With safe set this keeps names that pass the check, and otherwise the ones that fail it.
    // Directory entries, whose names end in a slash, are skipped above for the first list only.
    if (is_unsafe_entry_name(name) != safe) out.emplace_back(name);
  }
  return out;
}

}  // namespace

std::vector<std::string> Package::entries() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return list_entries(impl_->archive, true);
}

std::vector<std::string> Package::refused_entries() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return list_entries(impl_->archive, false);
}

namespace {

// Index of a safe entry; part names compare case-insensitively in office
// packages, so an exact match is tried first and then one ignoring case.
zip_int64_t locate(zip_t* archive, std::string_view part) {
  // Gives -1 for a refused name just as for a missing one. The caller must hold the archive mutex.
  if (is_unsafe_entry_name(part)) return -1;
  const std::string p(part);
  zip_int64_t idx = zip_name_locate(archive, p.c_str(), ZIP_FL_ENC_GUESS);
  if (idx < 0) idx = zip_name_locate(archive, p.c_str(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
  return idx;
}

}  // namespace

// Adds up counts per character, so the estimates of consecutive pieces sum to the estimate of the
// whole, which read_limited relies on. For <a b="1">x</a> it gives 14 bytes of text, 2 nodes of
// 136 and 1 attribute of 248, together 534. An equals sign inside text counts as an attribute too,
// which makes the estimate higher.
std::uint64_t estimate_xml_tree_bytes(std::string_view xml) {
  // xmlNode is 120 bytes and xmlAttr 96 (+ a value node), each with about 16
  // bytes of allocator overhead; a closing tag's '<' stands for the text or
  // white-space node between tags.
  constexpr std::uint64_t kPerNode = 136;
  constexpr std::uint64_t kPerAttribute = 96 + 16 + kPerNode;
  std::uint64_t nodes = 0, attributes = 0;
  for (const char c : xml) {
    nodes += c == '<' ? 1 : 0;
    attributes += c == '=' ? 1 : 0;
  }
  return xml.size() + nodes * kPerNode + attributes * kPerAttribute;
}

bool Package::has(std::string_view part) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return locate(impl_->archive, part) >= 0;
}

// The null pointer switches off the XML-only checks, so a picture or another binary part is held
// to the size and ratio limits alone.
std::string Package::read(std::string_view part) const { return read_limited(part, nullptr); }

// Inflates one entry piece by piece and tests each limit as it goes. A non-null tree_bytes marks
// the part as XML and is added to, so the caller has to start it at zero.
std::string Package::read_limited(std::string_view part, std::uint64_t* tree_bytes) const {
  const std::string where = impl_->name + ": entry '" + std::string(part) + "'";
  // Tested ahead of locate, which would otherwise report the refused name as a missing entry.
  if (is_unsafe_entry_name(part)) throw PackageError(where + ": unsafe entry name refused");
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const zip_int64_t idx = locate(impl_->archive, part);
  if (idx < 0) throw PackageError(where + ": no such entry");
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(impl_->archive, static_cast<zip_uint64_t>(idx), 0, &st) != 0) {
    throw PackageError(where + ": cannot stat: " + zip_strerror(impl_->archive));
  }
  const Limits& lim = impl_->limits;
  const std::uint64_t stored = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
  // Turns down an entry by its declared size before anything is inflated; this also bounds the
  // reserve further down.
  if ((st.valid & ZIP_STAT_SIZE) && st.size > lim.max_entry_bytes) {
    throw PackageError(where + ": declared size " + std::to_string(st.size) +
                       " bytes exceeds the inflate limit of " +
                       std::to_string(lim.max_entry_bytes) + " bytes");
  }
  zip_file_t* f = zip_fopen_index(impl_->archive, static_cast<zip_uint64_t>(idx), 0);
  if (f == nullptr) throw PackageError(where + ": cannot open: " + zip_strerror(impl_->archive));
  std::string out;
  if (st.valid & ZIP_STAT_SIZE) out.reserve(static_cast<std::size_t>(st.size));
  char buf[64 * 1024];
  std::string failure;
  // Bytes since the last '<' or '>': a text the parser would stop in is
  // refused after the limit's worth of it, not after the whole part.
  std::uint64_t stretch = 0;
  for (;;) {
    const zip_int64_t got = zip_fread(f, buf, sizeof buf);
    if (got < 0) {
      zip_error_t* e = zip_file_get_error(f);
      failure = std::string("corrupt data: ") + zip_error_strerror(e);
      break;
    }
    if (got == 0) break;
    out.append(buf, static_cast<std::size_t>(got));
    // Reckoned while inflating, so a bomb is refused after the limit's worth
    // of text rather than after all of it.
    if (tree_bytes != nullptr) {
      *tree_bytes += estimate_xml_tree_bytes(std::string_view(buf, static_cast<std::size_t>(got)));
      // The count carries over from one buffer to the next, so a text that crosses a 64 KiB
      // boundary is measured whole. The loop stops once past the limit; otherwise a later '<'
      // would reset the count and hide the excess.
      for (std::size_t i = 0; i < static_cast<std::size_t>(got) && stretch <= kMaxXmlTextBytes; ++i) {
        stretch = buf[i] == '<' || buf[i] == '>' ? 0 : stretch + 1;
      }
      if (stretch > kMaxXmlTextBytes) break;
      if (*tree_bytes > lim.max_xml_tree_bytes) {
        // The opening words select the exception type after the loop, where the same prefix is
        // also cut off by its length. Change them in all three places together.
        failure = "document too large: the part would take more than " +
                  std::to_string(lim.max_xml_tree_bytes >> 20) + " MiB parsed (refused after " +
                  std::to_string(out.size() >> 20) + " MiB of XML), the most one part may take";
        break;
      }
    }
    // Measured on what actually inflates: the directory's sizes can lie.
    if (out.size() > lim.max_entry_bytes) {
      failure = "inflates past the limit of " + std::to_string(lim.max_entry_bytes) + " bytes";
      break;
    }
    // The floor lets small parts with very repetitive content through. Above it, with a max_ratio
    // of 100, an entry stored in 2000 bytes is refused once more than 200000 bytes have come out.
    if (out.size() > lim.ratio_floor_bytes &&
        static_cast<double>(out.size()) > lim.max_ratio * static_cast<double>(std::max<std::uint64_t>(stored, 1))) {
      failure = "inflates more than " + std::to_string(static_cast<long long>(lim.max_ratio)) +
                " times its stored size (" + std::to_string(stored) + " bytes)";
      break;
    }
  }
  // The file handle has no owner, so the loop records its failures and they are thrown only after
  // this close.
  zip_fclose(f);
  if (stretch > kMaxXmlTextBytes) {
    throw DocumentTooLargeError(impl_->name + ": document too large: part '" + std::string(part) + "' holds " +
                                text_limit_reason());
  }
  if (failure.rfind("document too large", 0) == 0) {
    throw DocumentTooLargeError(impl_->name + ": document too large: part '" + std::string(part) + "'" +
                                failure.substr(std::string_view("document too large: the part").size()));
  }
  if (!failure.empty()) throw PackageError(where + ": " + failure);
  return out;
}

// The document is named "package!part", so parse and XPath errors say which part of which file
// they concern.
XmlDocument Package::read_xml(std::string_view part, NamespaceMap namespaces) const {
  std::uint64_t tree_bytes = 0;
  const std::string bytes = read_limited(part, &tree_bytes);
  return XmlDocument::parse(bytes, impl_->name + "!" + std::string(part), std::move(namespaces));
}

// For "word/document.xml" this reads "word/_rels/document.xml.rels", and for an empty part the
// package's own "_rels/.rels". A part without such an entry has no relationships, which is not an
// error.
Relationships Package::relationships(std::string_view part) const {
  std::string rels_name;
  const std::size_t slash = part.rfind('/');
  if (part.empty()) {
    rels_name = "_rels/.rels";
  } else if (slash == std::string_view::npos) {
    rels_name = "_rels/" + std::string(part) + ".rels";
  } else {
    rels_name = std::string(part.substr(0, slash)) + "/_rels/" + std::string(part.substr(slash + 1)) + ".rels";
  }
  if (!has(rels_name)) return Relationships();
  XmlDocument doc = read_xml(rels_name);
  std::vector<Relationship> items;
  for (const XmlNode& rel : doc.root().children()) {
    if (rel.name() != "Relationship") continue;
    Relationship r;
    r.id = rel.attr("Id").value_or("");
    r.type = rel.attr("Type").value_or("");
    r.target = rel.attr("Target").value_or("");
    r.external = rel.attr("TargetMode").value_or("") == "External";
    if (r.id.empty()) continue;  // unusable: nothing can refer to it
    // External targets are not part names, so target_part is resolved for internal ones only. It
    // is "" when the target leads out of the package.
    if (!r.external) r.target_part = resolve_part_name(part, r.target);
    items.push_back(std::move(r));
  }
  return Relationships(std::move(items));
}

namespace {

// The text of a .rels part holding only `kept`, one element per relationship.
std::string relationships_xml(const std::vector<XmlNode>& kept) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships xmlns=\"";
  out += ns::pr;
  out += "\">";
  for (const XmlNode& rel : kept) {
    out += "<Relationship";
    // Just these four attributes are carried over, and one that is absent stays absent, so an
    // internal relationship gains no TargetMode.
    for (const char* attribute : {"Id", "Type", "Target", "TargetMode"}) {
      if (const auto value = rel.attr(attribute)) {
        // attr returned the value decoded, so it has to be escaped again to be valid inside
        // quotes.
        out += std::string(" ") + attribute + "=\"" + platform::text::html_escape(*value, true) + "\"";
      }
    }
    out += "/>";
  }
  return out + "</Relationships>";
}

// Testing the end of the type URI covers both the transitional and the Strict form, which differ
// in the part before it.
bool is_hyperlink(std::string_view type) { return type.ends_with("/hyperlink"); }

}  // namespace

// Works in two passes: first it reads the .rels parts and prepares new text for those that change,
// then it writes the copy. Returns the targets of the dropped relationships. The copy holds what
// entries() lists, so refused names and directory entries are not carried over.
std::vector<std::string> Package::write_without_external_links(const std::string& path) const {
  std::vector<std::string> removed;
  // libzip reads these strings in place when the copy is closed, so the map must stay alive and
  // unchanged until then.
  std::map<std::string, std::string> rewritten;  // .rels part -> its new text
  const std::vector<std::string> names = entries();
  for (const std::string& name : names) {
    if (!lower(name).ends_with(".rels")) continue;
    const XmlDocument doc = read_xml(name);
    std::vector<XmlNode> kept;
    bool changed = false;
    for (const XmlNode& rel : doc.root().children()) {
      if (rel.name() != "Relationship") continue;
      // External hyperlinks are kept; an external relationship of any other type, such as a linked
      // picture, is dropped.
      if (rel.attr("TargetMode").value_or("") == "External" && !is_hyperlink(rel.attr("Type").value_or(""))) {
        removed.push_back(rel.attr("Target").value_or(""));
        changed = true;
        continue;
      }
      kept.push_back(rel);
    }
    // The kept handles point into doc, so the new text has to be made before this turn of the loop
    // ends. Parts without a change are not entered and get copied as they are.
    if (changed) rewritten.emplace(name, relationships_xml(kept));
  }

  const std::string where = "cannot write a copy of " + impl_->name + " to '" + path + "'";
  int code = 0;
  zip_t* out = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (out == nullptr) throw PackageError(where + ": " + zip_error_text(code));
  // The copy reads the source archive while it is written.
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Discarding leaves no half-written copy behind. This lambda throws on each call, so the code
  // after a call to it can rely on the checked condition.
  auto fail = [&](const std::string& reason) {
    zip_discard(out);
    throw PackageError(where + ": " + reason);
  };
  for (const std::string& name : names) {
    const zip_int64_t idx = locate(impl_->archive, name);
    const auto text = rewritten.find(name);
    // A rewritten part comes from memory, and any other entry is taken over in its compressed
    // form, without inflating and deflating it again. locate is called directly because has and
    // read would lock the mutex already held here.
    zip_source_t* src =
        text != rewritten.end()
            ? zip_source_buffer(out, text->second.data(), text->second.size(), 0)
            : zip_source_zip(out, impl_->archive, static_cast<zip_uint64_t>(idx), ZIP_FL_COMPRESSED, 0, -1);
    if (src == nullptr) fail("entry '" + name + "': " + zip_strerror(out));
    if (zip_file_add(out, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
      // The archive takes the source over only when the entry was added.
      zip_source_free(src);
      fail("entry '" + name + "': " + zip_strerror(out));
    }
  }
  // The data is actually read and written here, which is why the source archive's lock is still
  // held. A failed close leaves the archive open, so fail can discard it.
  if (zip_close(out) != 0) fail(zip_strerror(out));
  return removed;
}

// An override for the exact part wins over the default for its extension, and nullopt means
// neither exists. This holds types_mutex while has and read_xml take the archive mutex, so other
// code must not take the two in the opposite order.
std::optional<std::string> Package::content_type(std::string_view part) const {
  std::lock_guard<std::mutex> lock(impl_->types_mutex);
  if (!impl_->defaults) {
    std::map<std::string, std::string> defaults, overrides;
    if (has("[Content_Types].xml")) {
      XmlDocument doc = read_xml("[Content_Types].xml");
      for (const XmlNode& n : doc.root().children()) {
        const std::string type = n.attr("ContentType").value_or("");
        if (n.name() == "Default") {
          defaults[lower(n.attr("Extension").value_or(""))] = type;
        } else if (n.name() == "Override") {
          std::string name = n.attr("PartName").value_or("");
          // Override names start with a slash and archive entry names do not: "/word/document.xml"
          // is stored as "word/document.xml".
          if (!name.empty() && name.front() == '/') name.erase(0, 1);
          overrides[lower(name)] = type;
        }
      }
    }
    impl_->overrides = std::move(overrides);
    // Set last, as this is the member tested above. If reading the part throws, both tables stay
    // unset and the next call tries again.
    impl_->defaults = std::move(defaults);
  }
  const std::string key = lower(part);
  if (auto it = impl_->overrides->find(key); it != impl_->overrides->end()) return it->second;
  const std::size_t dot = key.rfind('.');
  const std::size_t slash = key.rfind('/');
  // The dot must come after the last slash, or a folder such as "a.b/c" would be read as having
  // the extension "b/c".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    if (auto it = impl_->defaults->find(key.substr(dot + 1)); it != impl_->defaults->end()) {
      return it->second;
    }
  }
  return std::nullopt;
}

}  // namespace platform::office
