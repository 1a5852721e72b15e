// Editing while it plays, in headless Chromium: a version that compiles takes over at once (its
// sound the new version's, sample for sample where the edit lies ahead of what plays, its rows in
// the grid, Download following it), a broken one is marked while the last good one plays on, and
// one with the same lines changes nothing.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { checkedAs, native, openPage, pageSession, pitchOf, readBytes, tempDir, wavSamples24, workletSamples } from "./support.mjs";

const session = pageSession();

// Channel 1 plays two whole notes (16 ticks of 0.2 s each at the designed length), then `last`.
const song = (first, second, last = "RE 0 0") => ["##", `${first} 1`, `${second} 1`, last, "##", "OFF", "##", "OFF", ""].join("\r\n");
const firstDifference = (a, b) => b.findIndex((v, i) => a[i] !== v);
// A tick: 8001 iterations of the tone routine at 40000 a second.
const kTick = Math.ceil((8001 / 40000) * 48000);

test("the worklet goes on in an edited version: ahead of what plays as its render, the note that plays at once", async () => {
  const page = await openPage(session.browser, session.url);
  const dir = tempDir();
  const edited = song("A  4", "G  4", "END");
  const file = path.join(dir, "song.mml");
  writeFileSync(file, edited);
  assert.equal(native(["-q", file, "-o", path.join(dir, "song.wav")]).status, 0);
  const reference = wavSamples24(readBytes(path.join(dir, "song.wav")));

  // The second note changed while the first plays: the edit lies ahead, the same tick goes on, and
  // everything heard is what zirpa-play renders of the new version.
  let replies = [];
  let played = await workletSamples(page, {
    song: "song.mml",
    text: song("A  4", "C  5", "END"),
    frames: reference.length + 4800,
    edits: [{ at: 48000, text: edited }],
    replies,
  });
  assert.equal(replies.length, 1);
  assert.equal(replies[0].kind, "takesOver");
  assert.match(replies[0].text, /^song\.mml changed at line 3: the new version plays from the same tick \(its tick \d+\), at sample \d+ of the sound$/);
  const first = firstDifference(played, reference);
  assert.equal(first, -1, `the first sample that differs from the new version's render: ${first} of ${reference.length}`);
  assert.ok(played.subarray(reference.length).every((v) => v === 0), "silence after its END");
  // An edit that comes while the worklet is still making its core is offered once it plays.
  played = await workletSamples(page, {
    song: "song.mml",
    text: song("A  4", "C  5", "END"),
    frames: reference.length,
    early: [{ type: "edit", id: 0, song: edited, name: "song.mml" }],
  });
  assert.equal(firstDifference(played, reference), -1, "an edit made before the worklet plays");

  // The note that plays changed: the new version plays from its line, the tick after the edit.
  replies = [];
  played = await workletSamples(page, {
    song: "song.mml",
    text: song("A  4", "C  5"),
    frames: 96000,
    edits: [{ at: 48000, text: song("B  4", "C  5") }],
    replies,
  });
  assert.equal(replies[0].kind, "takesOver");
  assert.match(replies[0].text, /^song\.mml changed at line 2: the new version plays from its line 2 \(tick 1\), at sample \d+ of the sound$/);
  const at = replies[0].sample;
  assert.ok(at >= 48000 && at < 48000 + kTick, `taken at sample ${at}`);
  // Each note's pitch as zirpa-play renders it (the tone routine's, a little below the note's).
  const pitchRendered = (text) => {
    writeFileSync(file, text);
    assert.equal(native(["-q", "--max-duration", "1", file, "-o", path.join(dir, "note.wav")]).status, 0);
    return pitchOf(wavSamples24(readBytes(path.join(dir, "note.wav"))), 9600, 19200);
  };
  for (const [from, note, expected] of [
    [24000, "A  4", "before the edit"],
    [at + kTick, "B  4", "from the tick after the edit"],
  ]) {
    const heard = pitchOf(played, from, 19200);
    const rendered = pitchRendered(song(note, "C  5"));
    assert.ok(Math.abs(heard / rendered - 1) < 0.002, `${expected}: ${heard} Hz, ${note} rendered at ${rendered} Hz`);
  }
  assert.deepEqual(page.errors, []);
});

// The page's status and the grid's first row, as the page shows them.
const status = (page) => page.textContent("#status");
const gridKey = (page) => page.$eval("#grid tbody tr td.key", (td) => td.textContent);
const gridTick = (page) => page.$eval("#grid tbody tr td.tick", (td) => Number(td.textContent));

// Download WAV's bytes.
async function downloadWav(page) {
  const [download] = await Promise.all([page.waitForEvent("download"), page.click("#download")]);
  return readBytes(await download.path());
}

test("an edit while it plays is heard, a broken one is marked, one with the same lines changes nothing", async () => {
  const page = await openPage(session.browser, session.url);
  const dir = tempDir();
  const renderOf = (text) => {
    const file = path.join(dir, "song.mml");
    writeFileSync(file, text);
    assert.equal(native(["-q", "--length", "400", file, "-o", path.join(dir, "song.wav")]).status, 0);
    return readBytes(path.join(dir, "song.wav"));
  };
  // Every status the page says, in order.
  await page.evaluate(() => {
    window.said = [];
    new MutationObserver(() => window.said.push(document.querySelector("#status").textContent)).observe(document.querySelector("#status"), {
      childList: true,
      characterData: true,
      subtree: true,
    });
  });
  writeFileSync(path.join(dir, "song.mml"), song("A  4", "C  5"));
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.click("#open")]);
  await chooser.setFiles(path.join(dir, "song.mml"));
  await checkedAs(page, "song.mml");
  await page.click("#play");
  await page.waitForFunction(() => document.querySelector("#grid tbody tr td.key").textContent === "A");

  // The note that plays, changed: it takes over at once, and the grid shows its rows.
  await page.fill("#text", song("B  4", "C  5").replaceAll("\r\n", "\n"));
  await page.waitForFunction(() => /^song\.mml changed at line 2: the new version plays from its line 2 \(tick 1\), at sample \d+ of the sound$/.test(document.querySelector("#status").textContent));
  await page.waitForFunction(() => document.querySelector("#grid tbody tr td.key").textContent === "B");
  assert.ok(await page.isHidden("#play-version"));
  assert.deepEqual(await downloadWav(page), renderOf(song("B  4", "C  5")), "Download renders the version that plays");

  // A broken edit: marked where it is, told, and the last good version plays on, which Download
  // renders and the page names.
  await page.fill("#text", song("X  4", "C  5").replaceAll("\r\n", "\n"));
  await page.waitForFunction(() => document.querySelector("#status").textContent === "song.mml: this version does not play; the last good version plays on");
  await page.waitForSelector("#backdrop mark.error");
  assert.match(await page.textContent("#diagnostics"), /line 2, column 1: error: unknown command "X" in channel 1/);
  assert.match(await page.textContent("#play-version"), /earlier version of song\.mml/);
  const tick = await gridTick(page);
  await page.waitForFunction((t) => Number(document.querySelector("#grid tbody tr td.tick").textContent) !== t, tick);
  assert.ok(["B", "C"].includes(await gridKey(page)), "the last good version plays on");
  assert.ok(await page.isEnabled("#stop"));
  assert.deepEqual(await downloadWav(page), renderOf(song("B  4", "C  5")));

  // Back to the version that plays, which is said (the status said that the last one did not
  // play); then its lines with other line ends, which change nothing and say nothing. The next
  // edit is taken against that version.
  await page.fill("#text", song("B  4", "C  5").replaceAll("\r\n", "\n"));
  await page.waitForFunction(() => document.querySelector("#status").textContent === "song.mml: the same lines as the version that plays, which plays on");
  assert.ok(await page.isHidden("#play-version"));
  const before = await page.evaluate(() => window.said.length);
  await page.selectOption("#line-ends", "cr");
  await page.click("#convert-ends");
  await page.fill("#text", song("B  4", "G  4").replaceAll("\r\n", "\n"));
  await page.waitForFunction(() => /changed at line 3: the new version plays from the same tick/.test(document.querySelector("#status").textContent));
  assert.deepEqual(await page.evaluate((n) => window.said.slice(n), before), [await status(page)], "only the last edit was told");
  assert.deepEqual(await downloadWav(page), renderOf(song("B  4", "G  4").replaceAll("\r\n", "\r")));

  await page.click("#stop");
  await page.waitForFunction(() => document.querySelector("#play").disabled === false, null, { timeout: 10000 });
  assert.match(await status(page), /^Played song\.mml: stopped/);

  // Play from the cursor's line plays the edited song from there.
  await page.click("#text");
  await page.keyboard.press("Control+Home");
  for (let i = 1; i < 3; i++) await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Alt+l");
  await page.waitForFunction(() => document.querySelector("#status").textContent === "Playing song.mml from line 3");
  await page.waitForFunction(() => document.querySelector("#grid tbody tr td.key").textContent === "G");
  await page.click("#stop");
  await page.waitForFunction(() => document.querySelector("#play").disabled === false, null, { timeout: 10000 });
  assert.deepEqual(page.errors, []);
});
