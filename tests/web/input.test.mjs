// What the page takes in, in headless Chromium: links and files past the largest song refused
// with a message, a song read exactly as zirpa-play reads it (lone line feeds kept in their
// lines, marks on the text they name, an edit changing only what was typed), and MIDI files made
// into the song that zirpa-play import makes, with its report.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { deflateRawSync } from "node:zlib";

import { checkedAs, midoFile, native, openPage, pageSession, repo, songDownload, tempDir } from "./support.mjs";

const kMaxSongBytes = 16 << 20;

const session = pageSession();

async function openFile(page, file) {
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.click("#open")]);
  await chooser.setFiles(file);
}

test("a link or a file past the largest song is refused with a message, the page as it was", async () => {
  // A song of 20 MB deflates to some 40 KB; 50 MB of zero bytes to some 50 KB.
  const line = Buffer.from("C  4 8    " + "x".repeat(60) + "\r\n");
  const songs = [Buffer.concat(Array(Math.ceil((20 << 20) / line.length)).fill(line)), Buffer.alloc(50 << 20)];
  for (const song of songs) {
    const fragment = `#song=${deflateRawSync(song, { level: 9 }).toString("base64url")}&name=big.mml`;
    assert.ok(fragment.length < 100000);
    const page = await openPage(session.browser, session.url + fragment);
    assert.match(await page.textContent("#status"), /^The link's song big\.mml is larger than a song can be \(16 MiB\): it was not opened$/);
    assert.equal(await page.inputValue("#text"), "");
    assert.deepEqual(page.errors, []);
    await page.close();
  }

  const page = await openPage(session.browser, session.url);
  await checkedAs(page, "twinkle.mml");
  const text = await page.inputValue("#text");
  const big = path.join(tempDir(), "big.mml");
  writeFileSync(big, Buffer.alloc(kMaxSongBytes + 1, "#"));
  await openFile(page, big);
  await page.waitForFunction(() => /not opened/.test(document.querySelector("#status").textContent));
  assert.equal(await page.textContent("#status"), `big.mml is ${kMaxSongBytes + 1} bytes, larger than a song can be (16 MiB): it was not opened`);
  assert.equal(await page.inputValue("#text"), text);
  assert.match(await page.textContent("#verdict"), /^twinkle\.mml:/);
  assert.ok(await page.isEnabled("#play"));

  // A file that does not compile: Play and Download say which version they use.
  await openFile(page, path.join(repo, "tests/fixtures/bad_command.mml"));
  await checkedAs(page, "bad_command.mml");
  assert.match(await page.textContent("#verdict"), /; Play and Download use the last version that compiled: twinkle\.mml$/);
  assert.equal(await page.textContent("#play-version"), "Play and Download use twinkle.mml, the last version that compiled.");
  assert.match(await page.textContent("#command"), / twinkle\.mml -o twinkle\.wav$/);
  await page.click("#play");
  await page.waitForFunction(() => /^Playing twinkle\.mml/.test(document.querySelector("#status").textContent));
  await page.click("#stop");
  // An edit that makes it compile: it is the one they use.
  await page.waitForFunction(() => !document.querySelector("#play").disabled, null, { timeout: 10000 });
  await page.fill("#text", "##\r\nC  4 4\r\nEND\r\n");
  await page.waitForFunction(() => document.querySelector("#play-version").hidden);
  assert.match(await page.textContent("#command"), / bad_command\.mml -o bad_command\.wav$/);
  assert.deepEqual(page.errors, []);
});

// The mark of each diagnostic: where it begins (line and column, from 1) and its first character.
async function marks(page) {
  return page.$$eval("#backdrop mark", (ms) =>
    ms.map((m) => {
      const lines = document.querySelector("#backdrop .lines");
      const range = document.createRange();
      range.setStart(lines, 0);
      range.setEndBefore(m);
      const before = range.toString().split("\n");
      return { n: Number(m.id.slice(5)), line: Number(lines.dataset.first) + before.length - 1, column: before.at(-1).length + 1, first: m.textContent[0] };
    }),
  );
}

test("a song with lone line feeds: its lines as zirpa-play reads them, marks on their text, edits elsewhere keep them", async () => {
  // Lone LFs in lines 3 and 5 (part of those lines for the reader, after their fields), CR line
  // ends on lines 5 and 6, and mistakes on lines 4, 7 and 8.
  const song = Buffer.from(
    "##\r\nT  120\r\nC  4 4 ab\ncd\r\nC 300 4\r\nD  4 4 \n\nF  4 4\rG  4 4\rBb 4 4\r\nC  124\r\nEND\r\n##\r\nOFF\r\n##\r\nOFF\r\n",
    "latin1",
  );
  const dir = tempDir();
  const file = path.join(dir, "lone_lf.mml");
  writeFileSync(file, song);
  const page = await openPage(session.browser, session.url);
  await openFile(page, file);
  await checkedAs(page, "lone_lf.mml");
  // Each reader line is a line of the editor, its lone LFs shown as ␊.
  const lines = song.toString("latin1").split(/\r\n|\r/);
  assert.deepEqual((await page.inputValue("#text")).split("\n"), lines.map((l) => l.replaceAll("\n", "␊")));

  const check = (f) =>
    native(["check", "--json", f])
      .stdout.split("\n")
      .filter((l) => l)
      .map((l) => JSON.parse(l));
  const expectMarks = async (f, text) => {
    const expected = check(f);
    assert.ok(expected.length >= 3, JSON.stringify(expected));
    const listed = await page.$$eval("#diagnostics li", (items) => items.map((li) => [Number(li.dataset.line), Number(li.dataset.column)]));
    assert.deepEqual(listed, expected.map((d) => [d.line, d.column]));
    const shown = await marks(page);
    const lineOf = text.split("\n");
    for (const [n, d] of expected.entries()) {
      if (d.line < 1 || d.column < 1) continue;
      const m = shown.find((s) => s.n === n);
      assert.ok(m, `a mark for ${d.line}:${d.column}`);
      assert.deepEqual([m.line, m.column], [d.line, d.column], d.message);
      assert.equal(m.first, lineOf[d.line - 1][d.column - 1] ?? " ", d.message);
    }
  };
  await expectMarks(file, await page.inputValue("#text"));
  assert.deepEqual(await songDownload(page), new Uint8Array(song), "the song downloaded as it was opened");

  // An edit on line 2 from the keyboard: the rest, lone LFs and CR line ends, as it was.
  await page.click("#text");
  await page.keyboard.press("Control+Home");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("End");
  await page.keyboard.press("Backspace");
  await page.keyboard.type("40");
  await page.keyboard.press("Enter");
  await page.keyboard.type("Q  1 3");
  const edited = Buffer.from(song.toString("latin1").replace("T  120\r\n", "T  1240\r\nQ  1 3\r\n"), "latin1");
  assert.deepEqual(await songDownload(page), new Uint8Array(edited));
  const editedFile = path.join(dir, "lone_lf_edited.mml");
  writeFileSync(editedFile, edited);
  await page.waitForFunction(() => document.querySelector("#diagnostics li")?.dataset.line === "5");
  await expectMarks(editedFile, await page.inputValue("#text"));
  assert.deepEqual(page.errors, []);
});

// Four parts and a drum part, a chord, notes off the grid and one below octave 0, at two tempi.
const kTuneLayout = `ppq 96
track
set_tempo tempo=500000
set_tempo time=384 tempo=400000
track
track_name name=Lead
note_on note=79 velocity=90
note_off time=90 note=79
note_on note=81 velocity=90 time=6
note_off time=288 note=81
note_on note=5 velocity=90
note_off time=96 note=5
track
track_name name=Pad
note_on channel=1 note=64 velocity=90
note_on channel=1 note=67 velocity=90
note_off channel=1 time=768 note=64
note_off channel=1 note=67
track
track_name name=Kick
note_on channel=9 note=36 velocity=90
note_off channel=9 time=768 note=36
track
track_name name=Bass
note_on channel=2 note=40 velocity=90
note_off channel=2 time=768 note=40
track
track_name name=Bell
note_on channel=3 note=96 velocity=90
note_off channel=3 time=96 note=96
`;

test("a MIDI file opened or dropped is the song zirpa-play import makes, with its report; a broken one says where", async () => {
  const dir = tempDir();
  const tune = midoFile(path.join(dir, "tune.mid"), kTuneLayout);
  const made = native(["import", tune]);
  assert.equal(made.status, 0, made.stderr);
  // zirpa-play's report, a line each without its "zirpa-play: FILE: "; the window and the page
  // have no --parts to point to.
  const told = made.stderr
    .split("\n")
    .filter((l) => l.startsWith(`zirpa-play: ${tune}: `))
    .map((l) => l.slice(`zirpa-play: ${tune}: `.length).replace(" (--parts picks the parts to bring in)", ""));
  const page = await openPage(session.browser, session.url);
  await checkedAs(page, "twinkle.mml");
  assert.ok(await page.isHidden("#import"));

  await openFile(page, tune);
  await checkedAs(page, "tune.mml");
  assert.deepEqual(await songDownload(page), new Uint8Array(Buffer.from(made.stdout, "latin1")), "zirpa-play import's song");
  const items = (list) => page.$$eval(`${list} li`, (lis) => lis.map((li) => li.textContent));
  const channels = (await items("#import-channels")).map((l) => l.replace(/^Channel/, "channel"));
  assert.deepEqual([...channels, ...(await items("#import-changes"))], told);
  assert.equal(await page.textContent("#import-heading"), "tune.mid, converted into tune.mml");
  const summary = /^zirpa-play: wrote standard output: (.*); \d+ changes above$/.exec(made.stderr.trim().split("\n").at(-1));
  assert.equal(await page.textContent("#import-length"), `${summary[1]}; ${told.length - 3} changes:`);
  assert.equal(await page.textContent("#status"), `Converted tune.mid into tune.mml: ${told.length - 3} changes, listed below the editor`);
  assert.ok(await page.isEnabled("#play"));

  // Broken, and too large (refused unread): the song and its report as they were.
  const text = await page.inputValue("#text");
  const cut = path.join(dir, "cut.mid");
  writeFileSync(cut, Buffer.from("MThd\0\0\0\x06\0\x01", "latin1"));
  const refused = native(["import", cut]);
  assert.equal(refused.status, 65);
  await openFile(page, cut);
  await page.waitForFunction(() => /not opened/.test(document.querySelector("#status").textContent));
  assert.equal(await page.textContent("#status"), `cut.mid cannot be converted into a song: ${refused.stderr.trim().slice(`zirpa-play: ${cut}: `.length)}; it was not opened`);
  const big = path.join(dir, "big.mid");
  writeFileSync(big, Buffer.alloc((64 << 20) + 1));
  await openFile(page, big);
  await page.waitForFunction(() => /^big\.mid/.test(document.querySelector("#status").textContent));
  assert.equal(await page.textContent("#status"), `big.mid is ${(64 << 20) + 1} bytes, larger than a MIDI file can be (64 MiB): it was not opened`);
  assert.equal(await page.inputValue("#text"), text);
  assert.ok(await page.isVisible("#import"));

  // Dropped on the editor, a MIDI file by its bytes under a song's name.
  await page.evaluate((b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const data = new DataTransfer();
    data.items.add(new File([bytes], "dropped.mml"));
    document.querySelector("#text").dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true }));
  }, readFileSync(tune).toString("base64"));
  await checkedAs(page, "dropped.mml");
  assert.equal(await page.textContent("#import-heading"), "dropped.mml, converted into dropped.mml");
  assert.equal(await page.inputValue("#text"), text);

  // Another song: the report goes.
  await page.selectOption("#examples", "ode_to_joy.mml");
  await checkedAs(page, "ode_to_joy.mml");
  assert.ok(await page.isHidden("#import"));
  assert.deepEqual(page.errors, []);
});
