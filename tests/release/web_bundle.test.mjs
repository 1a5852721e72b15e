// The web bundle of the release (ZIRPA_BUNDLE, a .tar.gz) as a user hosts it: unpacked under a
// sub-path of a plain static file server and opened in headless Chromium. Every file the page asks
// for must come from beside it, it must say the release's version (ZIRPA_BUNDLE_VERSION), play,
// and download the command line's render.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, statSync } from "node:fs";
import http from "node:http";
import path from "node:path";
import { after, before, test } from "node:test";

import { launch, native, openPage, readBytes, repo, tempDir } from "../web/support.mjs";

const bundle = process.env.ZIRPA_BUNDLE;
const version = process.env.ZIRPA_BUNDLE_VERSION;
const subPath = "/hosted/under/a/path/";

let browser, server, root, base;
const requests = []; // [path, status] of every request the host answered
before(async () => {
  assert.ok(bundle && version, "ZIRPA_BUNDLE and ZIRPA_BUNDLE_VERSION name the bundle and its version");
  root = tempDir();
  mkdirSync(path.join(root, subPath), { recursive: true });
  execFileSync("tar", ["-xzf", bundle, "-C", path.join(root, subPath)]);
  // A static host: files as they are, with the types every host gives them (a module script
  // must come as JavaScript), a folder's index.html for a path that ends in "/", and nothing else
  // (no rewriting of missing paths to the page).
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".json": "application/json" };
  server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, "http://localhost").pathname);
    const file = path.join(root, name.endsWith("/") ? name + "index.html" : name);
    let status = 404;
    let body;
    try {
      if (file.startsWith(root + path.sep)) [body, status] = [readFileSync(file), 200];
    } catch {}
    requests.push([name, status]);
    const type = types[path.extname(file)] || "application/octet-stream";
    res.writeHead(status, { "content-type": type }).end(body);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  base = `http://127.0.0.1:${server.address().port}${subPath}zirpa-${version}-web/`;
  browser = await launch();
});
after(async () => {
  await browser?.close();
  server?.close();
});

function files(dir) {
  return readdirSync(dir).flatMap((n) => {
    const p = path.join(dir, n);
    return statSync(p).isDirectory() ? files(p).map((f) => `${n}/${f}`) : [n];
  });
}

test("the bundle holds the built page, under one folder named with the version", () => {
  assert.deepEqual(readdirSync(path.join(root, subPath)), [`zirpa-${version}-web`]);
  const site = path.join(repo, "build/web/site");
  assert.deepEqual(files(path.join(root, subPath, `zirpa-${version}-web`)).sort(), files(site).sort());
});

test("under a sub-path the page loads, says its version, plays and downloads the render", async () => {
  const page = await openPage(browser, base);
  assert.equal(await page.textContent("footer #version"), version);

  await page.selectOption("#examples", "twinkle.mml");
  await page.waitForFunction(() => document.querySelector("#verdict").textContent.startsWith("twinkle.mml:"));
  await page.click("#play");
  await page.waitForFunction(() => Number(document.querySelector("#grid tbody tr td.tick").textContent) > 2);
  await page.click("#stop");
  await page.waitForFunction(() => document.querySelector("#play").disabled === false, null, { timeout: 10000 });

  const dir = tempDir();
  const [download] = await Promise.all([page.waitForEvent("download"), page.click("#download")]);
  const got = path.join(dir, "twinkle.page.wav");
  await download.saveAs(got);
  const expected = path.join(dir, "twinkle.native.wav");
  assert.equal(native(["-q", path.join(repo, "examples/twinkle.mml"), "-o", expected]).status, 0);
  assert.ok(Buffer.compare(readBytes(got), readBytes(expected)) === 0, "the same bytes as zirpa-play");

  assert.deepEqual(page.errors, []);
  const outside = requests.filter(([p, status]) => !p.startsWith(subPath) || status !== 200);
  assert.deepEqual(outside, [], "every request found its file beside the page");
  for (const f of ["index.html", "app.js", "core.js", "style.css", "zirpa.wasm", "worklet.js", "render-worker.js"])
    assert.ok(requests.some(([p]) => p === new URL(f, base).pathname || (f === "index.html" && p === new URL(base).pathname)), f);
});
