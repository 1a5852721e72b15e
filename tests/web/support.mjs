// What the web page's tests share: the built page served from build/web/site on 127.0.0.1,
// Debian's Chromium driven headless through playwright-core (no browser of its own), the native
// zirpa-play to compare with, and WAV files as samples.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync } from "node:fs";
import { readFile } from "node:fs/promises";
import http from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before } from "node:test";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";

export const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const site = process.env.ZIRPA_WEB_SITE || path.join(repo, "build/web/site");
export const zirpaPlay = process.env.ZIRPA_PLAY || path.join(repo, "build/native/tools/zirpa-play/zirpa-play");
export const chromiumPath = process.env.ZIRPA_CHROMIUM || "/usr/bin/chromium";

const kTypes = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".wasm": "application/wasm",
  ".json": "application/json",
  ".webmanifest": "application/manifest+json",
  ".svg": "image/svg+xml",
};

// Serves the built page under `prefix` (a path that ends in "/"), as any static host would; every
// other address is refused, so a page that reached for the network would fail its tests.
export async function serve({ prefix = "/" } = {}) {
  const server = http.createServer(async (req, res) => {
    const pathname = decodeURIComponent(new URL(req.url, "http://localhost").pathname);
    if (!pathname.startsWith(prefix)) return res.writeHead(404).end();
    const name = "/" + pathname.slice(prefix.length);
    const file = path.join(site, name.endsWith("/") ? name + "index.html" : name);
    if (!file.startsWith(site)) return res.writeHead(403).end();
    try {
      const body = await readFile(file);
      res.writeHead(200, { "content-type": kTypes[path.extname(file)] || "application/octet-stream" }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { server, url: `http://127.0.0.1:${server.address().port}${prefix}` };
}

export async function launch() {
  return chromium.launch({
    executablePath: chromiumPath,
    args: ["--no-sandbox", "--autoplay-policy=no-user-gesture-required", "--mute-audio"],
  });
}

// The hooks of a file of page tests: the built page served, and one browser, for all its tests.
// `browser` and `url` are there once the file's first test runs.
export function pageSession() {
  const session = { browser: null, url: "" };
  let served = null;
  before(async () => {
    served = await serve();
    session.url = served.url;
    session.browser = await launch();
  });
  after(async () => {
    await session.browser?.close();
    served?.server.close();
  });
  return session;
}

// A page of the site, ready (the core loaded and the first song checked), that fails the test
// on any error of its own or any request that leaves 127.0.0.1.
export async function openPage(browser, url, options = {}) {
  const context = await browser.newContext({ acceptDownloads: true, ...options });
  const page = await context.newPage();
  page.errors = [];
  page.on("pageerror", (e) => page.errors.push(e.message));
  await context.route(/^(?!http:\/\/127\.0\.0\.1[:/]|data:|blob:)/, (route) => {
    page.errors.push(`network request outside the page: ${route.request().url()}`);
    return route.abort();
  });
  await page.goto(url);
  await page.waitForSelector("body[data-ready]");
  return page;
}

export function tempDir() {
  return mkdtempSync(path.join(tmpdir(), "zirpa-web-"));
}

// A MIDI file that Debian's python3-mido makes at `file` from `layout`, the lines that
// tests/convert/mido_tool.py reads ("track", "note_on note=60 velocity=90", ...).
export function midoFile(file, layout) {
  const tool = path.join(repo, "tests/convert/mido_tool.py");
  const run = spawnSync("/usr/bin/python3", [tool, "write", file], { input: layout, encoding: "utf8" });
  if (run.error) throw run.error;
  if (run.status !== 0) throw new Error(`mido_tool.py: ${run.stderr}`);
  return file;
}

// zirpa-play with these arguments: its exit status and output.
export function native(args) {
  const run = spawnSync(zirpaPlay, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
  if (run.error) throw run.error;
  return { status: run.status, stdout: run.stdout, stderr: run.stderr };
}

// The samples of a mono 24-bit WAV file as whole numbers.
export function wavSamples24(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = 12;
  while (at + 8 <= bytes.length) {
    const id = String.fromCharCode(...bytes.subarray(at, at + 4));
    const size = view.getUint32(at + 4, true);
    if (id === "data") {
      const n = Math.floor(size / 3);
      const out = new Int32Array(n);
      for (let i = 0; i < n; i++) {
        const p = at + 8 + 3 * i;
        out[i] = ((bytes[p] | (bytes[p + 1] << 8) | (bytes[p + 2] << 16)) << 8) >> 8;
      }
      return out;
    }
    at += 8 + size + (size & 1);
  }
  throw new Error("no data chunk");
}

// The page's song as the editor has it: Download the song's bytes.
export async function songDownload(page) {
  const [download] = await Promise.all([page.waitForEvent("download"), page.click("#save")]);
  return new Uint8Array(readFileSync(await download.path()));
}

// Waits for the page's verdict on the song named `name`.
export async function checkedAs(page, name) {
  await page.waitForFunction((n) => document.querySelector("#verdict").textContent.startsWith(n + ":"), name);
}

export function readBytes(file) {
  return new Uint8Array(readFileSync(file));
}

// The page's own audio worklet run in an offline context at 48 kHz for `frames` frames, with the
// bundled song `song` (or the song `text`, named `song`) and `settings`; `early`: messages posted
// right after the start, before the worklet has its core; `messages`: posted once it is ready;
// `edits`: [{at, text}], the song edited to `text` once `at` frames (a multiple of 128) have been
// rendered, the rendering held until the worklet has answered, its answers ("edited") pushed to
// `replies`. The samples, each quantised to 24 bits as the WAV writer does (nearest, ties to even).
export async function workletSamples(page, { song, text, frames, settings = {}, early = [], messages = [], edits = [], replies = [] }) {
  const { base64, edited } = await page.evaluate(
    async ({ song, text, frames, settings, early, messages, edits }) => {
      const wasm = new Uint8Array(await (await fetch("zirpa.wasm")).arrayBuffer());
      const bytes = text !== undefined ? new TextEncoder().encode(text) : new Uint8Array(await (await fetch(`examples/${song}`)).arrayBuffer());
      const ctx = new OfflineAudioContext(1, frames, 48000);
      await ctx.audioWorklet.addModule("worklet.js");
      const node = new AudioWorkletNode(ctx, "zirpa-player", { numberOfInputs: 0, outputChannelCount: [1] });
      node.connect(ctx.destination);
      const ready = new Promise((resolve, reject) => {
        node.port.onmessage = (e) => {
          if (e.data.type === "ready") resolve();
          if (e.data.type === "failed") reject(new Error(e.data.message));
        };
      });
      node.port.postMessage({ type: "start", wasm, song: bytes, name: song, settings });
      for (const m of early) node.port.postMessage(m);
      await ready;
      for (const m of messages) node.port.postMessage(m);
      // A message is taken in the audio thread's own time: wait for its answer to a last one.
      await new Promise((resolve) => {
        node.port.onmessage = (e) => e.data.type === "pong" && resolve();
        node.port.postMessage({ type: "ping" });
      });
      const edited = [];
      let answered = null;
      node.port.onmessage = (e) => {
        if (e.data.type !== "edited") return;
        edited.push(e.data);
        answered();
      };
      edits.forEach((edit, id) =>
        ctx.suspend(edit.at / 48000).then(async () => {
          const answer = new Promise((resolve) => (answered = resolve));
          node.port.postMessage({ type: "edit", id, song: new TextEncoder().encode(edit.text), name: song });
          await answer;
          ctx.resume();
        }),
      );
      const samples = (await ctx.startRendering()).getChannelData(0);
      const ints = new Int32Array(samples.length);
      for (let i = 0; i < samples.length; i++) {
        const v = Math.min(8388607, Math.max(-8388608, samples[i] * 8388608));
        ints[i] = v + 6755399441055744 - 6755399441055744;
      }
      let s = "";
      const u8 = new Uint8Array(ints.buffer);
      for (let i = 0; i < u8.length; i += 8192) s += String.fromCharCode(...u8.subarray(i, i + 8192));
      return { base64: btoa(s), edited };
    },
    { song, text, frames, settings, early, messages, edits },
  );
  replies.push(...edited);
  return new Int32Array(new Uint8Array(Buffer.from(base64, "base64")).buffer);
}

// The pitch of one voice's square wave in `samples` from `from` for `count` samples at 48 kHz,
// in Hz: its rising zero crossings, counted.
export function pitchOf(samples, from, count) {
  let first = -1,
    last = -1,
    rises = 0;
  for (let i = from + 1; i < from + count; i++)
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      if (first < 0) first = i;
      last = i;
      rises++;
    }
  return rises > 1 ? ((rises - 1) * 48000) / (last - first) : 0;
}
