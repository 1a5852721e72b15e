// The player's core as the page's threads use it (site/core.js over zirpa.wasm), here in Node:
// the work and memory of live playback stay bounded whatever the song.
import assert from "node:assert/strict";
import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { pathToFileURL } from "node:url";

import { repo, site } from "./support.mjs";

const { instantiateCore } = await import(pathToFileURL(path.join(site, "core.js")));
const wasm = readFileSync(path.join(site, "zirpa.wasm"));
const kRate = 48000;
const kQuantum = 128;

test("a song that loops for ever plays on with flat memory", async () => {
  const core = await instantiateCore(wasm);
  assert.ok(core.load(readFileSync(path.join(repo, "examples/ode_to_joy.mml")), "ode_to_joy.mml"));
  assert.ok(core.start(kRate));
  const out = new Float32Array(kQuantum);
  const play = (seconds) => {
    for (let i = 0; i < (seconds * kRate) / kQuantum; i++) {
      assert.equal(core.fill(out), kQuantum);
      core.takeHeard(1e19);
    }
  };
  play(120); // several times round its loop of 20.4 s: every buffer at its size
  const settled = core.exports.zw_heap_in_use();
  play(600);
  assert.equal(core.ended(), 0, "still playing");
  assert.equal(core.exports.zw_heap_in_use(), settled);
});

test("ticks of no length are worked through a share at a time, then end the playback", async () => {
  const core = await instantiateCore(wasm);
  // Tempo -100: every tick lasts no time, and RE repeats them for ever.
  assert.ok(core.load("##\r\nT  -100\r\nC  4 4\r\nRE 0 0\r\nEND\r\n", "timeless.mml"));
  assert.ok(core.start(kRate));
  const out = new Float32Array(kQuantum);
  let calls = 0;
  while (core.ended() === 0 && calls < 1e6) {
    core.fill(out);
    core.takeHeard(1e19);
    calls++;
  }
  assert.equal(core.ended(), 4, "ended by its ticks of no length");
  // More than a million such ticks before it ends: spread over many calls, each within bounds.
  assert.ok(calls > 100, `${calls} calls`);
});

test("Stop at what is heard: the tick heard and one more, what was made beyond not heard", async () => {
  const core = await instantiateCore(wasm);
  assert.ok(core.load(readFileSync(path.join(repo, "examples/ode_to_joy.mml")), "ode_to_joy.mml"));
  assert.ok(core.start(kRate));
  // Tempo 150 at the designed length: 16 x 400 iterations of 1/40000 s, 0.16 s a tick.
  const tick = 0.16 * kRate;
  const out = new Float32Array(kQuantum);
  let made = 0;
  for (let i = 0; i < kRate / kQuantum; i++) made += core.fill(out);
  // What is heard lags what is made by an output's latency: a quarter of a tick here.
  const heard = made - tick / 4;
  const cut = core.stopHeard(heard);
  for (let n = kQuantum; n === kQuantum || core.ended() === 0; ) made += n = core.fill(out);
  assert.equal(core.ended(), 2, "stopped");
  const last = cut >= 0 ? cut : made;
  // The tick heard at the press plays to its end, then one more: at most two ticks, and at
  // least the rest of the tick heard.
  assert.ok(last - heard <= 2 * tick + 0.001 * kRate, `${(last - heard) / kRate} s after the press`);
  assert.ok(last - heard > 0, `${(last - heard) / kRate} s after the press`);
});

test("the built page is a few hundred KB at most, the module and the bundled songs included", () => {
  const files = (dir) =>
    readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
      e.isDirectory() ? files(path.join(dir, e.name)) : [path.join(dir, e.name)],
    );
  const bytes = files(site).reduce((sum, f) => sum + statSync(f).size, 0);
  // Some 470 KB: the module is about 370 KB of it, the MIDI converter about 115 KB of that.
  assert.ok(bytes <= 512 * 1024, `${bytes} bytes`);
});

// Channel 1 plays two whole notes of 16 ticks, then `last`.
const twoNotes = (first, second, last = "RE 0 0") => ["##", `${first} 1`, `${second} 1`, last, "##", "OFF", "##", "OFF", ""].join("\r\n");

// The mix of `text` pulled a quantum at a time for `seconds`, each version of `edits` ({quantum:
// text}) offered before its quantum: the samples, the answers and the grid's rows.
async function pull(text, seconds, edits = {}, settings = {}) {
  const core = await instantiateCore(wasm);
  assert.ok(core.load(text, "song.mml", settings));
  assert.equal(core.start(kRate), 1);
  const samples = new Float32Array(seconds * kRate);
  const out = new Float32Array(kQuantum);
  const answers = [],
    rows = [];
  for (let q = 0; q * kQuantum < samples.length; q++) {
    if (edits[q] !== undefined) answers.push(core.offer(edits[q], "song.mml"));
    const n = core.fill(out);
    samples.set(out.subarray(0, n), q * kQuantum);
    rows.push(...core.takeHeard(1e19));
  }
  return { core, samples, answers, rows };
}
const firstDifference = (a, b) => a.findIndex((v, i) => v !== b[i]);

test("an edit while it plays: offered to the playback as zirpa-play --watch offers a saved version", async () => {
  const playing = twoNotes("A  4", "C  5");
  const alone = (await pull(playing, 5)).samples;
  // Offered after a second: the sixth tick of 0.2 s is being made.
  const at = kRate / kQuantum;
  const cases = [
    {
      name: "the same lines with other line ends",
      edit: playing.replaceAll("\r\n", "\r"),
      answer: { kind: "unchanged", text: "" },
      heard: playing,
    },
    {
      name: "a note ahead of what plays",
      edit: twoNotes("A  4", "G  4"),
      answer: { kind: "takesOver", changedLine: 3, from: "sameTick", tick: 7 },
      heard: twoNotes("A  4", "G  4"),
      key: "G",
    },
    {
      name: "a command that does not compile",
      edit: twoNotes("X  4", "C  5"),
      answer: { kind: "doesNotPlay", changedLine: 2, text: "song.mml: this version does not play; the last good version plays on" },
      heard: playing,
      diagnostics: [{ line: 2, column: 1, severity: "error" }],
    },
  ];
  for (const c of cases) {
    const { core, samples, answers, rows } = await pull(playing, 5, { [at]: c.edit });
    const [answer] = answers;
    for (const [k, v] of Object.entries(c.answer)) assert.equal(answer[k], v, `${c.name}: ${k}`);
    // What is heard is, sample for sample, what a playback of the version that plays on makes.
    const heard = c.heard === playing ? alone : (await pull(c.heard, 5)).samples;
    assert.equal(firstDifference(samples, heard), -1, `${c.name}: the sound`);
    if (c.key) assert.equal(rows.findLast((r) => r.channel === 0).key, c.key, `${c.name}: the grid`);
    if (c.diagnostics)
      assert.deepEqual(
        core.offeredDiagnostics().map(({ line, column, severity }) => ({ line, column, severity })),
        c.diagnostics,
        c.name,
      );
  }
  // The note that plays, changed: it plays from its line once the tick being made has ended.
  const { answers } = await pull(playing, 2, { [at]: twoNotes("B  4", "C  5") });
  assert.match(answers[0].text, /^song\.mml changed at line 2: the new version plays from its line 2 \(tick 1\), at sample \d+ of the sound$/);
});

test("no edit is offered to a playback that has ended or has not yet reached its start line", async () => {
  // Ended at its END (two notes of 3.2 s).
  const { core } = await pull(twoNotes("A  4", "C  5", "END"), 7);
  assert.notEqual(core.ended(), 0);
  assert.equal(core.offer(twoNotes("A  4", "G  4", "END"), "song.mml").kind, "notPlaying");
  // From line 3: the first note's 3.2 s are passed over first.
  const from = await instantiateCore(wasm);
  assert.ok(from.load(twoNotes("A  4", "C  5"), "song.mml", { startLine: 3 }));
  assert.equal(from.start(kRate), 1);
  assert.ok(from.skipping());
  assert.equal(from.offer(twoNotes("A  4", "G  4"), "song.mml").kind, "notPlaying");
});

test("edits one after another, good and broken, keep the module's memory flat", async () => {
  const { core } = await pull(twoNotes("A  4", "C  5"), 1);
  const out = new Float32Array(kQuantum);
  const notes = ["B  4", "X  4", "G  4", "C  5"];
  const heap = [];
  for (let i = 0; i < 40; i++) {
    core.offer(twoNotes(notes[i % notes.length], "C  5"), "song.mml");
    for (let q = 0; q < 20; q++) core.fill(out);
    core.takeHeard(1e19);
    heap.push(core.exports.zw_heap_in_use());
  }
  // Each kind of edit holds what it held the time before (a broken version is kept, for its
  // diagnostics, until the next edit).
  const n = notes.length;
  assert.ok(heap.every((h, i) => i < n || Math.abs(h - heap[n + (i % n)]) < 65536), heap.join(" "));
});
