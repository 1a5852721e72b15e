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
      core.takeShown();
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
    core.takeShown();
    calls++;
  }
  assert.equal(core.ended(), 4, "ended by its ticks of no length");
  // More than a million such ticks before it ends: spread over many calls, each within bounds.
  assert.ok(calls > 100, `${calls} calls`);
});

test("Stop ends the playback after the tick that plays and one more", async () => {
  const core = await instantiateCore(wasm);
  assert.ok(core.load(readFileSync(path.join(repo, "examples/ode_to_joy.mml")), "ode_to_joy.mml"));
  assert.ok(core.start(kRate));
  const out = new Float32Array(kQuantum);
  const calls = new Set();
  for (let i = 0; i < kRate / kQuantum; i++) {
    core.fill(out);
    for (const r of core.takeShown()) calls.add(r.call);
  }
  const before = Math.max(...calls);
  core.stop();
  let n = kQuantum;
  while (n === kQuantum) {
    n = core.fill(out);
    for (const r of core.takeShown()) calls.add(r.call);
  }
  assert.equal(core.ended(), 2, "stopped");
  // The pass in progress when Stop came, and one more.
  assert.equal(Math.max(...calls), before + 1);
});

test("the built page is a few hundred KB at most, the module and the bundled songs included", () => {
  const files = (dir) =>
    readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
      e.isDirectory() ? files(path.join(dir, e.name)) : [path.join(dir, e.name)],
    );
  const bytes = files(site).reduce((sum, f) => sum + statSync(f).size, 0);
  assert.ok(bytes <= 400 * 1024, `${bytes} bytes`);
});
