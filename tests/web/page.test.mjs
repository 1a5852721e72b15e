// The page in headless Chromium: the song's diagnostics as `zirpa-play check` gives them, the
// downloaded WAV and the audio worklet's sound against the native render, links that carry the
// song, and controls that a keyboard and a screen reader can use.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { native, openPage, pageSession, readBytes, repo, tempDir, wavSamples24, workletSamples } from "./support.mjs";

const session = pageSession();

// The diagnostics the page lists, as check --json words them (without the file).
async function pageDiagnostics(page) {
  return page.$$eval("#diagnostics li", (items) =>
    items.map((li) => ({
      line: Number(li.dataset.line),
      column: Number(li.dataset.column),
      severity: li.dataset.severity,
      text: li.querySelector(".message").textContent,
      hint: li.querySelector(".hint")?.textContent ?? "",
    })),
  );
}
function nativeDiagnostics(song, args = []) {
  const { stdout } = native(["check", "--json", ...args, song]);
  return stdout
    .split("\n")
    .filter((l) => l)
    .map((l) => JSON.parse(l))
    .map((d) => ({
      line: d.line,
      column: d.column,
      severity: d.severity,
      text: `${d.severity}: ${d.message}`,
      hint: d.hint ? `hint: ${d.hint}` : "",
    }));
}
async function openFile(page, file) {
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.click("#open")]);
  await chooser.setFiles(file);
  await page.waitForFunction((name) => document.querySelector("#verdict").textContent.startsWith(name + ":"), path.basename(file));
}

test("a bundled song opens, checked as the command line checks it", async () => {
  const page = await openPage(session.browser, session.url);
  for (const name of ["frere_jacques.mml", "ode_to_joy.mml", "twinkle.mml"]) {
    await page.selectOption("#examples", name);
    await page.waitForFunction((n) => document.querySelector("#verdict").textContent.startsWith(n + ":"), name);
    const song = path.join(repo, "examples", name);
    assert.equal(await page.inputValue("#text"), readFileSync(song, "latin1").replace(/\r\n/g, "\n"));
    assert.deepEqual(await pageDiagnostics(page), nativeDiagnostics(song));
    assert.ok(await page.isEnabled("#play"));
  }
  assert.deepEqual(page.errors, []);
});

test("a mistake is listed and marked at its line and column; the last good song stays playable", async () => {
  const page = await openPage(session.browser, session.url);
  for (const fixture of ["bad_command.mml", "bad_field.mml", "check/mistakes.mml"]) {
    const song = path.join(repo, "tests/fixtures", fixture);
    await openFile(page, song);
    const expected = nativeDiagnostics(song);
    assert.ok(expected.length > 0);
    assert.deepEqual(await pageDiagnostics(page), expected, fixture);
    // Each mark covers its place in the song's line: the backdrop's text up to the mark is the
    // line's text up to the column.
    const lines = readFileSync(song, "latin1").split(/\r\n|\r|\n/);
    const marks = await page.$$eval("#backdrop mark", (ms) =>
      ms.map((m) => {
        const before = document.createRange();
        before.setStart(document.querySelector("#backdrop"), 0);
        before.setEndBefore(m);
        const text = before.toString().split("\n");
        return { line: text.length, column: text.at(-1).length + 1, cls: m.className };
      }),
    );
    for (const d of expected.filter((d) => d.line > 0 && d.column > 0 && d.line <= lines.length))
      assert.ok(
        marks.some((m) => m.line === d.line && m.column === d.column && m.cls === d.severity),
        `${fixture}: a mark at ${d.line}:${d.column} (${JSON.stringify(marks)})`,
      );
  }
  // bad_command does not compile: the song opened before it is the one Play and Download use.
  await page.selectOption("#examples", "twinkle.mml");
  await page.waitForFunction(() => document.querySelector("#verdict").textContent.startsWith("twinkle.mml:"));
  await openFile(page, path.join(repo, "tests/fixtures/bad_command.mml"));
  assert.match(await page.textContent("#verdict"), /1 error; Play and Download use the last version that compiled/);
  assert.ok(await page.isEnabled("#play"));
  assert.ok(await page.isEnabled("#download"));
  assert.deepEqual(page.errors, []);
});

// Sets the page's controls; the command line it then shows.
async function setControls(page, { counting = false, timerFrequency = 400, length = 400, mute = [], solo = [] }) {
  await page.setChecked("#counting", counting);
  for (const [id, v] of [
    ["#timer-frequency", timerFrequency],
    ["#length", length],
  ])
    await page.$eval(
      id,
      (el, value) => {
        const was = el.disabled;
        el.disabled = false;
        el.value = value;
        el.dispatchEvent(new Event("input"));
        el.dispatchEvent(new Event("change"));
        el.disabled = was;
      },
      v,
    );
  for (let c = 1; c <= 3; c++) {
    await page.setChecked(`#mute-${c}`, mute.includes(c));
    await page.setChecked(`#solo-${c}`, solo.includes(c));
  }
  return page.textContent("#command");
}

test("Download WAV is the command line's render, byte for byte", async () => {
  const page = await openPage(session.browser, session.url);
  const dir = tempDir();
  const cases = [
    { song: "twinkle.mml", controls: {}, args: ["--length", "400"] },
    { song: "ode_to_joy.mml", controls: { length: 300, mute: [2] }, args: ["--length", "300", "--mute", "2"] },
    {
      song: "frere_jacques.mml",
      controls: { counting: true, timerFrequency: 500, length: 350, solo: [1, 3] },
      args: ["--timer-frequency", "500", "--length", "350", "--solo", "1,3"],
    },
  ];
  for (const { song, controls, args } of cases) {
    await page.selectOption("#examples", song);
    await page.waitForFunction((n) => document.querySelector("#verdict").textContent.startsWith(n + ":"), song);
    const stem = song.replace(".mml", "");
    const command = await setControls(page, controls);
    assert.equal(command, ["zirpa-play", ...args, song, "-o", `${stem}.wav`].join(" "));
    const [download] = await Promise.all([page.waitForEvent("download"), page.click("#download")]);
    assert.equal(download.suggestedFilename(), `${stem}.wav`);
    const got = path.join(dir, `${stem}.page.wav`);
    await download.saveAs(got);
    const expected = path.join(dir, `${stem}.native.wav`);
    assert.equal(native(["-q", ...args, path.join(repo, "examples", song), "-o", expected]).status, 0);
    assert.ok(Buffer.compare(readBytes(got), readBytes(expected)) === 0, `${song}: the same bytes`);
    await page.waitForFunction(() => document.querySelector("#render-status").textContent.startsWith("Wrote"));
  }
  assert.deepEqual(page.errors, []);
});

test("Download WAV shows its progress, and Cancel ends it with nothing written", async () => {
  const page = await openPage(session.browser, session.url);
  await page.selectOption("#examples", "frere_jacques.mml");
  await page.waitForFunction(() => document.querySelector("#verdict").textContent.startsWith("frere_jacques.mml:"));
  await setControls(page, { length: 6000 }); // 15 times as long: some 11 minutes of sound
  // Every status the render shows, as it shows it.
  await page.evaluate(() => {
    window.seen = [];
    new MutationObserver(() => {
      window.seen.push([document.querySelector("#render-status").textContent, document.querySelector("#progress").value]);
    }).observe(document.querySelector("#render-status"), { childList: true, characterData: true, subtree: true });
  });
  const [download] = await Promise.all([page.waitForEvent("download"), page.click("#download")]);
  assert.equal(download.suggestedFilename(), "frere_jacques.wav");
  const seen = await page.evaluate(() => window.seen);
  const progress = seen.filter(([text]) => text.startsWith("Rendering: "));
  assert.ok(progress.length > 0, JSON.stringify(seen));
  assert.ok(progress.every(([, value]) => value > 0), JSON.stringify(progress));
  // The command line's summary, from "wrote" on.
  const { stderr } = native(["--length", "6000", path.join(repo, "examples/frere_jacques.mml"), "-o", path.join(tempDir(), "frere_jacques.wav")]);
  assert.equal(seen.at(-1)[0], stderr.trim().replace(/^zirpa-play: wrote .*?: /, "Wrote frere_jacques.wav: "));

  // Cancelled at its first progress: no file, and the page can render again.
  let downloads = 0;
  page.on("download", () => downloads++);
  await page.click("#download");
  await page.waitForFunction(() => document.querySelector("#render-status").textContent.startsWith("Rendering: "));
  await page.click("#cancel");
  assert.equal(await page.textContent("#render-status"), "Cancelled: nothing was written");
  assert.ok(await page.isHidden("#progress"));
  assert.ok(await page.isEnabled("#download"));
  assert.equal(downloads, 0);
  assert.deepEqual(page.errors, []);
});

test("the audio worklet plays the song as the command line renders it, sample for sample", async () => {
  const page = await openPage(session.browser, session.url);
  const dir = tempDir();
  // The settings the worklet starts with, and the messages that reach it before the first
  // quantum (the mute and solo of the page, as a user would click them).
  const cases = [
    { song: "twinkle.mml", settings: {}, messages: [], args: [] },
    {
      song: "frere_jacques.mml",
      settings: { timerFrequency: 500, length: 350 },
      messages: [{ type: "voices", value: 0b101 }],
      args: ["--timer-frequency", "500", "--length", "350", "--mute", "2"],
    },
  ];
  for (const { song, settings, messages, args } of cases) {
    const file = path.join(repo, "examples", song);
    const expected = path.join(dir, song + ".wav");
    assert.equal(native(["-q", ...args, file, "-o", expected]).status, 0);
    const reference = wavSamples24(readBytes(expected));
    // Through the page's own worklet, in an offline context at the render's rate.
    const played = await workletSamples(page, { song, frames: reference.length + 4800, settings, messages });
    let first = -1;
    for (let i = 0; i < reference.length && first < 0; i++) if (played[i] !== reference[i]) first = i;
    assert.equal(first, -1, `${song}: the first sample that differs`);
    // After the song's END: silence.
    assert.ok(played.subarray(reference.length).every((v) => v === 0), `${song}: silence after the end`);
  }
  assert.deepEqual(page.errors, []);
});

test("a shared link opens the page with the song", async () => {
  const page = await openPage(session.browser, session.url);
  await openFile(page, path.join(repo, "tests/fixtures/check/mistakes.mml"));
  await page.fill("#text", (await page.inputValue("#text")) + "R  0 4\n");
  await page.click("#share");
  await page.waitForFunction(() => document.querySelector("#share-url").value.includes("#song="));
  const url = await page.inputValue("#share-url");
  assert.ok(url.startsWith(session.url));
  const text = await page.inputValue("#text");
  const diagnostics = await pageDiagnostics(page);
  const opened = await openPage(session.browser, url);
  assert.equal(await opened.inputValue("#text"), text);
  assert.match(await opened.textContent("#verdict"), /^mistakes\.mml:/);
  assert.deepEqual(await pageDiagnostics(opened), diagnostics);
  // A link cut short says so and leaves the page usable.
  const cut = await openPage(session.browser, url.slice(0, url.indexOf("#song=") + 12));
  assert.match(await cut.textContent("#status"), /cannot be read/);
  assert.deepEqual([...page.errors, ...opened.errors, ...cut.errors], []);
});

test("Play and Stop behave as the window's buttons", async () => {
  const page = await openPage(session.browser, session.url);
  await page.selectOption("#examples", "ode_to_joy.mml"); // loops for ever
  await page.waitForFunction(() => document.querySelector("#verdict").textContent.startsWith("ode_to_joy.mml:"));
  await page.keyboard.press("Alt+p");
  await page.waitForFunction(() => document.querySelector("#stop").disabled === false);
  assert.ok(await page.isDisabled("#play"));
  assert.ok(await page.isDisabled("#open"));
  // The grid follows the sound: its tick numbers move on.
  await page.waitForFunction(() => Number(document.querySelector("#grid tbody tr td.tick").textContent) > 2);
  await page.click("#stop");
  await page.waitForFunction(() => document.querySelector("#play").disabled === false, null, { timeout: 10000 });
  assert.ok(await page.isDisabled("#stop"));
  assert.match(await page.textContent("#status"), /stopped/);
  assert.deepEqual(page.errors, []);
});

test("every control has a name for screen readers and works from the keyboard", async () => {
  const page = await openPage(session.browser, session.url);
  const cdp = await page.context().newCDPSession(page);
  const { nodes } = await cdp.send("Accessibility.getFullAXTree");
  const roles = new Set(["button", "checkbox", "slider", "combobox", "textbox", "progressbar", "link"]);
  const controls = nodes.filter((n) => !n.ignored && roles.has(n.role?.value));
  assert.ok(controls.length >= 15, `${controls.length} controls`);
  const unnamed = controls.filter((n) => !(n.name?.value ?? "").trim()).map((n) => n.role.value);
  assert.deepEqual(unnamed, []);
  // The sliders: arrows move by the small step, Page Up and Page Down by the large one, and the
  // value is shown beside each.
  await page.focus("#length");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("PageUp");
  assert.equal(await page.inputValue("#length"), "510");
  assert.equal(await page.textContent("#length-value"), "510");
  // The timer-frequency slider counts only with the check box ticked, as in the window.
  assert.ok(await page.isDisabled("#timer-frequency"));
  await page.focus("#counting");
  await page.keyboard.press("Space");
  assert.ok(await page.isEnabled("#timer-frequency"));
  assert.deepEqual(page.errors, []);
});

test("readable on a phone and at 200 % zoom: nothing wider than the window", async () => {
  for (const viewport of [
    { width: 360, height: 740 }, // a phone
    { width: 640, height: 400 }, // 1280 x 800 at 200 %
  ]) {
    const page = await openPage(session.browser, session.url, { viewport });
    const wide = await page.evaluate(() => ({
      page: document.documentElement.scrollWidth,
      window: window.innerWidth,
      over: [...document.querySelectorAll("button, input, select, label, h1, h2, p")]
        .filter((e) => e.getBoundingClientRect().right > window.innerWidth + 1)
        .map((e) => e.id || e.tagName),
    }));
    assert.ok(wide.page <= wide.window, `${viewport.width}: the page is ${wide.page} px wide`);
    assert.deepEqual(wide.over, [], `${viewport.width}: controls beyond the window's edge`);
    await page.close();
  }
});
