// The web page's render speed: Download WAV's work (the page's render worker over zirpa.wasm) in
// headless Chromium, as seconds of sound per second, beside the native zirpa-play's render of
// the same song with the same settings. The song is bench/songs/three_minutes.mml (three voices,
// 3:00 of sound). Run on one core:
//
//   taskset -c 3 node bench/web_render.mjs [--runs N]
//
// Needs the web and native builds (cmake --build --preset web; --preset native) and the tests'
// node modules (cd tests/web && npm ci).
import { execFileSync } from "node:child_process";
import path from "node:path";

import { launch, openPage, repo, serve, tempDir, zirpaPlay } from "../tests/web/support.mjs";

const runs = Number(process.argv[process.argv.indexOf("--runs") + 1]) || 10;
const song = "three_minutes.mml";
const songPath = path.join(repo, "bench/songs", song);

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

const served = await serve();
const browser = await launch();
const page = await openPage(browser, served.url);
const { readFileSync } = await import("node:fs");
const songBytes = [...readFileSync(songPath)];
// Each run: a fresh worker, the module instantiated from its bytes, the song read, its end
// worked out and its WAV rendered in memory, as Download WAV does; one warm-up first.
const times = await page.evaluate(
  async ({ songBytes, runs }) => {
    // Compiled once, as the page does, and shared with each worker.
    const wasm = await WebAssembly.compile(await (await fetch("zirpa.wasm")).arrayBuffer());
    const song = new Uint8Array(songBytes);
    const one = () =>
      new Promise((resolve, reject) => {
        const worker = new Worker("render-worker.js", { type: "module" });
        const t0 = performance.now();
        worker.onmessage = (e) => {
          if (e.data.type === "done") {
            resolve({ seconds: (performance.now() - t0) / 1000, sound: e.data.total, bytes: e.data.bytes.length });
            worker.terminate();
          } else if (e.data.type === "failed") reject(new Error(e.data.message));
        };
        worker.postMessage({ wasm, song, name: "bench.mml", settings: {}, rate: 48000, bits: 24 });
      });
    const out = [await one()];
    for (let i = 0; i < runs; i++) out.push(await one());
    return out;
  },
  { songBytes, runs },
);
await browser.close();
served.server.close();

const sound = times[0].sound;
const cold = times.shift().seconds;
const pageSeconds = median(times.map((t) => t.seconds));
const out = path.join(tempDir(), "bench.wav");
const nativeTimes = [];
for (let i = 0; i <= runs; i++) {
  const t0 = performance.now();
  execFileSync(zirpaPlay, ["-q", songPath, "-o", out]);
  if (i > 0) nativeTimes.push((performance.now() - t0) / 1000);
}
const nativeSeconds = median(nativeTimes);
console.log(`song: bench/songs/${song}, ${sound.toFixed(1)} s of sound, 48000 Hz 24-bit WAV (${times[0].bytes} bytes)`);
console.log(
  `page (headless Chromium, render worker): median ${(pageSeconds * 1000).toFixed(1)} ms of ${runs}: ${(sound / pageSeconds).toFixed(0)}x realtime`,
);
console.log(`page, the first render (the module's code not yet optimised): ${(sound / cold).toFixed(0)}x realtime`);
console.log(
  `native zirpa-play -o (whole process): median ${(nativeSeconds * 1000).toFixed(1)} ms of ${runs}: ${(sound / nativeSeconds).toFixed(0)}x realtime`,
);
