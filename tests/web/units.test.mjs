// The page's parts that need no browser, under Node: the editor's line model, the command line
// shown, the stored settings and the links' bounded inflate.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import path from "node:path";
import { test } from "node:test";
import { pathToFileURL } from "node:url";

import { site } from "./support.mjs";

const load = (name) => import(pathToFileURL(path.join(site, name)));
const songText = await load("song-text.js");
const { commandArguments, commandLine, outputName } = await load("command-line.js");
const { storedFlag, storedNumber } = await load("settings-store.js");
const { LinkError, linkFragment, songOfFragment } = await load("link.js");

const bytes = (s) => Uint8Array.from(s, (c) => c.charCodeAt(0));
const latin1 = (b) => String.fromCharCode(...b);
const { kCrLf: LF2, kCr: CR } = songText;

test("the editor reads lines as the reader does and gives back the same bytes", () => {
  const cases = [
    // file, the text shown ("\n" a line end, ␊ a lone LF), its line ends
    { file: "##\r\nC  4 4\r\n", text: "##\nC  4 4\n", ends: [LF2, LF2] },
    { file: "##\rC  4 4\r", text: "##\nC  4 4\n", ends: [CR, CR] },
    { file: "##\r\nC\n 4 4\rEND", text: "##\nC␊ 4 4\nEND", ends: [LF2, CR] },
    { file: "##\n\nC  4 4\n", text: "##␊␊C  4 4␊", ends: [] },
    { file: "\r\n\r\r\n", text: "\n\n\n", ends: [LF2, CR, LF2] },
    { file: "\xb1\xff\x00\t", text: "\xb1\xff\x00\t", ends: [] },
    { file: "", text: "", ends: [] },
  ];
  for (const c of cases) {
    const got = songText.fromBytes(bytes(c.file));
    assert.deepEqual(got, { text: c.text, ends: c.ends }, JSON.stringify(c.file));
    assert.equal(latin1(songText.toBytes(got.text, got.ends)), c.file, JSON.stringify(c.file));
  }
  // Characters beyond U+00FF as UTF-8, ␊ as a line feed; line breaks beyond the ends as chosen.
  assert.equal(latin1(songText.toBytes("ｷ␊\n\n", [CR], LF2)), "\xef\xbd\xb7\n\r\r\n");
  assert.equal(songText.byteLength("ｷ␊\n\n😀", [CR], LF2), 3 + 1 + 1 + 2 + 4);
});

test("an edit changes only what was typed: every other line keeps its line end and lone LFs", () => {
  const before = songText.fromBytes(bytes("##\r\nC\n 4 4\rD  4 4\r\nEND\r\n"));
  const cases = [
    // what the user did to the text, and the file it makes
    { edit: (t) => t.replace("D  4 4", "E  4 4"), file: "##\r\nC\n 4 4\rE  4 4\r\nEND\r\n" },
    { edit: (t) => t.replace("END", "R  0 4\nEND"), file: "##\r\nC\n 4 4\rD  4 4\r\nR  0 4\r\nEND\r\n" },
    { edit: (t) => t.replace("D  4 4\n", ""), file: "##\r\nC\n 4 4\rEND\r\n" },
    { edit: (t) => t + "OFF", file: "##\r\nC\n 4 4\rD  4 4\r\nEND\r\nOFF" },
    { edit: (t) => "\n" + t, file: "\r\n##\r\nC\n 4 4\rD  4 4\r\nEND\r\n" },
    { edit: () => "", file: "" },
  ];
  for (const { edit, file } of cases) {
    const after = edit(before.text);
    const ends = songText.endsAfterEdit(before.text, after, before.ends, LF2);
    assert.equal(latin1(songText.toBytes(after, ends)), file, JSON.stringify(after));
  }
  // A line end typed in a song of CR line ends takes the one chosen for new lines.
  const cr = songText.fromBytes(bytes("A\rB\r"));
  const typed = "A\nX\nB\n";
  assert.equal(latin1(songText.toBytes(typed, songText.endsAfterEdit(cr.text, typed, cr.ends, CR))), "A\rX\rB\r");
  assert.equal(songText.usualEnd(cr.ends), CR);
});

test("byte columns fall on the characters that hold them", () => {
  const cases = [
    ["C  4 4", 1, 0],
    ["C  4 4", 4, 3],
    ["C␊ 4 4", 3, 2], // ␊ is one byte
    ["ｷｰ 4 4", 4, 1], // ｷ is three bytes of UTF-8
    ["ｷｰ 4 4", 7, 2],
    ["C", 5, 4], // beyond the line's end, as many characters beyond it
  ];
  for (const [line, column, index] of cases) assert.equal(songText.charIndex(line, column), index, `${line} ${column}`);
});

// The arguments a POSIX shell makes of the line.
function shellWords(line) {
  const run = spawnSync("sh", ["-c", `set -- ${line.replace(/^zirpa-play /, "")}; printf '%s\\0' "$@"`], { encoding: "utf8" });
  return run.stdout.split("\0").slice(0, -1);
}

test("the command line shown is one that a shell runs as meant", () => {
  const options = { timerFrequency: 500, length: 400, mute: [], solo: [2, 3], loops: 2, output: "" };
  for (const song of ["a.mml", "a.mml; touch x #", "my song.mml", "it's.mml", "$(rm -rf ~).mml", "-x.mml", "ｷｰ.mml", "a\nb.mml"]) {
    const o = { ...options, output: outputName(song, ".wav") };
    const args = commandArguments(song, o).slice(1);
    assert.deepEqual(shellWords(commandLine(song, o)), args, song);
    assert.ok(!args.at(-3).startsWith("-") && !args.at(-1).startsWith("-"), `${song}: never an option`);
  }
  assert.equal(
    commandLine("a.mml; touch x #", { timerFrequency: null, length: 400, output: "a.mml; touch x #.wav".replace(".mml", "") }),
    "zirpa-play --length 400 'a.mml; touch x #' -o 'a; touch x #.wav'",
  );
  assert.equal(outputName("song.MML", ".flac"), "song.flac");
  assert.equal(outputName("v1.2/song", ".wav"), "v1.2/song.wav");
});

test("a stored setting that cannot be read is the designed value", () => {
  const slider = { min: 0, max: 6000, designed: 400 };
  const cases = [
    [null, 400],
    ["abc", 400],
    ["", 400],
    ["Infinity", 400],
    ["NaN", 400],
    ["1e3", 400],
    ["4.5", 400],
    [" 10", 400],
    ["300", 300],
    ["0", 0],
    ["99999", 6000], // held to the slider's range, as the slider holds it
    ["-5", 0],
  ];
  for (const [kept, value] of cases) {
    const storage = { getItem: (k) => (k === "zirpa.length" ? kept : null) };
    assert.equal(storedNumber(storage, "length", slider), value, JSON.stringify(kept));
  }
  const throwing = {
    getItem() {
      throw new Error("denied");
    },
  };
  assert.equal(storedNumber(throwing, "length", slider), 400);
  assert.equal(storedFlag({ getItem: () => "yes" }, "counting", false), false);
  assert.equal(storedFlag({ getItem: () => "1" }, "counting", false), true);
});

test("a link carries its song, and one past the largest song is refused without inflating it", async () => {
  const song = bytes("##\r\nC\n 4 4\r\nEND\r\n");
  const fragment = await linkFragment(song, "my song.mml");
  assert.deepEqual(await songOfFragment("#" + fragment, 1000), { bytes: song, name: "my song.mml" });
  assert.equal(await songOfFragment("#name=x.mml", 1000), null);
  // A name is a file's name only.
  const named = await linkFragment(song, "../../etc/x\n.mml");
  assert.equal((await songOfFragment(named, 1000)).name, "x.mml");

  const max = 16 << 20;
  for (const size of [max + 1, 50 << 20]) {
    const big = await linkFragment(new Uint8Array(size), "zeros.mml");
    assert.ok(big.length < 100000, `${size} zeros deflate to ${big.length} characters`);
    await assert.rejects(songOfFragment(big, max), (e) => e instanceof LinkError && /larger than a song can be/.test(e.message));
  }
  assert.ok((await songOfFragment(await linkFragment(new Uint8Array(max), "z.mml"), max)).bytes.length === max);
  for (const damaged of [fragment.slice(0, 12), fragment.replace("song=", "song=!!"), "song=" + "A".repeat(50)])
    await assert.rejects(songOfFragment(damaged, max), (e) => e instanceof LinkError && /cannot be read/.test(e.message), damaged);
  // A fragment longer than any song's deflated stream is refused before it is decoded.
  await assert.rejects(songOfFragment("song=" + "A".repeat(4000), 1000), /larger than a song can be/);
});
