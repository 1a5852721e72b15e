// The song editor: a text box over a backdrop that marks the song's mistakes in place, and the
// list of them below, each entry a button that moves the cursor to its place. The text is the
// song's bytes as song-text.js shows them.
//
// A browser's text box slows with the lines it holds (some 75 ms a key at 50,000 short lines,
// over a second at the largest song the reader takes), so a long song is in the text box a
// window of lines at a time: the box scrolls with the box around it, which is as tall as the
// whole song, and the window moves where the view or the cursor goes. The song itself is kept
// here (the text before the window, the box's, the text after it), and only the lines in view
// are marked.
import * as songText from "./song-text.js";

// The most lines the text box holds; a song of more lines is shown a window of them at a time,
// moved once the view or the cursor comes within kWindowMargin lines of its edge.
const kWindowLines = 4000,
  kWindowMargin = 800;
// Lines marked beyond those in view, above and below: scrolling by a page finds them ready.
const kMarginLines = 40;
// Entries listed at most: zirpa-play check lists them all.
const kMaxListed = 500;

export class Editor {
  // ui: {box (the scrolling box), text, backdrop, diagnostics, lineEnds}; onEdit: called after
  // each change of the text.
  constructor(ui, onEdit) {
    this.ui = ui;
    this.onEdit = onEdit;
    this.before = ""; // the text before the window, its line break included
    this.after = ""; // the text after it, from its line break on
    this.window = ""; // the text box's, as last seen
    this.first = 0; // the window's first line, from 0
    this.lines = 1; // the song's lines
    this.ends = [];
    this.starts = null; // where each of the window's lines begins, made when needed
    this.marks = new Map(); // line -> its diagnostics, each with its number in the list
    this.shown = document.createElement("div");
    this.shown.className = "lines";
    ui.backdrop.replaceChildren(this.shown);
    this.sizer = document.createElement("div");
    this.sizer.className = "sizer";
    ui.box.prepend(this.sizer);
    ui.text.addEventListener("input", () => this.edited());
    // The box scrolls; the text box within it never does.
    ui.text.addEventListener("scroll", () => {
      ui.text.scrollTop = 0;
      ui.text.scrollLeft = 0;
    });
    ui.box.addEventListener("scroll", () => this.viewMoved());
    document.addEventListener("selectionchange", () => {
      if (document.activeElement === ui.text) this.cursorMoved();
    });
    ui.text.addEventListener("keydown", (e) => this.key(e));
    window.addEventListener("resize", () => this.renderSoon());
  }

  // The line end for the lines the user makes: kCrLf or kCr.
  get newEnd() {
    return this.ui.lineEnds.value === "cr" ? songText.kCr : songText.kCrLf;
  }
  get windowLines() {
    return this.windowStarts().length;
  }
  // The whole text.
  get value() {
    return this.before + this.window + this.after;
  }

  // Shows `bytes` as the text, each line with its own line end; new lines end as most do.
  setBytes(bytes) {
    const { text, ends } = songText.fromBytes(bytes);
    this.ends = ends;
    this.ui.lineEnds.value = songText.usualEnd(ends) === songText.kCr ? "cr" : "crlf";
    this.setText(text, 0);
    this.ui.box.scrollTop = 0;
  }

  // The whole text anew, its window about line `around` (from 0) and the cursor at `at`.
  setText(text, around, at = 0) {
    const all = songText.lineStarts(text);
    this.lines = all.length;
    const first = Math.max(0, Math.min(around - (kWindowLines >> 1), this.lines - kWindowLines));
    const last = Math.min(this.lines, first + kWindowLines); // one past the window's last line
    const from = all[first];
    const to = last < this.lines ? all[last] - 1 : text.length;
    this.before = text.slice(0, from);
    this.after = text.slice(to);
    this.first = first;
    this.place(text.slice(from, to), at - from);
  }

  // Puts `window` in the text box, the cursor at `at` within it (if it lies there), and sizes
  // the boxes.
  place(window, at) {
    const focused = document.activeElement === this.ui.text;
    this.ui.text.value = window;
    this.window = this.ui.text.value;
    this.starts = null;
    if (at >= 0 && at <= this.window.length) this.ui.text.setSelectionRange(at, at);
    if (focused) this.ui.text.focus({ preventScroll: true });
    this.size();
  }

  // The box as tall as the song; the text box and the backdrop over the window's lines, as wide
  // as its longest line.
  size() {
    const { lineHeight, padding } = this.metrics();
    const lines = this.windowLines;
    const top = `${this.first * lineHeight}px`;
    this.sizer.style.height = `${this.lines * lineHeight + 2 * padding}px`;
    let widest = 0;
    const starts = this.windowStarts();
    for (let i = 0; i < starts.length; i++) {
      const end = i + 1 < starts.length ? starts[i + 1] - 1 : this.window.length;
      widest = Math.max(widest, end - starts[i]);
    }
    for (const el of [this.ui.text, this.ui.backdrop]) {
      el.style.top = top;
      el.style.height = `${lines * lineHeight + 2 * padding}px`;
      el.style.width = `max(100%, calc(${widest + 2}ch + ${2 * padding + 2}px))`;
    }
    this.renderSoon();
  }

  metrics() {
    const style = getComputedStyle(this.ui.text);
    return { lineHeight: parseFloat(style.lineHeight) || 24, padding: parseFloat(style.paddingTop) || 0 };
  }

  // What the check and the downloads need: the text and its line ends.
  snapshot() {
    return { text: this.value, ends: this.ends, newEnd: this.newEnd };
  }
  bytes() {
    return songText.toBytes(this.value, this.ends, this.newEnd);
  }

  edited() {
    const after = this.ui.text.value;
    // The window's line ends are those after the text before it.
    const own = this.ends.slice(this.first, this.first + this.windowLines - 1);
    const now = songText.endsAfterEdit(this.window, after, own, this.newEnd);
    if (now !== own) this.ends = [...this.ends.slice(0, this.first), ...now, ...this.ends.slice(this.first + own.length)];
    const was = this.windowLines;
    this.window = after;
    this.starts = null;
    this.lines += this.windowLines - was;
    if (this.windowLines !== was) this.size();
    else this.renderSoon();
    this.onEdit();
  }

  // The keys that go beyond the window: the song's start and end.
  key(e) {
    if (!e.ctrlKey || e.altKey || e.metaKey || (e.key !== "Home" && e.key !== "End") || this.lines <= kWindowLines) return;
    e.preventDefault();
    const end = e.key === "End";
    const text = this.value;
    this.setText(text, end ? this.lines : 0, end ? text.length : 0);
    this.ui.box.scrollTop = end ? this.ui.box.scrollHeight : 0;
  }

  // The window moved where the view has gone.
  viewMoved() {
    this.renderSoon();
    const { lineHeight } = this.metrics();
    const top = Math.floor(this.ui.box.scrollTop / lineHeight);
    const bottom = top + Math.ceil(this.ui.box.clientHeight / lineHeight);
    if (this.nearEdge(top, bottom)) this.moveWindow(Math.floor((top + bottom) / 2));
  }
  cursorMoved() {
    const line = this.first + this.lineIn(this.ui.text.selectionStart);
    if (this.nearEdge(line, line)) this.moveWindow(line);
  }
  nearEdge(top, bottom) {
    if (this.lines <= kWindowLines) return false;
    const last = this.first + this.windowLines;
    return (this.first > 0 && top < this.first + kWindowMargin) || (last < this.lines && bottom > last - kWindowMargin);
  }
  moveWindow(around) {
    const at = this.before.length + this.ui.text.selectionStart;
    const scroll = this.ui.box.scrollTop;
    this.setText(this.value, around, at);
    this.ui.box.scrollTop = scroll;
  }

  // Convert every line end to the chosen one, and every lone line feed to a line end too.
  convertEnds() {
    const text = this.value.replaceAll(songText.kLoneLineFeed, "\n");
    this.ends = new Array(songText.lineStarts(text).length - 1).fill(this.newEnd);
    this.setText(text, this.first + (kWindowLines >> 1));
    this.onEdit();
  }

  windowStarts() {
    if (!this.starts) this.starts = songText.lineStarts(this.window);
    return this.starts;
  }
  // The line of the window (from 0) that holds character `at` of it.
  lineIn(at) {
    const starts = this.windowStarts();
    let lo = 0,
      hi = starts.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (starts[mid] <= at) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }
  // Line n (from 1) of the window's.
  lineText(n) {
    const starts = this.windowStarts();
    const i = n - 1 - this.first;
    return this.window.slice(starts[i], i + 1 < starts.length ? starts[i + 1] - 1 : this.window.length);
  }
  // The line (from 1) that holds the cursor.
  cursorLine() {
    return this.first + this.lineIn(this.ui.text.selectionStart) + 1;
  }

  goTo(line, column) {
    const n = Math.max(1, Math.min(line, this.lines));
    if (n - 1 < this.first || n - 1 >= this.first + this.windowLines) this.setText(this.value, n - 1);
    let at = this.windowStarts()[n - 1 - this.first];
    if (line >= 1 && column > 0) {
      const text = this.lineText(n);
      at += Math.min(songText.charIndex(text, column), text.length);
    }
    this.ui.text.focus({ preventScroll: true });
    this.ui.text.setSelectionRange(at, at);
    // The line in view, a few lines below the top.
    const { lineHeight } = this.metrics();
    const y = (n - 1) * lineHeight;
    if (y < this.ui.box.scrollTop || y + lineHeight > this.ui.box.scrollTop + this.ui.box.clientHeight)
      this.ui.box.scrollTop = Math.max(0, y - 3 * lineHeight);
    this.renderSoon();
  }

  // The diagnostics of the text as it was checked: marked in place and listed.
  showDiagnostics(diagnostics) {
    this.marks = new Map();
    for (const [n, d] of diagnostics.entries()) {
      if (d.line < 1) continue;
      if (!this.marks.has(d.line)) this.marks.set(d.line, []);
      this.marks.get(d.line).push({ ...d, n });
    }
    for (const list of this.marks.values()) list.sort((a, b) => a.column - b.column);
    this.render();

    const items = [];
    for (const d of diagnostics.slice(0, kMaxListed)) {
      const li = document.createElement("li");
      li.className = d.severity;
      const where = d.line > 0 ? `line ${d.line}` + (d.column > 0 ? `, column ${d.column}` : "") : "the song";
      const go = document.createElement("button");
      go.type = "button";
      go.className = "go";
      const hidden = document.createElement("span");
      hidden.className = "visually-hidden";
      hidden.textContent = "Go to ";
      const at = document.createElement("span");
      at.className = "where";
      at.textContent = where;
      const what = document.createElement("span");
      what.className = "message";
      what.textContent = `${d.severity}: ${d.message}`;
      go.append(hidden, at, ": ", what);
      go.addEventListener("click", () => this.goTo(d.line, d.column));
      li.append(go);
      if (d.hint) {
        const hint = document.createElement("span");
        hint.className = "hint";
        hint.textContent = `hint: ${d.hint}`;
        li.append(" ", hint);
      }
      li.dataset.line = d.line;
      li.dataset.column = d.column;
      li.dataset.severity = d.severity;
      items.push(li);
    }
    if (diagnostics.length > kMaxListed) {
      const li = document.createElement("li");
      li.textContent = `and ${diagnostics.length - kMaxListed} more, which zirpa-play check lists`;
      items.push(li);
    }
    this.ui.diagnostics.replaceChildren(...items);
  }

  renderSoon() {
    if (this.pending) return;
    this.pending = requestAnimationFrame(() => {
      this.pending = 0;
      this.render();
    });
  }

  // The lines in view, and some around them, with their marks, over the text box's.
  render() {
    const { lineHeight } = this.metrics();
    const inView = Math.floor(this.ui.box.scrollTop / lineHeight) + 1;
    const from = Math.max(this.first + 1, inView - kMarginLines);
    const to = Math.min(this.first + this.windowLines, inView + Math.ceil(this.ui.box.clientHeight / lineHeight) + kMarginLines);
    let html = "";
    for (let n = from; n <= to; n++) html += this.lineHtml(n, this.lineText(n)) + "\n";
    this.shown.innerHTML = html + " ";
    this.shown.dataset.first = from;
    this.shown.style.transform = `translateY(${(from - 1 - this.first) * lineHeight}px)`;
  }

  lineHtml(n, line) {
    let shown = "",
      at = 0;
    for (const d of this.marks.get(n) || []) {
      const whole = d.column === 0;
      const from = whole ? 0 : Math.max(songText.charIndex(line, d.column), at);
      const to = whole
        ? Math.max(line.length, 1)
        : Math.max(songText.charIndex(line, d.column + (d.width || 1)), from + 1);
      const padded = line.padEnd(to, " ");
      shown += escapeHtml(padded.slice(at, from));
      shown += `<mark class="${d.severity}" id="mark-${d.n}">${escapeHtml(padded.slice(from, to))}</mark>`;
      at = to;
    }
    return shown + escapeHtml(line.slice(at));
  }
}

function escapeHtml(s) {
  return s.replace(/[&<>]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;" })[c]);
}
