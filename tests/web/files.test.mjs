// The page's files in headless Chromium: Download FLAC (and WAV with loop points) byte for byte
// as zirpa-play writes them, and the page served under a sub-path of a static host, installed
// for use without a network.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, test } from "node:test";

import { checkedAs, launch, native, openPage, readBytes, repo, serve, tempDir } from "./support.mjs";

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

test("Download FLAC and WAV are zirpa-play's files, loop points included", async () => {
  const served = await serve();
  const page = await openPage(browser, served.url);
  const dir = tempDir();
  const cases = [
    { song: "ode_to_joy.mml", flac: true, loops: "2", args: ["--length", "400", "--loops", "2"] },
    { song: "ode_to_joy.mml", flac: false, loops: "1", args: ["--length", "400", "--loops", "1"] },
    { song: "frere_jacques.mml", flac: true, loops: "", args: ["--length", "400"] },
  ];
  for (const { song, flac, loops, args } of cases) {
    await page.selectOption("#examples", song);
    await checkedAs(page, song);
    await page.fill("#loops", loops);
    const ext = flac ? ".flac" : ".wav";
    const out = song.replace(".mml", ext);
    assert.equal(await page.textContent(flac ? "#command-flac" : "#command"), ["zirpa-play", ...args, song, "-o", out].join(" "));
    const [download] = await Promise.all([page.waitForEvent("download"), page.click(flac ? "#download-flac" : "#download")]);
    assert.equal(download.suggestedFilename(), out);
    const got = path.join(dir, "page." + out);
    await download.saveAs(got);
    const expected = path.join(dir, out);
    const run = native(["-q", ...args, path.join(repo, "examples", song), "-o", expected]);
    assert.equal(run.status, 0, run.stderr);
    assert.ok(Buffer.compare(readBytes(got), readBytes(expected)) === 0, `${out} ${args.join(" ")}: the same bytes`);
    if (loops) assert.ok(Buffer.from(readBytes(got)).includes(flac ? Buffer.from("LOOPSTART=") : Buffer.from("smpl")), `${out}: its loop marked`);
    await page.waitForFunction(() => document.querySelector("#render-status").textContent.startsWith("Wrote"));
  }
  assert.match(await page.textContent("#render-status"), /^Wrote frere_jacques\.flac: .* 48000 Hz 24-bit mono FLAC; the song reached its END$/);
  assert.deepEqual(page.errors, []);
  served.server.close();
});

test("served under a sub-path, the page installs and then works without a network", async () => {
  const served = await serve({ prefix: "/music/zirpa/" });
  const page = await openPage(browser, served.url);
  const manifest = await page.evaluate(async () => {
    const link = document.querySelector("link[rel=manifest]");
    return (await fetch(link.href)).json();
  });
  assert.equal(manifest.start_url, "./");
  // Installed: the service worker, scoped to the page's folder, keeps the page's files.
  const scope = await page.evaluate(async () => (await navigator.serviceWorker.ready).scope);
  assert.equal(scope, served.url);
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null || location.reload());
  await page.waitForSelector("body[data-ready]");

  served.server.close();
  await page.context().setOffline(true);
  await page.reload();
  await page.waitForSelector("body[data-ready]");
  await page.selectOption("#examples", "ode_to_joy.mml");
  await checkedAs(page, "ode_to_joy.mml");
  assert.ok(await page.isEnabled("#play"));
  const [download] = await Promise.all([page.waitForEvent("download"), page.click("#download")]);
  assert.equal(download.suggestedFilename(), "ode_to_joy.wav");
  assert.deepEqual(page.errors, []);
});
