// A song's bytes as the editor shows them, and back, exactly as the reader reads them: a carriage
// return ends a line, with a line feed right after it as part of the line end (CR LF); a lone
// line feed is an ordinary byte of its line. Every byte is the character of the same number
// (so that columns are characters), but a lone line feed, which a text box would take as a new
// line, is shown as U+240A (␊), and typing that character gives one. A character typed beyond
// U+00FF is written as UTF-8. Each line keeps its own line end (CR LF or CR) through edits; a
// line end the user types is the one chosen for new lines.
//
// Pure: no page, so that it is tested under node --test.

export const kLoneLineFeed = "\u240a";
export const kCrLf = 0,
  kCr = 1;
const kEndBytes = [[13, 10], [13]];

// The text of `bytes` (a Uint8Array) and the line end of each of its line breaks (kCrLf, kCr),
// in order: { text, ends }, with "\n" for every line break in text.
export function fromBytes(bytes) {
  const ends = [];
  for (let i = bytes.indexOf(13); i >= 0; i = bytes.indexOf(13, i + 1)) {
    if (bytes[i + 1] === 10) {
      ends.push(kCrLf);
      i++;
    } else ends.push(kCr);
  }
  let raw = "";
  for (let i = 0; i < bytes.length; i += 8192) raw += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  const text = raw.replaceAll("\n", kLoneLineFeed).replaceAll("\r" + kLoneLineFeed, "\n").replaceAll("\r", "\n");
  return { text, ends };
}

// The bytes of `text` with `ends` for its line breaks, in order (a break beyond them takes
// `newEnd`).
export function toBytes(text, ends, newEnd = kCrLf) {
  const out = new Uint8Array(byteLength(text, ends, newEnd));
  let n = 0,
    brk = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 10) {
      for (const b of kEndBytes[brk < ends.length ? ends[brk] : newEnd]) out[n++] = b;
      brk++;
    } else if (c <= 0xff) out[n++] = c;
    else if (c === 0x240a) out[n++] = 10;
    else n = utf8(text, i, out, n, (skip) => (i += skip));
  }
  return out;
}

// The bytes that toBytes makes of `text`.
export function byteLength(text, ends, newEnd = kCrLf) {
  let n = 0,
    brk = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 10) n += kEndBytes[brk++ < ends.length ? ends[brk - 1] : newEnd].length;
    else if (c <= 0xff || c === 0x240a) n++;
    else if (c < 0x800) n += 2;
    else if (c >= 0xd800 && c < 0xdc00 && i + 1 < text.length) {
      n += 4;
      i++;
    } else n += 3;
  }
  return n;
}

function utf8(text, i, out, n, skip) {
  const cp = text.codePointAt(i);
  if (cp > 0xffff) skip(1);
  if (cp < 0x800) {
    out[n++] = 0xc0 | (cp >> 6);
  } else if (cp < 0x10000) {
    out[n++] = 0xe0 | (cp >> 12);
    out[n++] = 0x80 | ((cp >> 6) & 63);
  } else {
    out[n++] = 0xf0 | (cp >> 18);
    out[n++] = 0x80 | ((cp >> 12) & 63);
    out[n++] = 0x80 | ((cp >> 6) & 63);
  }
  out[n++] = 0x80 | (cp & 63);
  return n;
}

// The line ends after an edit that turned `before` into `after`: the line breaks before and
// after the edited stretch keep theirs, those the user typed take `newEnd`. The stretch is what
// lies between the longest common start and end of the two texts.
export function endsAfterEdit(before, after, ends, newEnd = kCrLf) {
  const start = commonStart(before, after);
  const end = commonEnd(before, after, start);
  const kept = countBreaks(before, 0, start);
  const removed = countBreaks(before, start, before.length - end);
  const added = countBreaks(after, start, after.length - end);
  if (removed === 0 && added === 0) return ends;
  const out = ends.slice(0, kept);
  for (let i = 0; i < added; i++) out.push(newEnd);
  for (let i = kept + removed; i < ends.length; i++) out.push(ends[i]);
  return out;
}

// Compared a block at a time, which the engine does far faster than a character at a time.
function commonStart(a, b) {
  const n = Math.min(a.length, b.length);
  let i = 0;
  for (let step = 65536; step >= 1; step >>= 4)
    while (i + step <= n && a.slice(i, i + step) === b.slice(i, i + step)) i += step;
  return i;
}
function commonEnd(a, b, start) {
  const n = Math.min(a.length, b.length) - start;
  let i = 0;
  for (let step = 65536; step >= 1; step >>= 4)
    while (i + step <= n && a.slice(a.length - i - step, a.length - i) === b.slice(b.length - i - step, b.length - i))
      i += step;
  return i;
}
function countBreaks(text, from, to) {
  let n = 0;
  for (let i = text.indexOf("\n", from); i >= 0 && i < to; i = text.indexOf("\n", i + 1)) n++;
  return n;
}

// Where each line of `text` begins: [0, after the first "\n", ...].
export function lineStarts(text) {
  const starts = [0];
  for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) starts.push(i + 1);
  return starts;
}

// The index in `line` (a line of the text, without its line end) where byte column `column`
// (from 1) begins; a column beyond the line's end lies as many characters beyond it.
export function charIndex(line, column) {
  let bytes = 0,
    i = 0;
  while (i < line.length && bytes < column - 1) {
    const c = line.codePointAt(i);
    bytes += c <= 0xff || c === 0x240a ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    i += c > 0xffff ? 2 : 1;
  }
  return i + Math.max(0, column - 1 - bytes);
}

// The line end that most of `ends` have: the one for new lines (CR LF for a song of one line).
export function usualEnd(ends) {
  let cr = 0;
  for (const e of ends) if (e === kCr) cr++;
  return cr * 2 > ends.length ? kCr : kCrLf;
}
