// Download WAV and Download FLAC: the render worker (render-worker.js) kept ready between
// renders, progress and Cancel, and the file handed to the browser once it is complete.

// A worker whose core grew past this for one render is replaced afterwards: a module's memory
// never shrinks, and the tab should not keep a long render's gigabytes.
const kKeptMemoryBytes = 64 << 20;

export class Downloads {
  // module: the core compiled; format: {rate, bits}, a render's usual format; hooks: busy() (changed), status(text), progress(done, total) (null
  // to hide), duration(seconds) (in words).
  constructor(module, format, hooks) {
    this.module = module;
    this.format = format;
    this.hooks = hooks;
    this.worker = null;
    this.job = null;
    this.spawn();
  }

  get busy() {
    return this.job !== null;
  }

  spawn() {
    this.worker = new Worker("render-worker.js", { type: "module" });
    this.warm = new Promise((resolve) => (this.warmed = resolve));
    this.worker.onmessage = (e) => this.onMessage(e.data);
    this.worker.onerror = (e) => this.end(`Nothing was written: ${e.message}`);
    this.worker.postMessage({ type: "init", wasm: this.module, ...this.format });
  }

  // Renders song {bytes, name} with settings to `fileName`: WAV, or FLAC when flac.
  render(song, settings, { flac, rate, bits, fileName }) {
    if (this.job) return;
    this.job = { fileName, flac, rate, bits };
    this.hooks.progress(0, 0);
    this.hooks.status("Rendering…");
    this.hooks.busy();
    this.worker.postMessage({ type: "render", song: song.bytes, name: song.name, settings, rate, bits, flac });
  }

  onMessage(m) {
    if (m.type === "warm") return this.warmed();
    const job = this.job;
    if (!job) return;
    const d = this.hooks.duration;
    if (m.type === "planning") {
      this.hooks.status(`Finding where the song ends: ${d(m.followed)} of sound followed`);
    } else if (m.type === "progress") {
      this.hooks.progress(m.done, m.total);
      this.hooks.status(`Rendering: ${d(m.done)} of ${d(m.total)}`);
    } else if (m.type === "done") {
      const a = document.createElement("a");
      a.href = URL.createObjectURL(m.file);
      a.download = job.fileName;
      document.body.append(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(a.href), 60000);
      const format = `${job.rate} Hz ${job.bits}-bit mono ${job.flac ? "FLAC" : "WAV"}`;
      const large = m.file.size > kKeptMemoryBytes;
      this.end(`Wrote ${job.fileName}: ${d(m.done)} of sound, ${format}; ${m.ending}`, large);
    } else if (m.type === "failed") {
      this.end(`Nothing was written: ${m.message}`);
    }
  }

  cancel() {
    if (this.job) this.end("Cancelled: nothing was written", true);
  }

  end(text, replace = false) {
    this.job = null;
    if (replace) {
      this.worker.terminate();
      this.spawn();
    }
    this.hooks.progress(null);
    this.hooks.status(text);
    this.hooks.busy();
  }
}
