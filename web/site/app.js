// The page: a song editor with the song's mistakes marked in place, and a player that behaves as
// the window does (Play, Stop after one more tick, the timer check box and the two sliders, the
// grid of the three channels following the sound), with mute and solo, downloads that are the
// command line's renders byte for byte, and links that carry the song. This file wires the parts
// together; each part is a module of its own.
import { commandLine, outputName } from "./command-line.js";
import { instantiateCore } from "./core.js";
import { Downloads } from "./download.js";
import { Editor } from "./editor.js";
import { LinkError, linkFragment, songOfFragment } from "./link.js";
import { Player } from "./player.js";
import { store, storedFlag, storedNumber } from "./settings-store.js";

const $ = (id) => document.getElementById(id);
const ui = {
  play: $("play"),
  stop: $("stop"),
  playFrom: $("play-from"),
  version: $("play-version"),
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
  convertEnds: $("convert-ends"),
  save: $("save"),
  box: $("editor"),
  text: $("text"),
  backdrop: $("backdrop"),
  verdict: $("verdict"),
  diagnostics: $("diagnostics"),
  importBox: $("import"),
  importHeading: $("import-heading"),
  importChannels: $("import-channels"),
  importLength: $("import-length"),
  importChanges: $("import-changes"),
  download: $("download"),
  downloadFlac: $("download-flac"),
  loops: $("loops"),
  cancel: $("cancel"),
  share: $("share"),
  shareUrl: $("share-url"),
  command: $("command"),
  commandFlac: $("command-flac"),
  progress: $("progress"),
  renderStatus: $("render-status"),
  status: $("status"),
};

// Checking waits for this pause in typing, in milliseconds.
const kTypingPause = 150;

// The page's state, in one place.
const state = {
  facts: null, // the core's facts (core.js facts())
  wasmBytes: null, // the core's bytes, posted to the audio worklet
  mainCore: null, // the core on the page's thread, for words (durations)
  checker: null, // the check worker, which converts MIDI files too
  checkId: 0,
  importId: 0, // the latest MIDI file sent to be converted; a song opened since cancels it
  songName: "untitled.mml",
  // The latest version that compiled, which Play and Download use: {bytes, name, id}; id is the
  // check's, to tell whether it is the text shown.
  lastGood: null,
  shownId: -1, // the check whose result is shown
  diagnostics: [], // the text shown's
  saidDoesNotPlay: false, // the status says that an edit does not play
  editor: null,
  player: null,
  downloads: null,
};

// --- The song ----------------------------------------------------------------------------------
function setSong(bytes, name) {
  ++state.importId;
  ui.importBox.hidden = true;
  state.songName = name;
  ui.examples.value = "";
  state.editor.setBytes(bytes);
  ui.shareUrl.value = "";
  checkNow(bytes);
}

let checkTimer = 0;
function checkSoon() {
  clearTimeout(checkTimer);
  checkTimer = setTimeout(() => checkNow(), kTypingPause);
}
// Checks the text as it is (or `bytes`, the same song as bytes) in the check worker.
function checkNow(bytes) {
  clearTimeout(checkTimer);
  if (!state.checker) return;
  const id = ++state.checkId;
  const snapshot = bytes ? { bytes: bytes.slice() } : state.editor.snapshot();
  state.checker.postMessage({ type: "check", id, ...snapshot, name: state.songName, settings: checkSettings() });
}
function checked(m) {
  if (m.type !== "checked") return say(`The song cannot be checked: ${m.message}`);
  if (m.id !== state.checkId) return; // a later check is on its way
  state.shownId = m.id;
  // While a song plays, its playback decides which version plays (edited()); Play and Download
  // follow that one.
  if (state.player.busy) offerEdit({ bytes: m.bytes, name: state.songName, id: m.id });
  else if (m.playable) state.lastGood = { bytes: m.bytes, name: state.songName, id: m.id };
  state.diagnostics = m.diagnostics;
  state.editor.showDiagnostics(m.diagnostics);
  showVerdict(m.diagnostics);
  updateButtons();
  showCommand();
}

// --- Edits while it plays ---------------------------------------------------------------------
// The song as checked, handed to the playback: a version of the song that plays (the same name)
// whose bytes differ from those of the version that plays. The same bytes are that version.
function offerEdit(song) {
  const good = state.lastGood;
  if (!good || song.name !== good.name) return; // another song: it plays at the next Play
  if (!sameBytes(song.bytes, good.bytes)) return state.player.edit(song);
  state.lastGood = { ...good, id: song.id };
  backToPlaying(song);
}
// A version with the lines of the one that plays, after one that did not play: the status said
// that one, and now says that the text is the one heard again. Otherwise such a version changes
// nothing and says nothing, as with zirpa-play --watch.
function backToPlaying(song) {
  if (state.saidDoesNotPlay) say(`${song.name}: the same lines as the version that plays, which plays on`);
}
function sameBytes(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}
// The playback's answer: the new version took over (where, in zirpa-play --watch's words), has
// the same lines, or does not play and the last good one plays on (its mistakes marked).
function edited(song, m) {
  if (m.kind === "takesOver" || m.kind === "unchanged") state.lastGood = song;
  if (m.kind === "unchanged") backToPlaying(song);
  if (m.text) say(m.text);
  if (m.kind === "doesNotPlay") state.saidDoesNotPlay = true;
  if (song.id === state.shownId) {
    // The mistakes that the playback found, for the text shown.
    if (m.kind === "doesNotPlay") {
      state.diagnostics = m.diagnostics;
      state.editor.showDiagnostics(m.diagnostics);
    }
    showVerdict(state.diagnostics);
  }
  updateButtons();
  showCommand();
}

// Which version Play and Download use, in words: null when it is the text shown.
function versionText() {
  const good = state.lastGood;
  if (!good || good.id === state.shownId) return null;
  return good.name === state.songName ? `an earlier version of ${good.name}` : good.name;
}

function showVerdict(diagnostics) {
  const errors = diagnostics.filter((d) => d.severity === "error").length;
  const warnings = diagnostics.length - errors;
  const count = (n, one) => `${n} ${one}${n === 1 ? "" : "s"}`;
  const version = versionText();
  if (errors > 0)
    ui.verdict.textContent =
      `${state.songName}: ${count(errors, "error")}` +
      (warnings ? `, ${count(warnings, "warning")}` : "") +
      (state.lastGood ? `; Play and Download use the last version that compiled: ${version}` : "; nothing to play yet");
  else ui.verdict.textContent = `${state.songName}: ${warnings ? count(warnings, "warning") : "no mistakes found"}`;
  ui.version.hidden = !version;
  ui.version.textContent = version ? `Play and Download use ${version}, the last version that compiled.` : "";
}

function saveSong() {
  const blob = new Blob([state.editor.bytes()], { type: "application/octet-stream" });
  const a = document.createElement("a");
  a.href = URL.createObjectURL(blob);
  a.download = state.songName;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 60000);
}

// A file from Open or a drop: a MIDI file (by its first bytes or its name, as the window tells
// one) converted into a song, any other file a song; either refused unread when it is larger than
// its reader takes.
async function openFile(f) {
  try {
    const head = new Uint8Array(await f.slice(0, 12).arrayBuffer());
    if (state.mainCore.isMidi(head, f.name)) return await openMidi(f);
    const max = state.facts.maxSongBytes;
    if (f.size > max) {
      say(`${f.name} is ${f.size} bytes, larger than a song can be (${max / 1048576} MiB): it was not opened`);
      return;
    }
    setSong(new Uint8Array(await f.arrayBuffer()), f.name);
    say(`Opened ${f.name}`);
  } catch (err) {
    say(`${f.name} cannot be read: ${err.message || err}`);
  }
}

// A MIDI file, converted off the page's thread (imported() takes the song that comes of it).
async function openMidi(f) {
  const max = state.facts.maxMidiBytes;
  if (f.size > max) {
    say(`${f.name} is ${f.size} bytes, larger than a MIDI file can be (${max / 1048576} MiB): it was not opened`);
    return;
  }
  const id = ++state.importId;
  say(`Converting ${f.name} into a song…`);
  const bytes = new Uint8Array(await f.arrayBuffer());
  if (id !== state.importId) return; // another song was opened meanwhile
  state.checker.postMessage({ type: "import", id, bytes, name: f.name }, [bytes.buffer]);
}

const plural = (n, one, many = one + "s") => `${n} ${n === 1 ? one : many}`;

// The song made of a MIDI file, in the editor, and the report of what making it changed below it;
// or why none came of it, the song in the editor as it was.
function imported(m) {
  if (m.id !== state.importId) return; // a later file, or a song opened since
  const r = m.result;
  if (!r.ok) {
    const at = r.offset === null ? "" : `byte ${r.offset}: `;
    say(`${m.name} cannot be converted into a song: ${at}${r.message}; it was not opened`);
    return;
  }
  const name = outputName(m.name, ".mml");
  setSong(new TextEncoder().encode(r.song), name);
  showImport(m.name, name, r);
  say(`Converted ${m.name} into ${name}: ${r.changes.length ? plural(r.changes.length, "change") + ", listed below the editor" : "nothing changed"}`);
}

// The report's changes listed at most, as the mistakes are.
const kMaxChangesListed = 500;

function showImport(file, name, r) {
  ui.importHeading.textContent = `${file}, converted into ${name}`;
  const channels = [0, 1, 2].map((c) => {
    const li = document.createElement("li");
    const p = r.channels[c];
    li.textContent = `Channel ${c + 1}: ` + (p ? `${p.part} (${plural(p.notes, "note")})` + (p.lowest ? ", the bass: its chords give their lowest note" : "") : "empty");
    return li;
  });
  ui.importChannels.replaceChildren(...channels);
  const duration = (s) => state.mainCore.durationText(s);
  ui.importLength.textContent =
    `${plural(r.notes, "note")}, ${duration(r.songSeconds)} (the file: ${duration(r.sourceSeconds)}); ` +
    (r.changes.length ? `${plural(r.changes.length, "change")}:` : "nothing changed");
  const changes = r.changes.slice(0, kMaxChangesListed).map((text) => {
    const li = document.createElement("li");
    li.textContent = text;
    return li;
  });
  if (r.changes.length > kMaxChangesListed) {
    const li = document.createElement("li");
    li.textContent = `and ${r.changes.length - kMaxChangesListed} more, which zirpa-play import lists`;
    changes.push(li);
  }
  ui.importChanges.replaceChildren(...changes);
  ui.importChanges.hidden = changes.length === 0;
  ui.importBox.hidden = false;
}

// --- Settings ----------------------------------------------------------------------------------
function voiceBoxes(kind) {
  return [...ui.voices.querySelectorAll(`input.${kind}`)].map((b) => b.checked);
}
function voicesHeard() {
  const solo = voiceBoxes("solo");
  const mute = voiceBoxes("mute");
  let v = 0;
  for (let c = 0; c < 3; c++) if (solo.some((s) => s) ? solo[c] : !mute[c]) v |= 1 << c;
  return v;
}
function timerFrequency() {
  return ui.counting.checked ? Number(ui.timerFrequency.value) : null;
}
function loops() {
  const v = ui.loops.value.trim();
  return /^[0-9]+$/.test(v) && Number(v) >= 1 ? Number(v) : null;
}
// What the check needs (the timer rate changes what compiles): while a song plays, the rate it
// plays at, which every version of it that takes over is compiled at.
function checkSettings() {
  const playing = state.player.settings;
  return { timerFrequency: playing ? playing.timerFrequency : timerFrequency(), length: Number(ui.length.value) };
}
function playSettings() {
  return { ...checkSettings(), voices: voicesHeard() };
}
function renderSettings() {
  return { ...playSettings(), loops: loops() };
}

function commandOptions(extension, name) {
  const numbers = (kind) => voiceBoxes(kind).flatMap((on, c) => (on ? [c + 1] : []));
  return {
    timerFrequency: timerFrequency(),
    length: Number(ui.length.value),
    mute: numbers("mute"),
    solo: numbers("solo"),
    loops: loops(),
    output: outputName(name, extension),
  };
}
function showCommand() {
  // The song that Download renders: the last version that compiled.
  const name = state.lastGood ? state.lastGood.name : state.songName;
  ui.command.textContent = commandLine(name, commandOptions(".wav", name));
  ui.commandFlac.textContent = commandLine(name, commandOptions(".flac", name));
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
  state.player.send("voices", voicesHeard());
  showCommand();
  updateButtons();
}

// --- Playing and downloads -----------------------------------------------------------------------
function play(fromCursor) {
  const song = state.lastGood;
  if (!song || state.player.busy) return;
  const settings = playSettings();
  if (fromCursor) settings.startLine = state.editor.cursorLine();
  state.player.play({ bytes: song.bytes, name: song.name }, settings);
  const version = versionText();
  if (version) say(`Playing ${version}, the last version that compiled`);
}

function download(flac) {
  const song = state.lastGood;
  if (!song || state.downloads.busy) return;
  const { rate, bits } = state.facts.render;
  state.downloads.render({ bytes: song.bytes, name: song.name }, renderSettings(), {
    flac,
    rate,
    bits,
    fileName: outputName(song.name, flac ? ".flac" : ".wav"),
  });
}

// The longest address a browser takes (Chromium's, 2 MB).
const kMaxLink = 2 * 1024 * 1024;

async function share() {
  const fragment = await linkFragment(state.editor.bytes(), state.songName);
  if (location.href.length + fragment.length > kMaxLink) {
    say("The song is too large for a link, even deflated: download it and share the file");
    return;
  }
  history.replaceState(null, "", "#" + fragment);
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
  try {
    const song = await songOfFragment(location.hash, state.facts.maxSongBytes);
    if (!song) return false;
    setSong(song.bytes, song.name);
    say(`Opened ${song.name} from the link`);
  } catch (err) {
    say(err instanceof LinkError ? err.message : `The link's song cannot be read: ${err.message || err}`);
    checkNow();
  }
  return true;
}

// --- Controls ----------------------------------------------------------------------------------
function say(text) {
  ui.status.textContent = text;
  state.saidDoesNotPlay = false;
}

function updateButtons() {
  const focused = document.activeElement;
  const busy = state.player.busy;
  const canPlay = !busy && state.lastGood !== null && state.wasmBytes !== null;
  ui.play.disabled = !canPlay;
  ui.playFrom.disabled = !canPlay;
  ui.stop.disabled = !busy;
  ui.open.disabled = busy;
  ui.examples.disabled = busy;
  const canRender = state.lastGood !== null && state.downloads !== null && !state.downloads.busy && voicesHeard() !== 0;
  ui.download.disabled = !canRender;
  ui.downloadFlac.disabled = !canRender;
  // A control that the keyboard pressed and that is now disabled hands the focus on to the one
  // that is now enabled, so that a screen reader keeps its place.
  if (focused?.disabled) {
    const next = [ui.play, ui.playFrom].includes(focused) ? ui.stop : focused === ui.stop ? ui.play : null;
    if (next && !next.disabled) next.focus();
    else if ([ui.download, ui.downloadFlac].includes(focused)) ui.cancel.focus();
  } else if (focused === ui.cancel && ui.cancel.hidden && !ui.download.disabled) ui.download.focus();
}

function timerControls() {
  // The timer-frequency slider counts only when counting loops, as in the window.
  ui.timerFrequency.disabled = !ui.counting.checked;
  ui.timerFrequencyLabel.classList.toggle("disabled", !ui.counting.checked);
  ui.timerFrequencyValue.classList.toggle("disabled", !ui.counting.checked);
}

function wireSlider(input, output, key, facts) {
  input.min = facts.min;
  input.max = facts.max;
  input.step = facts.smallStep;
  input.value = storedNumber(globalThis.localStorage, key, facts);
  output.textContent = input.value;
  input.addEventListener("input", () => {
    output.textContent = input.value;
    store(globalThis.localStorage, key, input.value);
    if (key === "length") state.player.send("length", Number(input.value));
    showCommand();
  });
  input.addEventListener("change", () => {
    if (!state.player.busy) checkSoon();
  });
  // The window's large step for Page Up and Page Down.
  input.addEventListener("keydown", (e) => {
    if (e.key !== "PageUp" && e.key !== "PageDown") return;
    e.preventDefault();
    const step = e.key === "PageUp" ? facts.largeStep : -facts.largeStep;
    input.value = Math.min(facts.max, Math.max(facts.min, Number(input.value) + step));
    input.dispatchEvent(new Event("input"));
    input.dispatchEvent(new Event("change"));
  });
}

async function loadExample(name) {
  try {
    const r = await fetch(`examples/${encodeURIComponent(name)}`);
    if (!r.ok) throw new Error(r.statusText);
    setSong(new Uint8Array(await r.arrayBuffer()), name);
    ui.examples.value = name;
    say(`Opened ${name}`);
  } catch (err) {
    say(`Cannot open ${name}: ${err.message || err}`);
  }
}

function wire() {
  ui.counting.addEventListener("change", () => {
    timerControls();
    store(globalThis.localStorage, "counting", ui.counting.checked ? "1" : "0");
    if (state.player.busy) state.player.send("counterMode", !ui.counting.checked);
    else checkSoon();
    showCommand();
  });
  ui.play.addEventListener("click", () => play(false));
  ui.playFrom.addEventListener("click", () => play(true));
  ui.stop.addEventListener("click", () => state.player.stop());
  ui.open.addEventListener("click", () => ui.file.click());
  ui.file.addEventListener("change", async () => {
    const f = ui.file.files[0];
    ui.file.value = "";
    if (f) await openFile(f);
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
    if (state.player.busy) return say("A song is playing: stop it first");
    await openFile(f);
  });
  ui.convertEnds.addEventListener("click", () => state.editor.convertEnds());
  ui.save.addEventListener("click", saveSong);
  ui.download.addEventListener("click", () => download(false));
  ui.downloadFlac.addEventListener("click", () => download(true));
  ui.loops.addEventListener("input", showCommand);
  ui.cancel.addEventListener("click", () => state.downloads.cancel());
  ui.share.addEventListener("click", share);
  window.addEventListener("hashchange", openFragment);
  // The window's access keys: Alt+P Play, Alt+S Stop, Alt+O Open; and Alt+L, Play from the line.
  const accessKeys = { KeyP: ui.play, KeyS: ui.stop, KeyO: ui.open, KeyL: ui.playFrom };
  document.addEventListener("keydown", (e) => {
    const button = accessKeys[e.code];
    if (!button || !e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
    e.preventDefault();
    if (!button.disabled) button.click();
  });
}

async function main() {
  buildGrid();
  state.editor = new Editor(ui, checkSoon);
  state.player = new Player({
    wasmBytes: () => state.wasmBytes,
    showRow,
    changed: updateButtons,
    say,
    edited,
    ended: (song, text) => {
      say(`Played ${song.name}: ${text}`);
      // The timer controls may have changed while it played: check the song at them again.
      checkSoon();
    },
  });
  wire();
  let module;
  try {
    const r = await fetch("zirpa.wasm");
    state.wasmBytes = new Uint8Array(await r.arrayBuffer());
    module = await WebAssembly.compile(state.wasmBytes);
    state.mainCore = await instantiateCore(module);
    state.facts = state.mainCore.facts();
  } catch (err) {
    say(`The player's core cannot be loaded: ${err.message || err}`);
    return;
  }
  const { sliders } = state.facts;
  wireSlider(ui.timerFrequency, ui.timerFrequencyValue, "timerFrequency", sliders.timerFrequency);
  wireSlider(ui.length, ui.lengthValue, "length", sliders.length);
  ui.counting.checked = storedFlag(globalThis.localStorage, "counting", state.facts.counting);
  timerControls();
  state.checker = new Worker("check-worker.js", { type: "module" });
  state.checker.onmessage = (e) => (e.data.type === "imported" ? imported(e.data) : checked(e.data));
  state.checker.postMessage({ type: "init", wasm: module });
  state.downloads = new Downloads(module, state.facts.render, {
    busy: updateButtons,
    status: (text) => (ui.renderStatus.textContent = text),
    progress: (done, total) => {
      ui.progress.hidden = done === null;
      ui.cancel.hidden = done === null;
      if (done === null) return;
      if (total > 0) {
        ui.progress.max = total;
        ui.progress.value = done;
      } else ui.progress.removeAttribute("value");
    },
    duration: (s) => state.mainCore.durationText(s),
  });
  let names = [];
  try {
    names = await (await fetch("examples/index.json")).json();
  } catch {
    // No bundled songs: the page works without them.
  }
  for (const n of names) ui.examples.append(new Option(n, n));
  if (!(await openFragment())) {
    if (names.includes("twinkle.mml")) await loadExample("twinkle.mml");
    else checkNow();
  }
  // Ready once the first song is checked.
  await new Promise((resolve) => {
    const was = state.checker.onmessage;
    state.checker.onmessage = (e) => {
      was(e);
      if ((e.data.type === "checked" && e.data.id === state.checkId) || e.data.type === "failed") {
        state.checker.onmessage = was;
        resolve();
      }
    };
  });
  updateButtons();
  document.body.dataset.ready = "1";
  // Once the render worker has optimised its code (see render-worker.js).
  state.downloads.warm.then(() => (document.body.dataset.warm = "1"));
  // For use without a network, once the page has been here.
  if ("serviceWorker" in navigator) navigator.serviceWorker.register("sw.js").catch(() => {});
}

main();
