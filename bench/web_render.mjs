// The web page's render speed: Download WAV as a user gets it (from the click to the file handed
// to the browser: the page's render worker over zirpa.wasm, the plan, the render, the bytes out)
// in headless Chromium, as seconds of sound per second, beside the native zirpa-play's render of
// the same song with the same settings. The song is bench/songs/three_minutes.mml (three voices,
// 3:00 of sound). Run on one core:
//
//   taskset -c 3 node bench/web_render.mjs [--runs N]
//
// "first": the first render in a fresh tab, clicked once the page is ready and its render
// worker has warmed up (body[data-warm]), as a user who opens the page and then asks for a file;
// "at once": the same, clicked the moment the page is ready; "warm": the renders after it in the
// same tab. Needs the web and native builds (cmake --build --preset web; --preset native) and the
// tests' node modules (cd tests/web && npm ci).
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

// A tab with the song open; `warm`: wait for the render worker's warm-up first. Files handed to
// the browser are not saved: writing them to disk is the browser's work, not the page's.
async function tab(warm) {
  const page = await openPage(browser, served.url, { acceptDownloads: false });
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.click("#open")]);
  await chooser.setFiles(songPath);
  await page.waitForFunction((n) => document.querySelector("#verdict").textContent.startsWith(n + ":"), song);
  await page.waitForFunction(() => !document.querySelector("#download").disabled);
  if (warm) await page.waitForSelector("body[data-warm]");
  return page;
}
// One Download WAV: seconds from the click to "Wrote ...".
async function render(page) {
  return page.evaluate(
    () =>
      new Promise((resolve) => {
        const status = document.querySelector("#render-status");
        const t0 = performance.now();
        new MutationObserver((_, observer) => {
          if (!status.textContent.startsWith("Wrote")) return;
          observer.disconnect();
          resolve((performance.now() - t0) / 1000);
        }).observe(status, { childList: true, characterData: true, subtree: true });
        document.querySelector("#download").click();
      }),
  );
}

const first = [],
  atOnce = [],
  warm = [];
for (let i = 0; i < Math.max(3, Math.ceil(runs / 3)); i++) {
  const page = await tab(true);
  first.push(await render(page));
  if (i === 0) for (let r = 0; r < runs; r++) warm.push(await render(page));
  await page.context().close();
  const hurried = await tab(false);
  atOnce.push(await render(hurried));
  await hurried.context().close();
}
await browser.close();
served.server.close();

const sound = 180; // seconds: bench/songs/three_minutes.mml
const out = path.join(tempDir(), "bench.wav");
const nativeTimes = [];
for (let i = 0; i <= runs; i++) {
  const t0 = performance.now();
  execFileSync(zirpaPlay, ["-q", songPath, "-o", out]);
  if (i > 0) nativeTimes.push((performance.now() - t0) / 1000);
}
const line = (what, times) =>
  console.log(`${what}: median ${(median(times) * 1000).toFixed(1)} ms of ${times.length}: ${(sound / median(times)).toFixed(0)}x realtime`);
console.log(`song: bench/songs/${song}, ${sound} s of sound, 48000 Hz 24-bit WAV`);
line("page, warm (renders after the first in a tab)", warm);
line("page, the first render in a tab, its worker warmed up", first);
line("page, the first render in a tab, clicked the moment it is ready", atOnce);
line("native zirpa-play -o (whole process)", nativeTimes);
