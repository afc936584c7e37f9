// SPDX-License-Identifier: GPL-3.0-or-later
// The HTML report: the games as JSON data inside the page, and the script that draws them.
#include "tools/report.h"

#include <cstdio>
#include <fstream>

namespace {
// The page around the data. The script draws everything; an error anywhere is written into the
// page (id "page-error") so that a test can find it in the DOM.
constexpr const char* PAGE_HEAD = R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<title>Game analysis</title>
<style>
body{font-family:sans-serif;margin:16px;background:#f4f1ea;color:#222}
section{background:#fff;border:1px solid #ccc;border-radius:6px;padding:12px;margin-bottom:20px}
h2{margin:0 0 4px 0;font-size:18px}
.summary{font-size:13px;color:#444;margin:2px 0}
.row{display:flex;flex-wrap:wrap;gap:16px;margin-top:8px}
.moves{max-width:420px;max-height:340px;overflow:auto;font-size:14px;line-height:1.7}
.move{cursor:pointer;padding:1px 3px;border-radius:3px}
.move.sel{background:#3b6fb6;color:#fff}
.m1{color:#c89400;font-weight:bold}.m2{color:#d46a00;font-weight:bold}.m3{color:#c00;font-weight:bold}
.info{font-size:13px;margin-top:6px;min-height:2.6em}
#page-error{background:#c00;color:#fff;padding:8px}
</style></head><body>
<h1 style="font-size:20px">Game analysis</h1>
<div id="games"></div>
<script>
window.onerror = function (message, source, line) {
  var box = document.createElement('div');
  box.id = 'page-error';
  box.textContent = 'Error: ' + message + ' (line ' + line + ')';
  document.body.insertBefore(box, document.body.firstChild);
};
</script>
<script>
var DATA = )";

constexpr const char* PAGE_SCRIPT = R"(;
var SVG = 'http://www.w3.org/2000/svg';
var GLYPHS = {K:'\u2654',Q:'\u2655',R:'\u2656',B:'\u2657',N:'\u2658',P:'\u2659',
              k:'\u265A',q:'\u265B',r:'\u265C',b:'\u265D',n:'\u265E',p:'\u265F'};
function el(name, attrs, parent) {
  var node = document.createElementNS(SVG, name);
  for (var key in attrs) node.setAttribute(key, attrs[key]);
  if (parent) parent.appendChild(node);
  return node;
}
function html(name, cls, text, parent) {
  var node = document.createElement(name);
  if (cls) node.className = cls;
  if (text !== undefined) node.textContent = text;
  if (parent) parent.appendChild(node);
  return node;
}
// White's expected score from an evaluation in centipawns: the model of the annotations.
function expected(cp) { return 1 / (1 + Math.exp(-0.00368208 * cp)); }
function drawBoard(svg, placement, from) {
  while (svg.firstChild) svg.removeChild(svg.firstChild);
  var size = 40, rows = placement.split('/');
  for (var r = 0; r < 8; r++) for (var f = 0; f < 8; f++)
    el('rect', {x: f * size, y: r * size, width: size, height: size, 'class': 'square',
                fill: (r + f) % 2 ? '#b58863' : '#f0d9b5'}, svg);
  for (r = 0; r < 8 && r < rows.length; r++) {
    var f = 0;
    for (var i = 0; i < rows[r].length; i++) {
      var c = rows[r][i];
      if (c >= '1' && c <= '8') { f += +c; continue; }
      var glyph = GLYPHS[c.toLowerCase()];
      var white = c === c.toUpperCase();
      var text = el('text', {x: f * size + size / 2, y: r * size + size * 0.8, 'text-anchor': 'middle',
        'font-size': size * 0.85, fill: white ? '#fff' : '#111', stroke: white ? '#111' : '#fff',
        'stroke-width': white ? 1.2 : 0.6, 'class': 'piece',
        'font-family': 'DejaVu Sans, FreeSerif, Symbola, serif'}, svg);
      text.textContent = glyph;
      f++;
    }
  }
  for (f = 0; f < 8; f++) {
    var file = el('text', {x: f * size + 2, y: 8 * size - 2, 'font-size': 9, fill: '#555'}, svg);
    file.textContent = 'abcdefgh'[f];
  }
}
function drawGame(game, index) {
  var section = html('section', '', undefined, document.getElementById('games'));
  html('h2', '', (game.white || '?') + ' \u2013 ' + (game.black || '?') + '  ' + game.result, section);
  html('div', 'summary', game.event + (game.date ? ', ' + game.date : ''), section);
  html('div', 'summary', game.summary[0], section);
  html('div', 'summary', game.summary[1], section);
  var width = 640, height = 160, n = game.moves.length;
  var graph = el('svg', {width: width, height: height, viewBox: '0 0 ' + width + ' ' + height,
                         'class': 'graph', id: 'graph' + index}, section);
  el('rect', {x: 0, y: 0, width: width, height: height, fill: '#4a4a4a'}, graph);
  function px(ply) { return n ? ply * width / n : 0; }
  function py(cp) { return height * (1 - expected(cp)); }
  var area = 'M 0 ' + height / 2, line = 'M 0 ' + height / 2;
  for (var i = 0; i < n; i++) {
    area += ' L ' + px(i + 1).toFixed(1) + ' ' + py(game.moves[i].cp).toFixed(1);
    line += ' L ' + px(i + 1).toFixed(1) + ' ' + py(game.moves[i].cp).toFixed(1);
  }
  area += ' L ' + width + ' ' + height + ' L 0 ' + height + ' Z';
  el('path', {d: area, fill: '#f2f2f2', 'class': 'eval-area'}, graph);
  el('path', {d: line, fill: 'none', stroke: '#3b6fb6', 'stroke-width': 2, 'class': 'eval-line'}, graph);
  el('line', {x1: 0, y1: height / 2, x2: width, y2: height / 2, stroke: '#999', 'stroke-dasharray': '4 3'}, graph);
  var colours = ['', '#c89400', '#d46a00', '#c00'];
  for (i = 0; i < n; i++) if (game.moves[i].mark)
    el('circle', {cx: px(i + 1), cy: py(game.moves[i].cp), r: 4, fill: colours[game.moves[i].mark]}, graph);
  var cursor = el('line', {x1: 0, y1: 0, x2: 0, y2: height, stroke: '#3b6fb6', 'stroke-width': 1}, graph);

  var row = html('div', 'row', undefined, section);
  var board = el('svg', {width: 320, height: 320, viewBox: '0 0 320 320', 'class': 'board',
                         id: 'board' + index}, row);
  var right = html('div', '', undefined, row);
  var list = html('div', 'moves', undefined, right);
  var info = html('div', 'info', '', right);
  var spans = [];
  var symbols = ['', '?!', '?', '??'];
  for (i = 0; i < n; i++) {
    var m = game.moves[i];
    if (m.white || i === 0) html('span', '', m.number + (m.white ? '. ' : '... '), list);
    var span = html('span', 'move', m.san, list);
    if (m.mark) html('span', 'm' + m.mark, symbols[m.mark], span);
    span.setAttribute('data-ply', i + 1);
    span.onclick = (function (ply) { return function () { select(ply); }; })(i + 1);
    spans.push(span);
    list.appendChild(document.createTextNode(' '));
  }
  var current = 0;
  function select(ply) {
    current = Math.max(0, Math.min(n, ply));
    for (var k = 0; k < spans.length; k++) spans[k].className = 'move' + (k + 1 === current ? ' sel' : '');
    drawBoard(board, current ? game.moves[current - 1].placement : game.start);
    cursor.setAttribute('x1', px(current)); cursor.setAttribute('x2', px(current));
    if (!current) { info.textContent = 'Start position'; return; }
    var mv = game.moves[current - 1];
    info.textContent = mv.number + (mv.white ? '. ' : '... ') + mv.san + symbols[mv.mark] + '  ' + mv.text +
      (mv.better ? '  \u2014 better: ' + mv.better : '');
  }
  graph.addEventListener('mousemove', function (event) {
    var box = graph.getBoundingClientRect();
    select(Math.round((event.clientX - box.left) / box.width * n));
  });
  section.tabIndex = 0;
  section.addEventListener('keydown', function (event) {
    if (event.key === 'ArrowLeft') select(current - 1);
    if (event.key === 'ArrowRight') select(current + 1);
  });
  select(n);
}
for (var g = 0; g < DATA.length; g++) drawGame(DATA[g], g);
if (!DATA.length) html('p', '', 'No game was analysed.', document.getElementById('games'));
document.body.setAttribute('data-drawn', String(DATA.length));
</script>
</body></html>
)";

std::string field(const char* name, const std::string& value) {
    return std::string("\"") + name + "\":" + jsonString(value);
}
}  // namespace

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\')
            out += std::string("\\") + char(c);
        else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80
                   && (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else
            out += char(c);
    }
    return out + "\"";
}

bool writeReport(const std::vector<games::AnnotatedGame>& annotated, const std::string& source,
                 const std::string& path) {
    std::string data = "[";
    for (const games::AnnotatedGame& one : annotated) {
        const games::PgnGame& game = *one.game;
        data += data.size() > 1 ? ",\n{" : "\n{";
        data += field("white", games::tagValue(game, "White")) + ","
              + field("black", games::tagValue(game, "Black")) + ","
              + field("event", games::tagValue(game, "Event").empty() ? source : games::tagValue(game, "Event")) + ","
              + field("date", games::tagValue(game, "Date")) + "," + field("result", game.result) + ","
              + field("start", one.startPlacement) + ",\"summary\":["
              + jsonString(games::summaryText(one.sides[0], "White")) + ","
              + jsonString(games::summaryText(one.sides[1], "Black")) + "],\"moves\":[";
        for (std::size_t i = 0; i < one.notes.size(); ++i) {
            const games::MoveNote& note = one.notes[i];
            std::string better;
            for (const std::string& san : note.better)
                better += (better.empty() ? "" : " ") + san;
            if (!better.empty())
                better += " (" + games::evaluationText(note.betterEvaluation, note.betterDepth) + ")";
            data += std::string(i ? ",\n" : "\n") + "{" + field("san", note.san)
                  + ",\"white\":" + (note.whiteMoved ? "true" : "false")
                  + ",\"number\":" + std::to_string(note.number)
                  + ",\"cp\":" + std::to_string(games::clampedCentipawns(note.after))
                  + ",\"mark\":" + std::to_string(int(note.mark)) + ","
                  + field("text", note.ending.empty() ? games::evaluationText(note.after, note.depth)
                                                      : note.ending)
                  + "," + field("better", better) + "," + field("placement", note.placement) + "}";
        }
        data += "]}";
    }
    data += "]";
    std::ofstream out(path, std::ios::binary);
    out << PAGE_HEAD << data << PAGE_SCRIPT;
    return bool(out);
}
