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
