// The song editor: a text box over a backdrop that marks the song's mistakes in place, and the
// list of them below, each entry a button that moves the cursor to its place. The text is the
// song's bytes as song-text.js shows them; only the lines in view are marked, so that a song as
// large as the reader takes keeps the editor as quick as a small one.
import * as songText from "./song-text.js";

// Lines marked beyond those in view, above and below: scrolling by a page finds them ready.
const kMarginLines = 40;
// Entries listed at most: zirpa-play check lists them all.
const kMaxListed = 500;

export class Editor {
  // ui: {text, backdrop, diagnostics, lineEnds}; onEdit: called after each change of the text.
  constructor(ui, onEdit) {
    this.ui = ui;
    this.onEdit = onEdit;
    this.value = "";
    this.ends = [];
    this.starts = null; // where each line begins, made when needed
    this.marks = new Map(); // line -> its diagnostics, each with its number in the list
    this.lines = document.createElement("div");
    this.lines.className = "lines";
    ui.backdrop.replaceChildren(this.lines);
    ui.text.addEventListener("input", () => this.edited());
    ui.text.addEventListener("scroll", () => this.renderSoon());
    window.addEventListener("resize", () => this.renderSoon());
  }

  // The line end for the lines the user makes: kCrLf or kCr.
  get newEnd() {
    return this.ui.lineEnds.value === "cr" ? songText.kCr : songText.kCrLf;
  }

  // Shows `bytes` as the text, each line with its own line end; new lines end as most do.
  setBytes(bytes) {
    const { text, ends } = songText.fromBytes(bytes);
    this.ends = ends;
    this.ui.lineEnds.value = songText.usualEnd(ends) === songText.kCr ? "cr" : "crlf";
    this.ui.text.value = text;
    this.value = this.ui.text.value;
    this.starts = null;
    this.ui.text.scrollTop = 0;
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
    this.ends = songText.endsAfterEdit(this.value, after, this.ends, this.newEnd);
    this.value = after;
    this.starts = null;
    this.renderSoon();
    this.onEdit();
  }

  // Every line end the chosen one, and every lone line feed a line end too.
  convertEnds() {
    const text = this.value.replaceAll(songText.kLoneLineFeed, "\n");
    const breaks = songText.lineStarts(text).length - 1;
    this.ends = new Array(breaks).fill(this.newEnd);
    // As an edit of the user's, which the text box can undo.
    this.ui.text.focus();
    this.ui.text.select();
    if (!document.execCommand("insertText", false, text)) this.ui.text.value = text;
    this.value = this.ui.text.value;
    this.ends = new Array(breaks).fill(this.newEnd);
    this.starts = null;
    this.renderSoon();
    this.onEdit();
  }

  lineStarts() {
    if (!this.starts) this.starts = songText.lineStarts(this.value);
    return this.starts;
  }
  lineText(n) {
    const starts = this.lineStarts();
    const from = starts[n - 1];
    return this.value.slice(from, n < starts.length ? starts[n] - 1 : this.value.length);
  }
  // The line (from 1) that holds the cursor.
  cursorLine() {
    const at = this.ui.text.selectionStart;
    const starts = this.lineStarts();
    let lo = 0,
      hi = starts.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (starts[mid] <= at) lo = mid;
      else hi = mid - 1;
    }
    return lo + 1;
  }

  goTo(line, column) {
    const starts = this.lineStarts();
    let at = 0;
    if (line >= 1 && line <= starts.length) {
      at = starts[line - 1];
      if (column > 0) {
        const text = this.lineText(line);
        at += Math.min(songText.charIndex(text, column), text.length);
      }
    }
    this.ui.text.focus();
    this.ui.text.setSelectionRange(at, at);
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

  // The lines in view, and some around them, with their marks, placed over the text box's.
  render() {
    const text = this.ui.text;
    const style = getComputedStyle(text);
    const lineHeight = parseFloat(style.lineHeight) || 24;
    const padding = parseFloat(style.paddingTop) || 0;
    const starts = this.lineStarts();
    const first = Math.max(1, Math.floor((text.scrollTop - padding) / lineHeight) + 1 - kMarginLines);
    const last = Math.min(starts.length, first + Math.ceil(text.clientHeight / lineHeight) + 2 * kMarginLines);
    let html = "";
    for (let n = first; n <= last; n++) html += this.lineHtml(n, this.lineText(n)) + "\n";
    this.lines.innerHTML = html + " ";
    this.lines.dataset.first = first;
    this.lines.style.transform = `translate(${-text.scrollLeft}px, ${(first - 1) * lineHeight - text.scrollTop}px)`;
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
