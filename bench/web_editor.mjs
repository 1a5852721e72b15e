// The web page's editor on the largest song the reader takes (three full channels of 65536
// events, each line padded to 16 MB in all): how long the song takes to open (from the file
// chosen to its mistakes shown), and how long a key takes (from the key to the next frame drawn),
// typed in its first lines and in its last, in headless Chromium.
//
//   node bench/web_editor.mjs [--keys N]
//
// Needs the web build (cmake --build --preset web) and the tests' node modules.
import { writeFileSync } from "node:fs";
import path from "node:path";

import { launch, openPage, serve, tempDir } from "../tests/web/support.mjs";

const keys = Number(process.argv[process.argv.indexOf("--keys") + 1]) || 20;
const lines = [];
for (let c = 0; c < 3; c++) {
  lines.push("##");
  for (let i = 0; i < 65536; i++) lines.push("C  4 8    " + "x".repeat(70));
}
const song = path.join(tempDir(), "largest.mml");
writeFileSync(song, lines.join("\r\n") + "\r\n");

const served = await serve();
const browser = await launch();
const page = await openPage(browser, served.url);
const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.click("#open")]);
const t0 = Date.now();
await chooser.setFiles(song);
await page.waitForFunction(() => document.querySelector("#verdict").textContent.startsWith("largest.mml:"), null, { timeout: 60000 });
const openMs = Date.now() - t0;

// Each key: from keydown to the frame after the input event's work.
await page.evaluate(() => {
  window.keyTimes = [];
  const text = document.querySelector("#text");
  text.addEventListener("keydown", () => {
    const t = performance.now();
    requestAnimationFrame(() => setTimeout(() => window.keyTimes.push(performance.now() - t), 0));
  });
});
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
for (const where of ["Control+Home", "Control+End"]) {
  await page.click("#text");
  await page.keyboard.press(where);
  await page.evaluate(() => (window.keyTimes = []));
  for (let i = 0; i < keys; i++) await page.keyboard.press(i % 2 ? "Backspace" : "x");
  await page.waitForFunction((n) => window.keyTimes.length >= n, keys);
  const times = await page.evaluate(() => window.keyTimes);
  console.log(`a key ${where === "Control+Home" ? "at the start" : "at the end"}: median ${median(times).toFixed(1)} ms, at most ${Math.max(...times).toFixed(1)} ms of ${keys}`);
}
console.log(`open the song (16 MB, 196611 lines): ${openMs} ms to its mistakes shown`);
await browser.close();
served.server.close();
