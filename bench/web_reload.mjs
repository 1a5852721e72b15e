// How long the page's audio thread spends on an edit while a song plays: the module's offer of a
// new version (read, compiled, and followed from its start to where the one that plays stands),
// which happens between two audio quanta of 2.7 ms, in Node (the same WebAssembly engine as
// Chromium's). For a bundled song, the three-minute benchmark song, and the largest song the
// reader takes (three full channels of 65536 events, 16 MB), each offered 1 s into the song and
// a minute into it; the first offer's time, and the median of several, each a version that
// takes over.
//
//   node bench/web_reload.mjs [--runs N]
//
// Needs the web build (cmake --build --preset web).
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const site = process.env.ZIRPA_WEB_SITE || path.join(repo, "build/web/site");
const { instantiateCore } = await import(pathToFileURL(path.join(site, "core.js")));
const wasm = readFileSync(path.join(site, "zirpa.wasm"));
const runs = Number(process.argv[process.argv.indexOf("--runs") + 1]) || 5;

// Three channels of sixteenths, each line padded, in all nearly as large as the reader takes
// (room left in the last channel for the lines that each version adds).
const largest = [];
for (let c = 0; c < 3; c++) {
  largest.push("##");
  for (let i = 0; i < 65520; i++) largest.push("C  4 16   " + "x".repeat(70));
  largest.push("OFF");
}
const songs = [
  ["examples/ode_to_joy.mml", readFileSync(path.join(repo, "examples/ode_to_joy.mml"), "latin1")],
  ["bench/songs/three_minutes.mml", readFileSync(path.join(repo, "bench/songs/three_minutes.mml"), "latin1")],
  ["the largest song (16 MB)", largest.join("\r\n") + "\r\n"],
];

const kRate = 48000;
const out = new Float32Array(128);
for (const [name, text] of songs) {
  const core = await instantiateCore(wasm);
  if (!core.load(text, "song.mml")) throw new Error(`${name} does not play`);
  core.start(kRate);
  for (const seconds of [1, 60]) {
    for (let made = 0; made < seconds * kRate; made += 128) core.fill(out);
    const times = [];
    for (let r = 0; r <= runs; r++) {
      // A version with lines added after its last (blank ones): it takes over at the same tick.
      const edited = text + "\r\n".repeat(r + 1);
      const t0 = performance.now();
      const answer = core.offer(edited, "song.mml");
      if (r > 0 || seconds > 1) times.push(performance.now() - t0);
      else console.log(`${name}: ${(performance.now() - t0).toFixed(2)} ms the first offer`);
      if (answer.kind !== "takesOver") throw new Error(`${name}: ${JSON.stringify(answer)}`);
      core.fill(out);
    }
    times.sort((a, b) => a - b);
    console.log(`${name}, ${seconds} s in: ${times[times.length >> 1].toFixed(2)} ms an offer (median of ${times.length})`);
  }
}
