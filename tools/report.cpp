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
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Game analysis</title>
<style>
body{font-family:sans-serif;margin:16px;background:#f4f1ea;color:#222}
section{background:#fff;border:1px solid #ccc;border-radius:6px;padding:12px;margin-bottom:20px}
section:focus{outline:none}
section:focus-visible .move.sel{box-shadow:0 0 0 2px #f5b700}
h2{margin:0 0 4px 0;font-size:18px;overflow-wrap:anywhere}
.summary{font-size:13px;color:#444;margin:2px 0}
table.sides{border-collapse:collapse;font-size:13px;margin:6px 0}
table.sides td,table.sides th{padding:2px 8px 2px 0;text-align:left}
table.sides td.num{text-align:right}
.accuracy{font-weight:bold;font-size:15px}
.graph-box{width:100%;margin-top:6px}
.graph{display:block;width:100%;height:178px;cursor:crosshair}
.row{display:flex;flex-wrap:wrap;gap:16px;margin-top:8px}
.board-box{display:flex;gap:6px;max-width:100%}
.evalbar{flex:none;width:14px;background:#333;border:1px solid #777;position:relative}
.evalbar div{position:absolute;left:0;right:0;background:#f4f4f4}
.board{display:block;width:360px;max-width:calc(100% - 20px);height:auto;flex:0 1 auto}
.controls{margin-top:6px}
.controls button{font-size:13px;margin-right:6px}
.right{flex:1 1 260px;min-width:0}
.moves{position:relative;max-width:420px;max-height:340px;overflow:auto;font-size:14px;line-height:1.8}
.move{cursor:pointer;padding:1px 3px;border-radius:3px}
.move.sel{background:#3b6fb6;color:#fff}
.mark{font-weight:bold;color:#fff;border-radius:3px;padding:0 3px;margin-left:2px;font-size:12px}
.m1{background:#8a6200}.m2{background:#b34700}.m3{background:#b00020}
.info{font-size:13px;margin-top:6px;min-height:2.6em}
#page-error{background:#c00;color:#fff;padding:8px}
@media (max-width:500px){body{margin:6px}section{padding:8px}}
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

// The pieces are drawn here, each in a box of 100 by 100 units standing on the same base: a white
// piece is filled white with a black outline, a black one filled black, so that no font decides
// what a piece looks like. Every piece is solid around (50, 66), where the test of the page reads
// its colour in a screenshot.
constexpr const char* PAGE_SCRIPT = R"(;
var SVG = 'http://www.w3.org/2000/svg';
var BASE = 'M22 90 L78 90 L78 85 Q78 80 73 80 L27 80 Q22 80 22 85 Z';
var COLLAR = 'M25 74 L75 74 L78 80 L22 80 Z';
var PIECES = {
  p: {shapes: ['M34 80 Q36 60 43 52 L57 52 Q64 60 66 80 Z', 'M37 52 Q50 44 63 52 Q50 56 37 52 Z'],
      circles: [[50, 32, 12]], lines: []},
  r: {shapes: ['M30 80 L33 46 L67 46 L70 80 Z',
               'M26 46 L26 22 L36 22 L36 30 L45 30 L45 22 L55 22 L55 30 L64 30 L64 22 L74 22 L74 46 Z'],
      circles: [], lines: [[33, 46, 67, 46], [31, 73, 69, 73]]},
  n: {shapes: ['M70 80 L30 80 C30 66 38 58 47 52 C40 55 32 58 26 53 C20 48 24 40 31 36 '
               + 'C38 29 43 22 48 18 L51 9 L58 17 C71 21 79 36 77 55 C76 66 70 73 70 80 Z'],
      circles: [], lines: [[38, 33, 44, 31], [55, 24, 60, 40]]},
  b: {shapes: ['M50 21 C30 36 32 56 38 66 L62 66 C68 56 70 36 50 21 Z', 'M36 66 L64 66 L66 74 L34 74 Z',
               COLLAR],
      circles: [[50, 15, 6]], lines: [[56, 33, 46, 47], [38, 66, 62, 66]]},
  q: {shapes: ['M25 74 L18 34 L30 54 L34 26 L43 50 L50 22 L57 50 L66 26 L70 54 L82 34 L75 74 Z', COLLAR],
      circles: [[18, 30, 5], [34, 22, 5], [50, 18, 5], [66, 22, 5], [82, 30, 5]],
      lines: [[24, 57, 76, 57]]},
  k: {shapes: ['M46 6 L54 6 L54 13 L61 13 L61 20 L54 20 L54 28 L46 28 L46 20 L39 20 L39 13 L46 13 Z',
               'M25 74 C13 58 20 36 36 38 C43 39 47 44 50 50 C53 44 57 39 64 38 C80 36 87 58 75 74 Z',
               COLLAR, 'M44 40 Q50 30 56 40 L50 50 Z'],
      circles: [], lines: [[24, 57, 76, 57]]}
};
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
function drawPiece(svg, letter, x, y, size) {
  var white = letter === letter.toUpperCase(), shape = PIECES[letter.toLowerCase()];
  var group = el('g', {'class': 'piece', 'data-piece': letter,
                       transform: 'translate(' + x + ' ' + y + ') scale(' + size / 100 + ')'}, svg);
  var body = {fill: white ? '#fbfbfb' : '#1c1c1c', stroke: '#000', 'stroke-width': 3,
              'stroke-linejoin': 'round'};
  el('path', Object.assign({d: BASE}, body), group);
  shape.shapes.forEach(function (d) { el('path', Object.assign({d: d}, body), group); });
  shape.circles.forEach(function (c) {
    el('circle', Object.assign({cx: c[0], cy: c[1], r: c[2]}, body), group);
  });
  shape.lines.forEach(function (l) {
    el('line', {x1: l[0], y1: l[1], x2: l[2], y2: l[3], stroke: white ? '#000' : '#e6e6e6',
                'stroke-width': 3, 'stroke-linecap': 'round'}, group);
  });
}
// The square of a move's text ("e2e4": 0 for e2, 2 for e4) as file and rank, 0..7.
function squareOf(move, at) {
  return {file: move.charCodeAt(at) - 97, rank: move.charCodeAt(at + 1) - 49};
}
var SIZE = 45;
function drawBoard(svg, placement, flipped, move, better) {
  while (svg.firstChild) svg.removeChild(svg.firstChild);
  function x(file) { return (flipped ? 7 - file : file) * SIZE; }
  function y(rank) { return (flipped ? rank : 7 - rank) * SIZE; }
  for (var rank = 0; rank < 8; rank++) for (var file = 0; file < 8; file++)
    el('rect', {x: x(file), y: y(rank), width: SIZE, height: SIZE, 'class': 'square',
                fill: (rank + file) % 2 ? '#f0d9b5' : '#b58863'}, svg);
  if (move && move.length >= 4) [0, 2].forEach(function (at) {
    var s = squareOf(move, at);
    el('rect', {x: x(s.file), y: y(s.rank), width: SIZE, height: SIZE, 'class': 'last-move',
                fill: '#f7e03c', 'fill-opacity': 0.5}, svg);
  });
  for (var i = 0; i < 8; i++) {
    var edgeFile = flipped ? 7 - i : i, edgeRank = flipped ? 7 - i : i;
    var fileLabel = el('text', {x: x(edgeFile) + SIZE - 2, y: 8 * SIZE - 2, 'text-anchor': 'end',
      'font-size': 9, 'font-weight': 'bold', 'class': 'label',
      fill: (edgeFile + (flipped ? 7 : 0)) % 2 ? '#b58863' : '#f0d9b5'}, svg);
    fileLabel.textContent = 'abcdefgh'[edgeFile];
    var rankLabel = el('text', {x: 2, y: y(edgeRank) + 11, 'font-size': 10, 'font-weight': 'bold',
      'class': 'label', fill: (edgeRank + (flipped ? 7 : 0)) % 2 ? '#b58863' : '#f0d9b5'}, svg);
    rankLabel.textContent = String(edgeRank + 1);
  }
  var rows = placement.split('/');
  for (var r = 0; r < 8 && r < rows.length; r++) {
    var f = 0;
    for (var k = 0; k < rows[r].length && f < 8; k++) {
      var c = rows[r][k];
      if (c >= '1' && c <= '8') { f += +c; continue; }
      if (PIECES[c.toLowerCase()]) drawPiece(svg, c, x(f), y(7 - r), SIZE);
      f++;
    }
  }
  if (better && better.length >= 4) drawArrow(svg, squareOf(better, 0), squareOf(better, 2), x, y);
}
// The engine's move as an arrow over the board, its head on the target square.
function drawArrow(svg, from, to, x, y) {
  var x1 = x(from.file) + SIZE / 2, y1 = y(from.rank) + SIZE / 2;
  var x2 = x(to.file) + SIZE / 2, y2 = y(to.rank) + SIZE / 2;
  var length = Math.sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
  if (!length) return;
  var ux = (x2 - x1) / length, uy = (y2 - y1) / length, head = 16, half = 4.5;
  var bx = x2 - ux * head, by = y2 - uy * head;
  function at(px, py, side) { return (px - uy * side).toFixed(1) + ' ' + (py + ux * side).toFixed(1); }
  el('path', {'class': 'better-arrow', fill: '#15803d', 'fill-opacity': 0.8,
    d: 'M ' + at(x1, y1, half) + ' L ' + at(bx, by, half) + ' L ' + at(bx, by, 2.4 * half) + ' L '
       + x2.toFixed(1) + ' ' + y2.toFixed(1) + ' L ' + at(bx, by, -2.4 * half) + ' L '
       + at(bx, by, -half) + ' L ' + at(x1, y1, -half) + ' Z'}, svg);
}
// The graph, drawn at the width its box has now: White's expected score over the moves, the
// marked moves as dots, the move numbers along the bottom. Returns the line that shows the
// selected move, and where a move stands.
function drawGraph(graph, game) {
  while (graph.firstChild) graph.removeChild(graph.firstChild);
  var width = Math.max(100, graph.clientWidth || 640), height = 160, strip = 18;
  var n = game.moves.length;
  graph.setAttribute('viewBox', '0 0 ' + width + ' ' + (height + strip));
  function px(ply) { return n ? ply * width / n : 0; }
  function py(score) { return height * (1 - score); }
  el('rect', {x: 0, y: 0, width: width, height: height, fill: '#4a4a4a'}, graph);
  var line = 'M 0 ' + py(game.startScore).toFixed(1);
  for (var i = 0; i < n; i++) line += ' L ' + px(i + 1).toFixed(1) + ' ' + py(game.moves[i].score).toFixed(1);
  el('path', {d: line + ' L ' + width + ' ' + height + ' L 0 ' + height + ' Z', fill: '#f2f2f2',
              'class': 'eval-area'}, graph);
  el('path', {d: line, fill: 'none', stroke: '#3b6fb6', 'stroke-width': 2, 'class': 'eval-line'}, graph);
  el('line', {x1: 0, y1: height / 2, x2: width, y2: height / 2, stroke: '#999', 'stroke-dasharray': '4 3'}, graph);
  var steps = [1, 2, 5, 10, 20, 50, 100, 200, 500], step = steps[steps.length - 1];
  for (i = 0; i < steps.length; i++) if (steps[i] * 2 * width / Math.max(n, 1) >= 34) { step = steps[i]; break; }
  for (i = 0; i < n; i++) {
    var m = game.moves[i];
    if (!m.white || m.number % step) continue;
    el('line', {x1: px(i + 1), y1: height, x2: px(i + 1), y2: height + 4, stroke: '#555'}, graph);
    var at = px(i + 1), anchor = at < 12 ? 'start' : at > width - 12 ? 'end' : 'middle';
    var label = el('text', {x: at, y: height + 15, 'font-size': 11, fill: '#333',
                            'text-anchor': anchor, 'class': 'move-number'}, graph);
    label.textContent = String(m.number);
  }
  var colours = ['', '#e0a800', '#f07000', '#e00000'];
  for (i = 0; i < n; i++) if (game.moves[i].mark)
    el('circle', {cx: px(i + 1), cy: py(game.moves[i].score), r: 4, fill: colours[game.moves[i].mark],
                  stroke: '#fff', 'stroke-width': 1}, graph);
  var cursor = el('line', {x1: 0, y1: 0, x2: 0, y2: height, stroke: '#3b6fb6', 'stroke-width': 2,
                           'class': 'cursor'}, graph);
  return {cursor: cursor, x: px};
}
// Scrolls the list of moves, and only the list, so that the selected move shows.
function keepInView(list, span) {
  if (span.offsetTop < list.scrollTop || span.offsetTop + span.offsetHeight > list.scrollTop + list.clientHeight)
    list.scrollTop = span.offsetTop - list.clientHeight / 2;
}
function drawSides(game, parent) {
  var table = html('table', 'sides', undefined, parent);
  var head = html('tr', '', undefined, table);
  ['', 'accuracy', '?!', '?', '??', 'average loss', 'moves'].forEach(function (t) { html('th', '', t, head); });
  ['White', 'Black'].forEach(function (name, s) {
    var side = game.sides[s], row = html('tr', '', undefined, table);
    html('td', '', name + (s ? ' (' + (game.black || '?') + ')' : ' (' + (game.white || '?') + ')'), row);
    html('td', 'num accuracy', side.accuracy.toFixed(1), row);
    for (var k = 0; k < 3; k++) html('td', 'num', String(side.marks[k]), row);
    html('td', 'num', side.loss.toFixed(0) + ' cp', row);
    html('td', 'num', String(side.moves), row);
  });
}
function drawGame(game, index) {
  var section = html('section', '', undefined, document.getElementById('games'));
  html('h2', '', (game.white || '?') + ' \u2013 ' + (game.black || '?') + '  ' + game.result, section);
  html('div', 'summary', game.event + (game.date ? ', ' + game.date : ''), section);
  drawSides(game, section);
  var n = game.moves.length;
  var graphBox = html('div', 'graph-box', undefined, section);
  var graph = el('svg', {'class': 'graph', id: 'graph' + index, preserveAspectRatio: 'none'}, graphBox);

  var row = html('div', 'row', undefined, section);
  var left = html('div', '', undefined, row);
  var boardBox = html('div', 'board-box', undefined, left);
  var bar = html('div', 'evalbar', undefined, boardBox);
  var barWhite = html('div', '', undefined, bar);
  var board = el('svg', {width: 8 * SIZE, height: 8 * SIZE, viewBox: '0 0 ' + 8 * SIZE + ' ' + 8 * SIZE,
                         'class': 'board', id: 'board' + index}, boardBox);
  var controls = html('div', 'controls', undefined, left);
  var back = html('button', '', '\u25c0', controls), forward = html('button', '', '\u25b6', controls);
  var flip = html('button', 'flip', 'Flip board', controls);
  var right = html('div', 'right', undefined, row);
  var list = html('div', 'moves', undefined, right);
  var info = html('div', 'info', '', right);
  var spans = [];
  var symbols = ['', '?!', '?', '??'];
  for (var i = 0; i < n; i++) {
    var m = game.moves[i];
    if (m.white || i === 0) html('span', '', m.number + (m.white ? '. ' : '... '), list);
    var span = html('span', 'move', m.san, list);
    if (m.mark) html('span', 'mark m' + m.mark, symbols[m.mark], span);
    span.setAttribute('data-ply', i + 1);
    span.onclick = (function (ply) {
      return function () { select(ply); section.focus({preventScroll: true}); };
    })(i + 1);
    spans.push(span);
    list.appendChild(document.createTextNode(' '));
  }
  var current = 0, flipped = false, view = drawGraph(graph, game);
  function show() {
    var mv = current ? game.moves[current - 1] : null;
    drawBoard(board, mv ? mv.placement : game.start, flipped, mv ? mv.move : '', mv ? mv.best : '');
    var score = mv ? mv.score : game.startScore;
    barWhite.style.height = (100 * score).toFixed(1) + '%';
    barWhite.style.top = flipped ? '0' : '';
    barWhite.style.bottom = flipped ? '' : '0';
    bar.title = 'White ' + Math.round(100 * score) + '%';
    var at = view.x(current);
    view.cursor.setAttribute('x1', at);
    view.cursor.setAttribute('x2', at);
    var box = board.getBoundingClientRect();
    board.setAttribute('data-box', [box.left + window.scrollX, box.top + window.scrollY, box.width]
                                     .map(function (v) { return v.toFixed(1); }).join(' '));
    board.setAttribute('data-flipped', flipped ? '1' : '0');
  }
  function select(ply) {
    current = Math.max(0, Math.min(n, ply));
    for (var k = 0; k < spans.length; k++) spans[k].className = 'move' + (k + 1 === current ? ' sel' : '');
    if (current) keepInView(list, spans[current - 1]);
    show();
    if (!current) { info.textContent = 'Start position'; return; }
    var mv = game.moves[current - 1];
    info.textContent = mv.number + (mv.white ? '. ' : '... ') + mv.san + symbols[mv.mark] + '  ' + mv.text +
      (mv.better ? '  \u2014 better: ' + mv.better : '');
  }
  graph.addEventListener('mousemove', function (event) {
    var box = graph.getBoundingClientRect();
    select(Math.round((event.clientX - box.left) / box.width * n));
  });
  back.onclick = function () { select(current - 1); };
  forward.onclick = function () { select(current + 1); };
  flip.onclick = function () { flipped = !flipped; show(); };
  section.tabIndex = 0;
  section.addEventListener('keydown', function (event) {
    var keys = {ArrowLeft: current - 1, ArrowRight: current + 1, Home: 0, End: n};
    if (event.key in keys) select(keys[event.key]);
    else if (event.key === 'f') { flipped = !flipped; show(); }
    else return;
    event.preventDefault();
  });
  var pending = false;
  window.addEventListener('resize', function () {
    if (pending) return;
    pending = true;
    requestAnimationFrame(function () { pending = false; view = drawGraph(graph, game); show(); });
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

std::string decimal(double value, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// White's expected score in the model, 0 to 1, for the graph and the evaluation bar.
std::string scoreOf(games::Evaluation whiteView) {
    return decimal(games::expectedScore(whiteView), 4);
}

std::string sideJson(const games::SideSummary& side) {
    return "{\"accuracy\":" + decimal(side.accuracy(), 1) + ",\"marks\":["
           + std::to_string(side.marks[1]) + "," + std::to_string(side.marks[2]) + ","
           + std::to_string(side.marks[3]) + "],\"loss\":" + decimal(side.averageLoss(), 1)
           + ",\"moves\":" + std::to_string(side.moves) + "}";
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
                + field("event", games::tagValue(game, "Event").empty()
                                     ? source
                                     : games::tagValue(game, "Event"))
                + "," + field("date", games::tagValue(game, "Date")) + ","
                + field("result", game.result) + "," + field("start", one.startPlacement)
                + ",\"startScore\":" + scoreOf(one.startEvaluation) + ",\"sides\":["
                + sideJson(one.sides[0]) + "," + sideJson(one.sides[1]) + "],\"moves\":[";
        for (std::size_t i = 0; i < one.notes.size(); ++i) {
            const games::MoveNote& note = one.notes[i];
            std::string better;
            for (const std::string& san : note.better)
                better += (better.empty() ? "" : " ") + san;
            if (!better.empty())
                better += " (" + games::evaluationText(note.betterEvaluation, note.betterDepth) + ")";
            data +=
                std::string(i ? ",\n" : "\n") + "{" + field("san", note.san)
                + ",\"white\":" + (note.whiteMoved ? "true" : "false")
                + ",\"number\":" + std::to_string(note.number)
                + ",\"cp\":" + std::to_string(games::clampedCentipawns(note.after)) + ",\"score\":"
                + scoreOf(note.after) + ",\"mark\":" + std::to_string(int(note.mark)) + ","
                + field("text", note.ending.empty() ? games::evaluationText(note.after, note.depth)
                                                    : note.ending)
                + "," + field("better", better) + "," + field("best", note.betterUci) + ","
                + field("move", note.uci) + "," + field("placement", note.placement) + "}";
        }
        data += "]}";
    }
    data += "]";
    std::ofstream out(path, std::ios::binary);
    out << PAGE_HEAD << data << PAGE_SCRIPT;
    return bool(out);
}
