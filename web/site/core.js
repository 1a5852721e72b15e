// The player's core (zirpa.wasm) in one page thread: instantiated from its bytes, which works the
// same in the page, a worker and the audio worklet (whose scope has no fetch), and wrapped in
// plain functions that take and give JavaScript numbers and strings.

// UTF-8 by hand where the scope has no TextEncoder and TextDecoder (the audio worklet's).
const encoder =
  typeof TextEncoder !== "undefined"
    ? new TextEncoder()
    : {
        encode(s) {
          const out = [];
          for (const ch of s) {
            const c = ch.codePointAt(0);
            if (c < 0x80) out.push(c);
            else if (c < 0x800) out.push(0xc0 | (c >> 6), 0x80 | (c & 63));
            else if (c < 0x10000) out.push(0xe0 | (c >> 12), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
            else out.push(0xf0 | (c >> 18), 0x80 | ((c >> 12) & 63), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
          }
          return new Uint8Array(out);
        },
      };
const decoder =
  typeof TextDecoder !== "undefined"
    ? new TextDecoder()
    : {
        decode(bytes) {
          let s = "";
          for (let i = 0; i < bytes.length; ) {
            const b = bytes[i];
            const n = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
            let c = n === 1 ? b : b & (0xff >> (n + 1));
            for (let k = 1; k < n; k++) c = (c << 6) | (bytes[i + k] & 63);
            s += String.fromCodePoint(c);
            i += n;
          }
          return s;
        },
      };

// Settings as the command line's options name them; every field may be left out.
//   timerFrequency: null for the high-resolution counter, else counting mode (0-10000)
//   length: 0-6000; voices: bit v for voice v; render: a render's limits rather than live play
//   loops, duration, fade, maxTicks, maxDuration: --loops, --duration, --fade, --max-ticks,
//   --max-duration
export const defaultSettings = Object.freeze({
  timerFrequency: null,
  length: 400,
  voices: 7,
  render: false,
  loops: null,
  duration: null,
  fade: 2,
  maxTicks: null,
  maxDuration: 86400,
});

// `source`: the module's bytes, or the module compiled (WebAssembly.Module), which threads of the
// page share with its compiled code, so that a second render runs at full speed from its start.
export async function instantiateCore(source, hooks = {}) {
  let memory = null;
  const imports = {
    env: {
      zw_plan_progress: (s) => hooks.onPlanProgress && hooks.onPlanProgress(s),
      emscripten_notify_memory_growth: () => {},
    },
    wasi_snapshot_preview1: {
      // The WAV writer's clock (how often it brings the header up to date): nanoseconds.
      clock_time_get: (id, precision, out) => {
        const ns = BigInt(Math.round(Date.now() * 1e6));
        new DataView(memory.buffer).setBigUint64(out, ns, true);
        return 0;
      },
      // No environment variables in a page.
      environ_sizes_get: (count, size) => {
        const v = new DataView(memory.buffer);
        v.setUint32(count, 0, true);
        v.setUint32(size, 0, true);
        return 0;
      },
      environ_get: () => 0,
      proc_exit: (code) => {
        throw new Error(`the player's core ended (${code})`);
      },
    },
  };
  const made = await WebAssembly.instantiate(source, imports);
  const instance = made instanceof WebAssembly.Instance ? made : made.instance;
  const x = instance.exports;
  memory = x.memory;
  x._initialize();

  // Views go stale when the memory grows: made afresh each time.
  const u8 = () => new Uint8Array(memory.buffer);
  const cString = (ptr) => {
    const m = u8();
    let end = ptr;
    while (m[end] !== 0) end++;
    return decoder.decode(m.subarray(ptr, end));
  };
  const withBytes = (data, fn) => {
    const p = x.zw_alloc(data.length + 1);
    u8().set(data, p);
    u8()[p + data.length] = 0;
    try {
      return fn(p);
    } finally {
      x.zw_free(p);
    }
  };
  let fillPtr = 0,
    fillCap = 0;

  return {
    exports: x,
    // Reads and compiles `text` (a string, or the file's bytes) under `settings`: true when it
    // can play.
    load(text, name, settings = {}) {
      const s = { ...defaultSettings, ...settings };
      x.zw_settings_reset();
      x.zw_settings_timing(s.timerFrequency === null ? -1 : s.timerFrequency, s.length);
      x.zw_settings_voices(s.voices, s.render ? 1 : 0);
      x.zw_settings_limits(
        s.loops === null ? -1 : s.loops,
        s.duration === null ? 0 : s.duration,
        s.fade,
        s.maxTicks === null ? -1 : s.maxTicks,
        s.maxDuration,
      );
      const data = typeof text === "string" ? encoder.encode(text) : text;
      return withBytes(encoder.encode(name), (n) => withBytes(data, (p) => x.zw_load(p, data.length, n) === 1));
    },
    // What `zirpa-play check --json` says about the loaded song, as objects.
    diagnostics() {
      return cString(x.zw_diagnostics())
        .split("\n")
        .filter((l) => l)
        .map((l) => JSON.parse(l));
    },
    diagnosticsText() {
      return cString(x.zw_diagnostics_text());
    },
    start(rate) {
      return x.zw_start(rate) === 1;
    },
    // Fills `out` (a Float32Array) from the mix: the samples filled.
    fill(out) {
      if (fillCap < out.length) {
        if (fillPtr) x.zw_free(fillPtr);
        fillPtr = x.zw_alloc(out.length * 4);
        fillCap = out.length;
      }
      const n = x.zw_fill(fillPtr, out.length);
      out.set(new Float32Array(memory.buffer, fillPtr, n));
      return n;
    },
    ended: () => x.zw_ended(),
    // The window's Stop at sample `heard` of the mix: where the sound of the last tick to be
    // heard ends when it has been made already (what is made beyond is not to be heard), else -1.
    stopHeard: (heard) => x.zw_stop_heard(heard),
    setLength: (v) => x.zw_set_length(v),
    setCounterMode: (on) => x.zw_set_counter_mode(on ? 1 : 0),
    setVoices: (v) => x.zw_set_voices(v),
    // The grid's rows heard by the time sample `heard` of the mix is heard, the latest of each
    // channel: {channel, tick, offCount, len, oct, key} each.
    takeHeard(heard) {
      const n = x.zw_take_heard(heard);
      if (n === 0) return [];
      const f = new Float64Array(memory.buffer, x.zw_shown_rows(), n * 6);
      const rows = [];
      for (let i = 0; i < n; i++) {
        const r = f.subarray(i * 6, i * 6 + 6);
        const size = Math.floor(r[5] / 16777216);
        const key = [];
        for (let b = 0; b < size; b++) key.push(Math.floor(r[5] / 2 ** (8 * b)) % 256);
        rows.push({ channel: r[0], tick: r[1], offCount: r[2], len: r[3], oct: r[4], key: keyText(key) });
      }
      return rows;
    },
    renderOpen: (rate, bits) => x.zw_render_open(rate, bits),
    renderLength: () => x.zw_render_length_s(),
    renderStep: (calls) => x.zw_render_step(calls),
    renderFinish: () => x.zw_render_finish() === 1,
    // A copy of the finished WAV file's bytes.
    wavBytes() {
      const p = x.zw_wav_bytes();
      return u8().slice(p, p + x.zw_wav_size());
    },
    wavRelease: () => x.zw_wav_release(),
    endingText: () => cString(x.zw_ending_text()),
    // A length of sound as the command line words it ("0:04.8", "10:55").
    durationText: (seconds) => cString(x.zw_duration_text(seconds)),
  };
}

// Bytes as the player shows them: 20h to 7Eh as themselves, every other byte as \xNN.
export function keyText(bytes) {
  let s = "";
  for (const b of bytes)
    s += b >= 0x20 && b <= 0x7e ? String.fromCharCode(b) : "\\x" + b.toString(16).toUpperCase().padStart(2, "0");
  return s;
}
