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

// Settings as the command line's options name them; each one left out (or null) is the core's
// default, zirpa-play's without that option.
//   timerFrequency: counting mode at this value (--timer-frequency), null for the counter
//   length: --length; voices: bit v for voice v (--mute, --solo); render: a render's limits
//   loops, duration, fade, maxTicks, maxDuration: --loops, --duration, --fade, --max-ticks,
//   --max-duration; startLine: --start-at
const kSettings = ["timerFrequency", "length", "voices", "render", "loops", "duration", "fade", "maxTicks", "maxDuration", "startLine"];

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
      // The C library's own descriptors, which a page has none of (the core writes its files
      // in memory): EBADF.
      fd_write: () => 8,
      fd_close: () => 8,
      fd_seek: () => 8,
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
  // A JSON object a line, as objects.
  const jsonLines = (ptr) =>
    cString(ptr)
      .split("\n")
      .filter((l) => l)
      .map((l) => JSON.parse(l));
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
      x.zw_settings_reset();
      for (const key of kSettings) {
        const v = settings[key];
        if (v === undefined || (v === null && key !== "timerFrequency")) continue;
        withBytes(encoder.encode(key), (k) => x.zw_setting(k, v === null ? -1 : Number(v)));
      }
      const data = typeof text === "string" ? encoder.encode(text) : text;
      return withBytes(encoder.encode(name), (n) => withBytes(data, (p) => x.zw_load(p, data.length, n) === 1));
    },
    // What `zirpa-play check --json` says about the loaded song, as objects.
    diagnostics: () => jsonLines(x.zw_diagnostics()),
    diagnosticsText() {
      return cString(x.zw_diagnostics_text());
    },
    // Starts the loaded song at `rate`: 1 when it started; 0 when it cannot play; -3 when its
    // start line is no place to begin (message() says why).
    start: (rate) => x.zw_start(rate),
    // The samples of the mix before where a playback from a line began (see zw_start_skip).
    startSkip: () => x.zw_start_skip(),
    // Why the last call that failed did, in the command line's words.
    message: () => cString(x.zw_message()),
    // Whether a file is taken for a MIDI file: by `head` (its first 12 bytes, or all of a
    // shorter file) or by its name.
    isMidi: (head, name) => withBytes(encoder.encode(name), (n) => withBytes(head, (h) => x.zw_is_midi(h, head.length, n) === 1)),
    // The song made of a MIDI file's bytes, as the window makes it: {ok: true, song (its text),
    // channels: [{part, notes, lowest}], changes: [lines], notes, songSeconds, sourceSeconds}, or
    // {ok: false, offset (null when the fault has none), message}.
    importMidi: (bytes) => withBytes(bytes, (p) => JSON.parse(cString(x.zw_import_midi(p, bytes.length)))),
    // The core's facts: the largest song, the sliders, a render's defaults (see zw_facts).
    facts: () => JSON.parse(cString(x.zw_facts())),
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
    // True while a playback from a line still passes over the sound before it.
    skipping: () => x.zw_skipping() === 1,
    // An edit while it plays (between two fill calls): `text` (a string, or the song's bytes)
    // offered to the live playback as zirpa-play --watch offers a saved version. {kind
    // ("takesOver", "doesNotPlay", "unchanged", "notPlaying"), changedLine, from ("sameTick",
    // "line", "start"), line, tick, sample, text}: see zw_offer.
    offer(text, name) {
      const data = typeof text === "string" ? encoder.encode(text) : text;
      return JSON.parse(withBytes(encoder.encode(name), (n) => withBytes(data, (p) => cString(x.zw_offer(p, data.length, n)))));
    },
    // The diagnostics of the version last offered, as objects (those of one that does not play).
    offeredDiagnostics: () => jsonLines(x.zw_offered_diagnostics()),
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
      const keys = cString(x.zw_shown_keys()).split("\n");
      const rows = [];
      for (let i = 0; i < n; i++) {
        const r = f.subarray(i * 6, i * 6 + 6);
        rows.push({ channel: r[0], tick: r[1], offCount: r[2], len: r[3], oct: r[4], key: keys[i] });
      }
      return rows;
    },
    // Opens the render's file in memory, FLAC when `flac`: see zw_render_open.
    renderOpen: (rate, bits, flac = false) => x.zw_render_open(rate, bits, flac ? 1 : 0),
    renderLength: () => x.zw_render_length_s(),
    renderStep: (calls) => x.zw_render_step(calls),
    renderFinish: () => x.zw_render_finish() === 1,
    // A copy of the finished file's bytes.
    fileBytes() {
      const p = x.zw_file_bytes();
      return u8().slice(p, p + x.zw_file_size());
    },
    // The finished file as a Blob of `type`.
    fileBlob(type) {
      const p = x.zw_file_bytes();
      return new Blob([new Uint8Array(memory.buffer, p, x.zw_file_size())], { type });
    },
    fileRelease: () => x.zw_file_release(),
    endingText: () => cString(x.zw_ending_text()),
    // A length of sound as the command line words it ("0:04.8", "10:55").
    durationText: (seconds) => cString(x.zw_duration_text(seconds)),
  };
}
