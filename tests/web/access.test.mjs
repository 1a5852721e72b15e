// Accessibility in headless Chromium: axe-core (from npm, tests/web/package-lock.json) finds
// nothing on the page idle, playing, showing a song's mistakes and a MIDI file's report, at
// 320 px and at 200 % zoom;
// the grid scrolls from the keyboard where it is wider than the window; each "go to" button
// names its mistake, and the shortcuts are shown.
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import path from "node:path";
import { test } from "node:test";

import { checkedAs, midoFile, openPage, pageSession, repo, tempDir } from "./support.mjs";

const axePath = createRequire(import.meta.url).resolve("axe-core/axe.min.js");

const session = pageSession();

async function violations(page) {
  await page.addScriptTag({ path: axePath });
  const found = await page.evaluate(async () => (await window.axe.run(document)).violations);
  return found.map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
}

const kViewports = [
  { name: "320 px", viewport: { width: 320, height: 640 } },
  { name: "200 %", viewport: { width: 640, height: 400 } }, // 1280 x 800 at 200 %
];

test("axe finds nothing idle, playing, in error and converted, at 320 px and at 200 %", async () => {
  const tune = midoFile(path.join(tempDir(), "tune.mid"), "track\nnote_on note=60 velocity=90\nnote_off time=480 note=60\n");
  for (const { name, viewport } of kViewports) {
    const page = await openPage(session.browser, session.url, { viewport });
    assert.deepEqual(await violations(page), [], `${name}, idle`);

    await page.selectOption("#examples", "ode_to_joy.mml");
    await checkedAs(page, "ode_to_joy.mml");
    await page.click("#play");
    await page.waitForFunction(() => Number(document.querySelector("#grid tbody td.tick").textContent) > 1);
    assert.deepEqual(await violations(page), [], `${name}, playing`);
    await page.click("#stop");
    await page.waitForFunction(() => document.querySelector("#play").disabled === false, null, { timeout: 10000 });

    const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.click("#open")]);
    await chooser.setFiles(path.join(repo, "tests/fixtures/check/mistakes.mml"));
    await checkedAs(page, "mistakes.mml");
    assert.deepEqual(await violations(page), [], `${name}, in error`);

    const [midi] = await Promise.all([page.waitForEvent("filechooser"), page.click("#open")]);
    await midi.setFiles(tune);
    await checkedAs(page, "tune.mml");
    assert.ok(await page.isVisible("#import"));
    assert.deepEqual(await violations(page), [], `${name}, converted`);
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

test("at 320 px the grid scrolls from the keyboard to its Tick column", async () => {
  const page = await openPage(session.browser, session.url, { viewport: { width: 320, height: 640 } });
  const tickShown = () => {
    const box = document.querySelector("#grid-box").getBoundingClientRect();
    const tick = document.querySelector("#grid thead th:last-child").getBoundingClientRect();
    return tick.right <= box.right + 1;
  };
  assert.equal(await page.evaluate(tickShown), false, "the grid is wider than the window");
  await page.focus("#grid-box");
  // The browser scrolls a step an arrow, smoothly: the column comes into view a moment later.
  for (let i = 0; i < 10; i++) await page.keyboard.press("ArrowRight");
  await page.waitForFunction(tickShown);
  assert.deepEqual(page.errors, []);
});

test("each go-to button names its mistake, the shortcuts are shown, a slider step is said once", async () => {
  const page = await openPage(session.browser, session.url);
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.click("#open")]);
  await chooser.setFiles(path.join(repo, "tests/fixtures/check/mistakes.mml"));
  await checkedAs(page, "mistakes.mml");
  const cdp = await page.context().newCDPSession(page);
  const { nodes } = await cdp.send("Accessibility.getFullAXTree");
  const names = nodes.filter((n) => n.role?.value === "button" && /^Go to /.test(n.name?.value ?? "")).map((n) => n.name.value);
  const messages = await page.$$eval("#diagnostics li .message", (ms) => ms.map((m) => m.textContent));
  assert.ok(messages.length > 0);
  assert.deepEqual(
    names,
    await page.$$eval("#diagnostics li .go", (bs) => bs.map((b) => b.textContent.replace(/\s+/g, " ").trim())),
  );
  for (const [i, m] of messages.entries()) assert.ok(names[i].endsWith(m), `${names[i]} holds ${m}`);
  // Every access key is written on its button, as the buttons' own text.
  for (const [id, key] of [
    ["#play", "Alt+P"],
    ["#stop", "Alt+S"],
    ["#play-from", "Alt+L"],
    ["#open", "Alt+O"],
  ]) {
    assert.equal(await page.getAttribute(id, "aria-keyshortcuts"), key);
    assert.ok((await page.isVisible(`${id} kbd`)) && (await page.textContent(`${id} kbd`)) === key, id);
  }
  // A slider says its value itself: the value shown beside it is in no live region.
  for (const id of ["#length-value", "#timer-frequency-value"])
    assert.equal(await page.$eval(id, (el) => el.closest("output, [role=status], [aria-live], [role=log]")?.id ?? null), null, id);
  assert.deepEqual(page.errors, []);
});
