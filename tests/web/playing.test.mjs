// Playing in headless Chromium: from a line as --start-at plays, the focus after Play and Stop, a
// Stop honoured whenever it comes, and a song that loops for ever at length 0 for a minute.
import assert from "node:assert/strict";
import path from "node:path";
import { test } from "node:test";

import { checkedAs, native, openPage, pageSession, readBytes, repo, tempDir, wavSamples24, workletSamples } from "./support.mjs";

const session = pageSession();

test("Play from a line sounds as zirpa-play --start-at renders it, sample for sample", async () => {
  const page = await openPage(session.browser, session.url);
  const dir = tempDir();
  const cases = [
    { song: "frere_jacques.mml", line: 100, args: [] },
    { song: "ode_to_joy.mml", line: 30, args: ["--loops", "1"] }, // loops for ever: the page plays on
    { song: "twinkle.mml", line: 150, args: ["--length", "300"], settings: { length: 300 } },
  ];
  for (const { song, line, args, settings = {} } of cases) {
    const expected = path.join(dir, `${song}.${line}.wav`);
    assert.equal(native(["-q", ...args, "--start-at", String(line), path.join(repo, "examples", song), "-o", expected]).status, 0);
    const reference = wavSamples24(readBytes(expected));
    const played = await workletSamples(page, { song, frames: reference.length + 48000, settings: { ...settings, startLine: line } });
    // Silent quanta first, while the sound before the line is passed over.
    let at = 0;
    while (at < 48000 && played[at] === 0 && reference[0] !== 0) at++;
    at -= at % 128;
    const heard = played.subarray(at, at + reference.length);
    let first = -1;
    for (let i = 0; i < reference.length && first < 0; i++) if (heard[i] !== reference[i]) first = i;
    // A song that loops for ever goes on where the render fades out.
    const compared = song === "ode_to_joy.mml" ? reference.length - 2 * 48000 : reference.length;
    assert.ok(first === -1 || first >= compared, `${song} from line ${line}: the first sample that differs: ${first} of ${reference.length}`);
  }
  // A line that is no place to begin is told as zirpa-play tells it.
  const { stderr } = native(["--start-at", "500", path.join(repo, "examples/twinkle.mml"), "-o", path.join(dir, "x.wav")]);
  const failed = await page.evaluate(async (name) => {
    const ctx = new OfflineAudioContext(1, 128, 48000);
    await ctx.audioWorklet.addModule("worklet.js");
    const node = new AudioWorkletNode(ctx, "zirpa-player", { numberOfInputs: 0, outputChannelCount: [1] });
    const wasm = new Uint8Array(await (await fetch("zirpa.wasm")).arrayBuffer());
    const song = new Uint8Array(await (await fetch("examples/twinkle.mml")).arrayBuffer());
    return new Promise((resolve) => {
      node.port.onmessage = (e) => resolve(e.data);
      node.port.postMessage({ type: "start", wasm, song, name, settings: { startLine: 500 } });
    });
  }, path.join(repo, "examples/twinkle.mml"));
  assert.deepEqual(failed, { type: "failed", message: stderr.replace(/^zirpa-play: /, "").replace(/; nothing was written\n$/, "") });
  assert.deepEqual(page.errors, []);
});

test("Play from the cursor's line starts at the line the cursor is on", async () => {
  const page = await openPage(session.browser, session.url);
  await page.selectOption("#examples", "ode_to_joy.mml");
  await checkedAs(page, "ode_to_joy.mml");
  await page.click("#text");
  await page.keyboard.press("Control+Home");
  for (let i = 1; i < 30; i++) await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Alt+l");
  await page.waitForFunction(() => document.querySelector("#status").textContent === "Playing ode_to_joy.mml from line 30");
  await page.waitForFunction(() => document.querySelector("#stop").disabled === false);
  await page.click("#stop");
  await page.waitForFunction(() => document.querySelector("#play").disabled === false, null, { timeout: 10000 });
  assert.deepEqual(page.errors, []);
});

test("after Play and Stop from the keyboard the focus is on the control that is now enabled", async () => {
  const page = await openPage(session.browser, session.url);
  await page.selectOption("#examples", "ode_to_joy.mml"); // loops for ever
  await checkedAs(page, "ode_to_joy.mml");
  for (const button of ["#play", "#play-from"]) {
    await page.focus(button);
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.querySelector("#stop").disabled === false);
    assert.equal(await page.evaluate(() => document.activeElement.id), "stop", `after ${button}`);
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.querySelector("#play").disabled === false, null, { timeout: 10000 });
    assert.equal(await page.evaluate(() => document.activeElement.id), "play", `after Stop (${button})`);
  }
  assert.deepEqual(page.errors, []);
});

test("a Stop is honoured whenever it is pressed, also while the audio is being set up", async () => {
  const page = await openPage(session.browser, session.url);
  await page.selectOption("#examples", "ode_to_joy.mml"); // loops for ever
  await checkedAs(page, "ode_to_joy.mml");
  // Stop in the same moment as Play, before the audio exists; and a Stop that reaches the worklet
  // before its core is made. Either way the playback ends, as the window's Stop ends it.
  await page.evaluate(() => {
    document.querySelector("#play").click();
    document.querySelector("#stop").click();
  });
  await page.waitForFunction(() => document.querySelector("#play").disabled === false, null, { timeout: 10000 });
  assert.match(await page.textContent("#status"), /stopped/);

  const played = await workletSamples(page, { song: "ode_to_joy.mml", frames: 5 * 48000, early: [{ type: "stop" }] });
  const last = played.findLastIndex((v) => v !== 0);
  // The first tick and one more: under a second of the song's sound.
  assert.ok(last > 0 && last < 48000, `sound until sample ${last}`);
  assert.deepEqual(page.errors, []);
});

test("a song that loops for ever, played at length 0 for a minute, with flat memory", async () => {
  const page = await openPage(session.browser, session.url);
  await page.selectOption("#examples", "ode_to_joy.mml");
  await checkedAs(page, "ode_to_joy.mml");
  const cdp = await page.context().newCDPSession(page);
  const heap = async () => (await cdp.send("Runtime.getHeapUsage")).usedSize;
  // Moved to 0 while it plays.
  await page.click("#play");
  await page.waitForFunction(() => document.querySelector("#stop").disabled === false);
  await page.$eval("#length", (el) => {
    el.value = 0;
    el.dispatchEvent(new Event("input"));
  });
  const seen = [];
  // A minute, the page asked every 5 s; each answer must come, and the heap stays where it was.
  for (let s = 0; s < 60; s += 5) {
    await page.waitForTimeout(5000);
    seen.push({ s, heap: await heap(), playing: await page.isEnabled("#stop") });
  }
  const settled = seen[1].heap;
  assert.ok(seen.every((x) => x.heap < settled + (16 << 20)), JSON.stringify(seen));
  assert.deepEqual(page.errors, []);
});
