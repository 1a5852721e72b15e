// The page: a song editor with the song's mistakes marked in place, and a player that behaves as
// the window does (Play, Stop after one more tick, the timer check box and the two sliders, the
// grid of the three channels following the sound), with mute and solo, a WAV download that is
// the command line's render byte for byte, and links that carry the song.
import { instantiateCore } from "./core.js";

const $ = (id) => document.getElementById(id);
const ui = {
  play: $("play"),
  stop: $("stop"),
  counting: $("counting"),
  timerFrequency: $("timer-frequency"),
  timerFrequencyValue: $("timer-frequency-value"),
  timerFrequencyLabel: $("timer-frequency-label"),
  length: $("length"),
  lengthValue: $("length-value"),
  grid: $("grid").tBodies[0],
  voices: $("voices"),
  open: $("open"),
  file: $("file"),
  examples: $("examples"),
  lineEnds: $("line-ends"),
  text: $("text"),
  backdrop: $("backdrop"),
  verdict: $("verdict"),
  diagnostics: $("diagnostics"),
  download: $("download"),
  cancel: $("cancel"),
  share: $("share"),
  shareUrl: $("share-url"),
  command: $("command"),
  progress: $("progress"),
  renderStatus: $("render-status"),
  status: $("status"),
};

// The sound file's format: zirpa-play's default.
const kRenderRate = 48000,
  kRenderBits = 24;
// The window's designed slider value.
const kDesigned = 400;
// Compiling waits for this pause in typing, in milliseconds.
const kTypingPause = 150;

let wasmBytes = null; // the core's bytes, posted to the audio worklet
let wasmModule = null; // the core compiled, posted to the render worker
let editorCore = null; // the core that checks the song as it is edited
let songName = "untitled.mml";
let pristine = null; // {text, bytes}: the file as opened, while the text is unchanged
let lastGood = null; // {bytes, name}: the latest version that compiled, which Play and Download use
let playing = null; // the playback under way
let renderWorker = null;

// --- Text and bytes ----------------------------------------------------------------------------
// A song is bytes in fixed columns: each byte is shown as the character of the same number (so
// that columns are characters), and a character typed beyond U+00FF is written as UTF-8.
function bytesToText(bytes) {
  let s = "";
  for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode(...bytes.subarray(i, i + 8192));
  return s;
}
function textToBytes(text) {
  const out = [];
  const utf8 = new TextEncoder();
  for (const ch of text) {
    const c = ch.codePointAt(0);
    if (c <= 0xff) out.push(c);
    else out.push(...utf8.encode(ch));
  }
  return new Uint8Array(out);
}
function byteLength(ch) {
  const c = ch.codePointAt(0);
  return c <= 0xff ? 1 : new TextEncoder().encode(ch).length;
}
function lineEndOf(bytes) {
  for (let i = 0; i < bytes.length; i++) {
    if (bytes[i] === 13) return bytes[i + 1] === 10 ? "\r\n" : "\r";
    if (bytes[i] === 10) return "\n";
  }
  return "\r\n";
}
// The song's bytes: the file's own while it is unchanged, else the text with the chosen line ends.
function currentBytes() {
  if (pristine && pristine.text === ui.text.value && pristine.lineEnd === ui.lineEnds.value) return pristine.bytes;
  return textToBytes(ui.text.value.split("\n").join(ui.lineEnds.value));
}

function setSong(bytes, name) {
  songName = name;
  ui.examples.value = "";
  const lineEnd = lineEndOf(bytes);
  const text = bytesToText(bytes).split(/\r\n|\r|\n/).join("\n");
  ui.lineEnds.value = lineEnd;
  ui.text.value = text;
  pristine = { text, bytes, lineEnd };
  ui.shareUrl.value = "";
  compileNow();
}

// --- Settings ----------------------------------------------------------------------------------
function voicesHeard() {
  const solo = [...ui.voices.querySelectorAll("input.solo")].map((b) => b.checked);
  const mute = [...ui.voices.querySelectorAll("input.mute")].map((b) => b.checked);
  let v = 0;
  for (let c = 0; c < 3; c++) if (solo.some((s) => s) ? solo[c] : !mute[c]) v |= 1 << c;
  return v;
}
function settings() {
  return {
    timerFrequency: ui.counting.checked ? Number(ui.timerFrequency.value) : null,
    length: Number(ui.length.value),
    voices: voicesHeard(),
  };
}
// The command line that renders the same file.
function commandLine() {
  const s = settings();
  const parts = ["zirpa-play"];
  if (s.timerFrequency !== null) parts.push("--timer-frequency", String(s.timerFrequency));
  parts.push("--length", String(s.length));
  const solo = [...ui.voices.querySelectorAll("input.solo")].map((b, c) => (b.checked ? c + 1 : 0)).filter((c) => c);
  const mute = [...ui.voices.querySelectorAll("input.mute")].map((b, c) => (b.checked ? c + 1 : 0)).filter((c) => c);
  if (solo.length) parts.push("--solo", solo.join(","));
  else if (mute.length) parts.push("--mute", mute.join(","));
  // The song that Download renders: the last version that compiled.
  const name = lastGood ? lastGood.name : songName;
  parts.push(name, "-o", wavName(name));
  return parts.join(" ");
}
function wavName(name) {
  return name.replace(/\.[^.]*$/, "") + ".wav";
}
function showCommand() {
  ui.command.textContent = commandLine();
}

function store(key, value) {
  try {
    localStorage.setItem("zirpa." + key, String(value));
  } catch {
    // Settings are kept only where the browser allows it.
  }
}
function stored(key, fallback) {
  try {
    const v = localStorage.getItem("zirpa." + key);
    return v === null ? fallback : v;
  } catch {
    return fallback;
  }
}

// --- The editor and its diagnostics --------------------------------------------------------------
let compileTimer = 0;
function compileSoon() {
  clearTimeout(compileTimer);
  compileTimer = setTimeout(compileNow, kTypingPause);
}

function compileNow() {
  clearTimeout(compileTimer);
  if (!editorCore) return;
  const bytes = currentBytes();
  const playable = editorCore.load(bytes, songName, settings());
  const diagnostics = editorCore.diagnostics();
  if (playable) lastGood = { bytes, name: songName };
  showDiagnostics(diagnostics, playable);
  updateButtons();
  showCommand();
}

function escapeHtml(s) {
  return s.replace(/[&<>]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;" })[c]);
}

// The character index in `line` where byte column `column` (from 1) begins.
function charIndex(line, column) {
  let bytes = 0,
    i = 0;
  for (const ch of line) {
    if (bytes >= column - 1) return i;
    bytes += byteLength(ch);
    i += ch.length;
  }
  return i + (column - 1 - bytes);
}

function showDiagnostics(diagnostics, playable) {
  const lines = ui.text.value.split("\n");
  // Marks in the backdrop, each line's in column order.
  const marks = new Map();
  for (const [n, d] of diagnostics.entries()) {
    if (d.line < 1 || d.line > lines.length) continue;
    if (!marks.has(d.line)) marks.set(d.line, []);
    marks.get(d.line).push({ ...d, n });
  }
  let html = "";
  for (let l = 1; l <= lines.length; l++) {
    const line = lines[l - 1];
    const here = (marks.get(l) || []).sort((a, b) => a.column - b.column);
    let shown = "",
      at = 0;
    for (const d of here) {
      const whole = d.column === 0;
      const from = whole ? 0 : Math.max(charIndex(line, d.column), at);
      const to = whole ? Math.max(line.length, 1) : Math.max(charIndex(line, d.column + (d.width || 1)), from + 1);
      const padded = line.padEnd(to, " ");
      shown += escapeHtml(padded.slice(at, from));
      shown += `<mark class="${d.severity}" id="mark-${d.n}">${escapeHtml(padded.slice(from, to))}</mark>`;
      at = to;
    }
    html += shown + escapeHtml(line.slice(at)) + "\n";
  }
  ui.backdrop.innerHTML = html + " ";
  syncScroll();

  ui.diagnostics.replaceChildren();
  for (const d of diagnostics) {
    const li = document.createElement("li");
    li.className = d.severity;
    const where = d.line > 0 ? `line ${d.line}` + (d.column > 0 ? `, column ${d.column}` : "") : "the song";
    const go = document.createElement("button");
    go.type = "button";
    go.className = "where";
    go.textContent = where;
    go.setAttribute("aria-label", `Go to ${where}`);
    go.dataset.line = d.line;
    go.dataset.column = d.column;
    go.addEventListener("click", () => goTo(d.line, d.column));
    const what = document.createElement("span");
    what.className = "message";
    what.textContent = `${d.severity}: ${d.message}`;
    li.append(go, " ", what);
    if (d.hint) {
      const hint = document.createElement("span");
      hint.className = "hint";
      hint.textContent = `hint: ${d.hint}`;
      li.append(" ", hint);
    }
    li.dataset.line = d.line;
    li.dataset.column = d.column;
    li.dataset.severity = d.severity;
    ui.diagnostics.append(li);
  }
  const errors = diagnostics.filter((d) => d.severity === "error").length;
  const warnings = diagnostics.length - errors;
  const count = (n, one) => `${n} ${one}${n === 1 ? "" : "s"}`;
  if (errors > 0)
    ui.verdict.textContent =
      `${songName}: ${count(errors, "error")}` +
      (warnings ? `, ${count(warnings, "warning")}` : "") +
      (lastGood ? "; Play and Download use the last version that compiled" : "; nothing to play yet");
  else ui.verdict.textContent = `${songName}: ${warnings ? count(warnings, "warning") : "no mistakes found"}`;
}

function goTo(line, column) {
  const lines = ui.text.value.split("\n");
  let at = 0;
  for (let l = 1; l < line && l <= lines.length; l++) at += lines[l - 1].length + 1;
  if (line >= 1 && line <= lines.length && column > 0) at += Math.min(charIndex(lines[line - 1], column), lines[line - 1].length);
  ui.text.focus();
  ui.text.setSelectionRange(at, at);
}

function syncScroll() {
  ui.backdrop.scrollTop = ui.text.scrollTop;
  ui.backdrop.scrollLeft = ui.text.scrollLeft;
}

// --- The grid ----------------------------------------------------------------------------------
const cells = [];
function buildGrid() {
  for (let c = 0; c < 3; c++) {
    const tr = document.createElement("tr");
    const th = document.createElement("th");
    th.scope = "row";
    th.textContent = String(c + 1);
    tr.append(th);
    const row = {};
    for (const k of ["key", "len", "oct", "duty", "tick"]) {
      const td = document.createElement("td");
      td.className = k;
      td.textContent = k === "key" ? "" : "0";
      row[k] = td;
      tr.append(td);
    }
    const voice = document.createElement("div");
    voice.className = "voice";
    for (const kind of ["mute", "solo"]) {
      const box = document.createElement("input");
      box.type = "checkbox";
      box.className = kind;
      box.id = `${kind}-${c + 1}`;
      box.addEventListener("change", voicesChanged);
      const label = document.createElement("label");
      label.htmlFor = box.id;
      label.textContent = `${kind === "mute" ? "Mute" : "Solo"} ${c + 1}`;
      voice.append(box, label);
    }
    ui.voices.append(voice);
    cells.push(row);
    ui.grid.append(tr);
  }
}
function showRow(r) {
  const row = cells[r.channel];
  row.key.textContent = r.key;
  row.len.textContent = String(r.len);
  row.oct.textContent = String(r.oct);
  row.duty.textContent = String(r.offCount);
  row.tick.textContent = String(r.tick);
}
function voicesChanged() {
  if (playing && playing.node) playing.node.port.postMessage({ type: "voices", value: voicesHeard() });
  showCommand();
  updateButtons();
}

// --- Playing -----------------------------------------------------------------------------------
let audio = null; // the AudioContext, made at the first Play (a browser wants a gesture for it)

const kEndings = {
  1: "the song reached its END",
  2: "stopped",
  3: "stopped",
  4: "from there on its ticks take no time",
  5: "the sound failed",
};

async function play() {
  if (!lastGood || playing) return;
  const song = lastGood;
  playing = { node: null, latency: -1 };
  updateButtons();
  try {
    if (!audio) {
      audio = new AudioContext({ latencyHint: "interactive" });
      await audio.audioWorklet.addModule("worklet.js");
    }
    await audio.resume();
    const node = new AudioWorkletNode(audio, "zirpa-player", {
      numberOfInputs: 0,
      numberOfOutputs: 1,
      outputChannelCount: [1],
    });
    playing.node = node;
    node.port.onmessage = (e) => onPlayerMessage(e.data);
    node.connect(audio.destination);
    node.port.postMessage({ type: "start", wasm: wasmBytes.slice(0), song: song.bytes, name: song.name, settings: settings() });
    say(`Playing ${song.name}`);
    requestAnimationFrame(follow);
  } catch (err) {
    say(`Cannot play: ${err.message || err}`);
    playing = null;
    updateButtons();
  }
}

// The worklet says which rows are heard (the core keeps them until then) and when the sound has
// been heard to its end; it is told how late the output is heard.
function onPlayerMessage(m) {
  if (!playing) return;
  if (m.type === "shown") for (const r of m.rows) showRow(r);
  else if (m.type === "ended") {
    say(`Played ${lastGood ? lastGood.name : songName}: ${kEndings[m.reason] || "ended"}`);
    finishPlaying();
  } else if (m.type === "failed") {
    say(`Cannot play: ${m.message}`);
    finishPlaying();
  }
}

// The output's latency, in frames of the context, to the worklet whenever it changes.
function follow() {
  if (!playing) return;
  const latency = Math.round((audio.outputLatency || 0) * audio.sampleRate);
  if (playing.node && latency !== playing.latency) {
    playing.latency = latency;
    playing.node.port.postMessage({ type: "latency", frames: latency });
  }
  requestAnimationFrame(follow);
}

function finishPlaying() {
  if (playing && playing.node) playing.node.disconnect();
  playing = null;
  updateButtons();
  // The timer controls may have changed while it played: check the song at them again.
  compileSoon();
}

function stop() {
  if (playing && playing.node) playing.node.port.postMessage({ type: "stop" });
  say("Stopping after the tick that plays and one more");
}

// --- Download and share --------------------------------------------------------------------------
function download() {
  if (!lastGood || renderWorker) return;
  const song = lastGood;
  const name = wavName(song.name);
  renderWorker = new Worker("render-worker.js", { type: "module" });
  ui.progress.hidden = false;
  ui.progress.removeAttribute("value");
  ui.cancel.hidden = false;
  ui.renderStatus.textContent = "Rendering…";
  updateButtons();
  renderWorker.onmessage = (e) => {
    const m = e.data;
    if (m.type === "planning") {
      ui.renderStatus.textContent = `Finding where the song ends: ${duration(m.followed)} of sound followed`;
    } else if (m.type === "progress") {
      ui.progress.max = m.total;
      ui.progress.value = m.done;
      ui.renderStatus.textContent = `Rendering: ${duration(m.done)} of ${duration(m.total)}`;
    } else if (m.type === "done") {
      const blob = new Blob([m.bytes], { type: "audio/wav" });
      const a = document.createElement("a");
      a.href = URL.createObjectURL(blob);
      a.download = name;
      document.body.append(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(a.href), 60000);
      endRender(`Wrote ${name}: ${duration(m.done)} of sound, 48000 Hz 24-bit mono WAV; ${m.ending}`);
    } else if (m.type === "failed") {
      endRender(`Nothing was written: ${m.message}`);
    }
  };
  renderWorker.onerror = (e) => endRender(`Nothing was written: ${e.message}`);
  renderWorker.postMessage({
    wasm: wasmModule,
    song: song.bytes,
    name: song.name,
    settings: settings(),
    rate: kRenderRate,
    bits: kRenderBits,
  });
}
function endRender(text) {
  if (renderWorker) renderWorker.terminate();
  renderWorker = null;
  ui.progress.hidden = true;
  ui.cancel.hidden = true;
  ui.renderStatus.textContent = text;
  updateButtons();
}
function duration(s) {
  return editorCore.durationText(s);
}

function base64url(bytes) {
  let s = "";
  for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode(...bytes.subarray(i, i + 8192));
  return btoa(s).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}
function fromBase64url(text) {
  const s = atob(text.replace(/-/g, "+").replace(/_/g, "/"));
  const out = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
  return out;
}
async function through(bytes, stream) {
  return new Uint8Array(await new Response(new Blob([bytes]).stream().pipeThrough(stream)).arrayBuffer());
}

async function share() {
  const packed = await through(currentBytes(), new CompressionStream("deflate-raw"));
  const fragment = `#song=${base64url(packed)}&name=${encodeURIComponent(songName)}`;
  history.replaceState(null, "", fragment);
  ui.shareUrl.value = location.href;
  try {
    await navigator.clipboard.writeText(location.href);
    say("The link is copied; it is also in the field below");
  } catch {
    say("The link is in the field below");
  }
  ui.shareUrl.select();
}

// A song carried by the address's fragment: true when there was one.
async function openFragment() {
  const params = new URLSearchParams(location.hash.slice(1));
  const packed = params.get("song");
  if (!packed) return false;
  try {
    const bytes = await through(fromBase64url(packed), new DecompressionStream("deflate-raw"));
    setSong(bytes, params.get("name") || "shared.mml");
    say(`Opened ${songName} from the link`);
  } catch (err) {
    say("The link's song cannot be read: it was cut short or changed");
  }
  return true;
}

// --- Controls ----------------------------------------------------------------------------------
function say(text) {
  ui.status.textContent = text;
}

function updateButtons() {
  const busy = playing !== null;
  ui.play.disabled = busy || !lastGood || !wasmBytes;
  ui.stop.disabled = !busy;
  ui.open.disabled = busy;
  ui.examples.disabled = busy;
  ui.download.disabled = !lastGood || renderWorker !== null || voicesHeard() === 0;
}

function timerControls() {
  // The timer-frequency slider counts only when counting loops, as in the window.
  ui.timerFrequency.disabled = !ui.counting.checked;
  ui.timerFrequencyLabel.classList.toggle("disabled", !ui.counting.checked);
  ui.timerFrequencyValue.classList.toggle("disabled", !ui.counting.checked);
}

function wireSlider(input, output, key) {
  input.value = stored(key, kDesigned);
  output.value = input.value;
  input.addEventListener("input", () => {
    output.value = input.value;
    store(key, input.value);
    if (key === "length" && playing && playing.node)
      playing.node.port.postMessage({ type: "length", value: Number(input.value) });
    showCommand();
  });
  input.addEventListener("change", () => {
    if (!playing) compileSoon();
  });
  // The window's large step: 100 for Page Up and Page Down.
  input.addEventListener("keydown", (e) => {
    if (e.key !== "PageUp" && e.key !== "PageDown") return;
    e.preventDefault();
    const v = Math.min(Number(input.max), Math.max(0, Number(input.value) + (e.key === "PageUp" ? 100 : -100)));
    input.value = v;
    input.dispatchEvent(new Event("input"));
    input.dispatchEvent(new Event("change"));
  });
}

async function loadExample(name) {
  try {
    const r = await fetch(`examples/${name}`);
    if (!r.ok) throw new Error(r.statusText);
    setSong(new Uint8Array(await r.arrayBuffer()), name);
    ui.examples.value = name;
    say(`Opened ${name}`);
  } catch (err) {
    say(`Cannot open ${name}: ${err.message || err}`);
  }
}

async function main() {
  buildGrid();
  wireSlider(ui.timerFrequency, ui.timerFrequencyValue, "timerFrequency");
  wireSlider(ui.length, ui.lengthValue, "length");
  ui.counting.checked = stored("counting", "0") === "1";
  timerControls();
  ui.counting.addEventListener("change", () => {
    timerControls();
    store("counting", ui.counting.checked ? "1" : "0");
    if (playing && playing.node) playing.node.port.postMessage({ type: "counterMode", value: !ui.counting.checked });
    else compileSoon();
    showCommand();
  });
  ui.play.addEventListener("click", play);
  ui.stop.addEventListener("click", stop);
  ui.open.addEventListener("click", () => ui.file.click());
  ui.file.addEventListener("change", async () => {
    const f = ui.file.files[0];
    if (!f) return;
    setSong(new Uint8Array(await f.arrayBuffer()), f.name);
    say(`Opened ${f.name}`);
    ui.file.value = "";
  });
  ui.examples.addEventListener("change", () => {
    if (ui.examples.value) loadExample(ui.examples.value);
  });
  // A song file dropped on the editor opens as with Open, as on the window.
  ui.text.addEventListener("dragover", (e) => {
    if ([...e.dataTransfer.types].includes("Files")) e.preventDefault();
  });
  ui.text.addEventListener("drop", async (e) => {
    const f = e.dataTransfer.files[0];
    if (!f) return;
    e.preventDefault();
    if (playing) return say("A song is playing: stop it first");
    setSong(new Uint8Array(await f.arrayBuffer()), f.name);
    say(`Opened ${f.name}`);
  });
  ui.text.addEventListener("input", compileSoon);
  ui.text.addEventListener("scroll", syncScroll);
  ui.lineEnds.addEventListener("change", compileNow);
  ui.download.addEventListener("click", download);
  ui.cancel.addEventListener("click", () => endRender("Cancelled: nothing was written"));
  ui.share.addEventListener("click", share);
  window.addEventListener("hashchange", openFragment);
  // The window's access keys: Alt+P Play, Alt+S Stop, Alt+O Open.
  const accessKeys = { KeyP: ui.play, KeyS: ui.stop, KeyO: ui.open };
  document.addEventListener("keydown", (e) => {
    const button = accessKeys[e.code];
    if (!button || !e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
    e.preventDefault();
    if (!button.disabled) button.click();
  });

  try {
    const r = await fetch("zirpa.wasm");
    wasmBytes = new Uint8Array(await r.arrayBuffer());
    wasmModule = await WebAssembly.compile(wasmBytes);
    editorCore = await instantiateCore(wasmModule);
  } catch (err) {
    say(`The player's core cannot be loaded: ${err.message || err}`);
    return;
  }
  let names = [];
  try {
    names = await (await fetch("examples/index.json")).json();
  } catch {
    // No bundled songs: the page works without them.
  }
  for (const n of names) ui.examples.append(new Option(n, n));
  if (!(await openFragment())) {
    if (names.includes("twinkle.mml")) await loadExample("twinkle.mml");
    else compileNow();
  }
  updateButtons();
  document.body.dataset.ready = "1";
}

main();
