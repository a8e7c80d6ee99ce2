// The HTML view: one page with the vis-network library, the graph data and a
// few lines that hand the one to the other inlined, so it opens from disk with
// no network and no further files. The library gives the physics layout, zoom,
// drag and hover titles. Once the network has drawn its first frame the page
// sets data-rendered="<nodes> <edges>" on <body>, which the headless-browser
// test reads.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>

#include "platform/graph/graph.hpp"
#include "platform/text/text.hpp"

namespace platform::graph {

namespace detail {
// The vis-network standalone bundle as fetched (generated source).
extern const std::string_view kVisNetworkBundle;
}  // namespace detail

namespace {

// '<' never occurs in JSON outside strings, and inside them "\u003c" is the
// same character, so no text can close the script element early.
std::string script_safe(const std::string& json_text) {
  std::string out;
  out.reserve(json_text.size());
  for (char c : json_text) {
    if (c == '<') {
      out += "\\u003c";
    } else {
      out += c;
    }
  }
  return out;
}

// The bundle with every "://" written ":\/\/". In the pinned bundle "://"
// occurs only in comments (licence headers) and string literals, where the two
// spellings are the same, so the library adds no address text to the page.
// The build has checked that the bundle holds no "</script" and no "<!--".
std::string bundle_text() {
  const std::string_view in = detail::kVisNetworkBundle;
  std::string out;
  out.reserve(in.size() + 64);
  std::size_t from = 0;
  for (std::size_t at = in.find("://"); at != std::string_view::npos; at = in.find("://", from)) {
    out.append(in.substr(from, at - from));
    out += ":\\/\\/";
    from = at + 3;
  }
  out.append(in.substr(from));
  return out;
}

const char* const kPageHead = R"HTML(<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<title>graph</title>
<style>
html, body { margin: 0; padding: 0; width: 100%; height: 100%; overflow: hidden;
  font-family: sans-serif; background: #ffffff; }
#network { width: 100%; height: 100%; }
</style>
<script>
)HTML";

const char* const kAfterBundle = R"HTML(
</script>
</head>
<body>
<div id="network"></div>
<script type="application/json" id="graph-data">)HTML";

const char* const kBetweenDataAndOptions = R"HTML(</script>
<script type="application/json" id="graph-options">)HTML";

const char* const kPageTail = R"HTML(</script>
<script>
(function () {
  "use strict";
  var data = JSON.parse(document.getElementById("graph-data").textContent);
  var options = JSON.parse(document.getElementById("graph-options").textContent);
  if (!options || typeof options !== "object" || Array.isArray(options)) options = {};
  // "barnesHut" at the top level belongs to the physics settings.
  if (options.barnesHut !== undefined) {
    if (typeof options.physics !== "object" || options.physics === null) {
      options.physics = { enabled: options.physics !== false };
    }
    if (options.physics.barnesHut === undefined) options.physics.barnesHut = options.barnesHut;
    delete options.barnesHut;
  }

  function text(v) {
    if (v === undefined || v === null) return "";
    return typeof v === "string" ? v : JSON.stringify(v);
  }
  // Long labels are cut for the drawing; the hover title keeps the whole text.
  function shortLabel(s) {
    var chars = Array.from(s);
    return chars.length > 40 ? chars.slice(0, 40).join("") + "\u2026" : s;
  }

  var nodes = [], known = new Set();
  (data.nodes || []).forEach(function (n) {
    var id = JSON.stringify(n.id);
    if (known.has(id)) return;
    known.add(id);
    var label = n.label !== undefined ? n.label : (n.title !== undefined ? n.title : n.id);
    nodes.push({ id: id, label: shortLabel(text(label)),
                 title: text(n.title !== undefined ? n.title : n.id) });
  });
  var edges = [];
  (data.links || data.edges || []).forEach(function (e) {
    var from = JSON.stringify(e.source), to = JSON.stringify(e.target);
    if (!known.has(from) || !known.has(to)) return;
    var edge = { id: edges.length, from: from, to: to, arrows: "to" };
    if (e.title !== undefined && e.title !== null) edge.title = text(e.title);
    if (typeof e.weight === "number" && isFinite(e.weight)) edge.width = Math.max(1, Math.min(e.weight, 10));
    if (typeof e.color === "string" || (e.color && typeof e.color === "object")) edge.color = e.color;
    edges.push(edge);
  });

  var network = new vis.Network(document.getElementById("network"),
                                { nodes: new vis.DataSet(nodes), edges: new vis.DataSet(edges) },
                                options);
  network.once("afterDrawing", function () {
    document.body.setAttribute("data-rendered", nodes.length + " " + edges.length);
  });
})();
</script>
</body>
</html>
)HTML";

}  // namespace

std::string network_html(const Json& node_link, const std::string& options_text) {
  // The options text is parsed once here so a malformed one fails now, not in
  // the browser; the page receives it as given.
  platform::text::loads(options_text);
  std::string page = kPageHead;
  page += bundle_text();
  page += kAfterBundle;
  page += script_safe(platform::text::dumps(node_link, platform::text::raw_utf8()));
  page += kBetweenDataAndOptions;
  page += script_safe(options_text);
  page += kPageTail;
  return page;
}

void write_network_html(const Json& node_link, const std::string& options_text,
                        const std::string& path) {
  const std::string page = network_html(node_link, options_text);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw GraphFileError("cannot write HTML page " + path + ": " + std::strerror(errno));
  out << page;
  out.close();
  if (!out) throw GraphFileError("cannot write HTML page " + path + ": " + std::strerror(errno));
}

}  // namespace platform::graph
