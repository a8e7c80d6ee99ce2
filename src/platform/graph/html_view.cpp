// The HTML view: one page with the graph data and a small canvas renderer
// inlined, so it opens from disk with no network and no further files.
//
// The renderer lays nodes out by breadth-first level from the roots (nodes
// without in-edges), then, when physics is enabled, relaxes the layout with a
// spring model (spring length from the options) for a bounded number of
// frames. Mouse: drag the background to pan, the wheel to zoom, drag a node to
// move it; hovering a node or an edge shows its title. When the first frame is
// drawn the page sets data-rendered="<nodes> <edges>" on <body>, which the
// headless-browser test reads.
#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/graph/graph.hpp"
#include "platform/text/json.hpp"

namespace platform::graph {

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

const char* const kPageHead = R"HTML(<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<title>graph</title>
<style>
html, body { margin: 0; padding: 0; width: 100%; height: 100%; overflow: hidden;
  font-family: sans-serif; background: #ffffff; }
#network { width: 100%; height: 100%; display: block; }
#tip { position: absolute; display: none; max-width: 480px; padding: 4px 6px;
  background: #f5f4ed; border: 1px solid #808074; font-size: 12px;
  white-space: pre-wrap; pointer-events: none; }
</style>
</head>
<body>
<canvas id="network"></canvas>
<div id="tip"></div>
<script type="application/json" id="graph-data">)HTML";

const char* const kBetweenDataAndOptions = R"HTML(</script>
<script type="application/json" id="graph-options">)HTML";

const char* const kPageTail = R"HTML(</script>
<script>
(function () {
  "use strict";
  var data = JSON.parse(document.getElementById("graph-data").textContent);
  var options = JSON.parse(document.getElementById("graph-options").textContent);
  var physics = options.physics || {};
  var barnes = options.barnesHut || physics.barnesHut || {};
  var physicsOn = physics.enabled !== false;
  var springLength = typeof barnes.springLength === "number" ? barnes.springLength : 95;

  function text(v) {
    if (v === undefined || v === null) return "";
    return typeof v === "string" ? v : JSON.stringify(v);
  }
  function edgeColor(c, highlighted) {
    if (typeof c === "string") return c;
    if (c && typeof c === "object") return (highlighted && c.highlight) || c.color || "#848484";
    return "#848484";
  }

  var nodes = [], index = new Map();
  (data.nodes || []).forEach(function (n) {
    var label = n.label !== undefined ? n.label : (n.title !== undefined ? n.title : n.id);
    var node = { id: n.id, label: text(label), title: text(n.title !== undefined ? n.title : n.id),
                 x: 0, y: 0, vx: 0, vy: 0, fixed: false, out: [], inn: 0 };
    index.set(JSON.stringify(n.id), node);
    nodes.push(node);
  });
  var edges = [];
  (data.links || data.edges || []).forEach(function (e) {
    var s = index.get(JSON.stringify(e.source)), t = index.get(JSON.stringify(e.target));
    if (!s || !t) return;
    var w = typeof e.weight === "number" ? e.weight : 1;
    edges.push({ s: s, t: t, title: text(e.title), width: Math.max(1, Math.min(w, 10)), color: e.color });
    s.out.push(t);
    t.inn += 1;
  });

  // Initial layout: breadth-first levels from the roots, one row per level.
  (function layout() {
    var level = new Map(), queue = [];
    nodes.forEach(function (n) { if (n.inn === 0) { level.set(n, 0); queue.push(n); } });
    if (queue.length === 0 && nodes.length) { level.set(nodes[0], 0); queue.push(nodes[0]); }
    for (var qi = 0; qi < queue.length; qi++) {
      var cur = queue[qi];
      cur.out.forEach(function (t) { if (!level.has(t)) { level.set(t, level.get(cur) + 1); queue.push(t); } });
      if (qi === queue.length - 1) {
        nodes.forEach(function (n) { if (!level.has(n)) { level.set(n, 0); queue.push(n); } });
      }
    }
    var rows = new Map();
    nodes.forEach(function (n) {
      var l = level.get(n) || 0;
      if (!rows.has(l)) rows.set(l, []);
      rows.get(l).push(n);
    });
    rows.forEach(function (row, l) {
      row.forEach(function (n, i) {
        n.x = (i - (row.length - 1) / 2) * springLength * 0.6;
        n.y = l * springLength;
      });
    });
  })();

  var canvas = document.getElementById("network"), ctx = canvas.getContext("2d");
  var tip = document.getElementById("tip");
  var view = { x: 0, y: 0, scale: 1 };
  var hover = null, dragging = null, panning = null, frames = 0, drawnOnce = false;
  var maxFrames = nodes.length > 2000 ? 60 : 300;

  function fit() {
    if (!nodes.length) return;
    var minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
    nodes.forEach(function (n) {
      minX = Math.min(minX, n.x); maxX = Math.max(maxX, n.x);
      minY = Math.min(minY, n.y); maxY = Math.max(maxY, n.y);
    });
    var w = canvas.width, h = canvas.height;
    var s = Math.min(w / (maxX - minX + 200), h / (maxY - minY + 200));
    view.scale = Math.max(0.05, Math.min(s, 2));
    view.x = w / 2 - view.scale * (minX + maxX) / 2;
    view.y = h / 2 - view.scale * (minY + maxY) / 2;
  }
  function resize() {
    canvas.width = window.innerWidth || 800;
    canvas.height = window.innerHeight || 600;
  }
  function step() {
    var k = springLength, i, j, a, b, dx, dy, d2, d, f;
    for (i = 0; i < nodes.length; i++) {
      a = nodes[i];
      var limit = nodes.length > 600 ? 40 : nodes.length;
      for (j = 1; j <= limit; j++) {
        b = nodes[(i + j * 7919) % nodes.length];
        if (b === a) continue;
        dx = a.x - b.x; dy = a.y - b.y; d2 = dx * dx + dy * dy + 0.01;
        if (d2 > 9 * k * k) continue;
        f = (k * k) / d2 * 0.05;
        a.vx += dx * f; a.vy += dy * f;
      }
    }
    edges.forEach(function (e) {
      dx = e.t.x - e.s.x; dy = e.t.y - e.s.y; d = Math.sqrt(dx * dx + dy * dy) + 0.01;
      f = (d - k) / d * 0.02;
      e.s.vx += dx * f; e.s.vy += dy * f; e.t.vx -= dx * f; e.t.vy -= dy * f;
    });
    nodes.forEach(function (n) {
      if (n.fixed) { n.vx = n.vy = 0; return; }
      n.vx *= 0.6; n.vy *= 0.6;
      n.x += Math.max(-50, Math.min(50, n.vx)); n.y += Math.max(-50, Math.min(50, n.vy));
    });
  }
  function draw() {
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    ctx.setTransform(view.scale, 0, 0, view.scale, view.x, view.y);
    edges.forEach(function (e) {
      var hl = hover === e || hover === e.s || hover === e.t;
      ctx.strokeStyle = edgeColor(e.color, hl);
      ctx.lineWidth = e.width / Math.max(view.scale, 0.2);
      ctx.beginPath(); ctx.moveTo(e.s.x, e.s.y); ctx.lineTo(e.t.x, e.t.y); ctx.stroke();
      var dx = e.t.x - e.s.x, dy = e.t.y - e.s.y, d = Math.sqrt(dx * dx + dy * dy) || 1;
      var ux = dx / d, uy = dy / d, tx = e.t.x - ux * 10, ty = e.t.y - uy * 10;
      ctx.fillStyle = ctx.strokeStyle;
      ctx.beginPath(); ctx.moveTo(tx, ty);
      ctx.lineTo(tx - ux * 8 - uy * 4, ty - uy * 8 + ux * 4);
      ctx.lineTo(tx - ux * 8 + uy * 4, ty - uy * 8 - ux * 4);
      ctx.fill();
    });
    ctx.font = "12px sans-serif";
    ctx.textAlign = "center";
    nodes.forEach(function (n) {
      ctx.fillStyle = hover === n ? "#ff9f1a" : "#97c2fc";
      ctx.strokeStyle = "#2b7ce9";
      ctx.lineWidth = 1 / Math.max(view.scale, 0.2);
      ctx.beginPath(); ctx.arc(n.x, n.y, 10, 0, 2 * Math.PI); ctx.fill(); ctx.stroke();
      ctx.fillStyle = "#343434";
      var l = n.label.length > 40 ? n.label.slice(0, 40) + "\u2026" : n.label;
      ctx.fillText(l, n.x, n.y + 24);
    });
    if (!drawnOnce) {
      drawnOnce = true;
      document.body.setAttribute("data-rendered", nodes.length + " " + edges.length);
    }
  }
  function tick() {
    if (physicsOn && frames < maxFrames && !dragging) { step(); frames++; }
    draw();
    if (physicsOn && frames < maxFrames) window.requestAnimationFrame(tick);
  }
  function toWorld(ev) {
    return { x: (ev.clientX - view.x) / view.scale, y: (ev.clientY - view.y) / view.scale };
  }
  function pick(p) {
    var r = 12, best = null;
    nodes.forEach(function (n) {
      var dx = n.x - p.x, dy = n.y - p.y;
      if (dx * dx + dy * dy <= r * r) best = n;
    });
    if (best) return best;
    var tol = 4 / view.scale;
    edges.forEach(function (e) {
      var dx = e.t.x - e.s.x, dy = e.t.y - e.s.y, len2 = dx * dx + dy * dy || 1;
      var t = Math.max(0, Math.min(1, ((p.x - e.s.x) * dx + (p.y - e.s.y) * dy) / len2));
      var qx = e.s.x + t * dx - p.x, qy = e.s.y + t * dy - p.y;
      if (qx * qx + qy * qy <= tol * tol) best = e;
    });
    return best;
  }
  canvas.addEventListener("mousedown", function (ev) {
    var hit = pick(toWorld(ev));
    if (hit && hit.label !== undefined) { dragging = hit; hit.fixed = true; }
    else panning = { x: ev.clientX - view.x, y: ev.clientY - view.y };
  });
  window.addEventListener("mouseup", function () {
    if (dragging) dragging.fixed = false;
    dragging = null; panning = null;
  });
  canvas.addEventListener("mousemove", function (ev) {
    var p = toWorld(ev);
    if (dragging) { dragging.x = p.x; dragging.y = p.y; draw(); return; }
    if (panning) { view.x = ev.clientX - panning.x; view.y = ev.clientY - panning.y; draw(); return; }
    var hit = pick(p);
    if (hit !== hover) { hover = hit; draw(); }
    if (hit && hit.title) {
      tip.textContent = hit.title;
      tip.style.left = (ev.clientX + 12) + "px"; tip.style.top = (ev.clientY + 12) + "px";
      tip.style.display = "block";
    } else {
      tip.style.display = "none";
    }
  });
  canvas.addEventListener("wheel", function (ev) {
    ev.preventDefault();
    var f = ev.deltaY < 0 ? 1.1 : 1 / 1.1;
    view.x = ev.clientX - (ev.clientX - view.x) * f;
    view.y = ev.clientY - (ev.clientY - view.y) * f;
    view.scale *= f;
    draw();
  }, { passive: false });
  window.addEventListener("resize", function () { resize(); draw(); });

  resize();
  if (physicsOn) { for (var i = 0; i < 30; i++) step(); }
  fit();
  draw();
  if (physicsOn) window.requestAnimationFrame(tick);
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
