// Download WAV and Download FLAC: the render of `zirpa-play SONG -o OUT.wav` (or OUT.flac), the
// same bytes, in a worker of its own so that the page stays responsive however long it takes;
// the page ends the worker to cancel. One worker serves render after render: its core is made
// once, and while the page is idle it renders a few seconds of a small song of its own and
// throws them away, so that the browser has optimised the render's code before the user's first
// download (a page's first render otherwise runs at half speed while that happens).
//
// From the page: {type: "init", wasm (the module, compiled or as bytes), rate, bits (a render's
// format, for the warm-up)}, then {type: "render",
// song, name, settings, rate, bits, flac}. To the page: {type: "warm"} once the warm-up is done;
// for a render {type: "planning", followed} while its end is worked out, {type: "progress",
// done, total} while it renders, then {type: "done", file (a Blob), ending, total, done} (seconds
// of sound) or {type: "failed", message}.
import { instantiateCore } from "./core.js";

// Progress is said at most this often, in milliseconds.
const kProgressEvery = 100;
// Ticks rendered between two looks at the clock: a few milliseconds of work.
const kTicksPerStep = 16;
// The warm-up: three voices in counter mode, the render's usual path, 12 s of sound (some 10 to
// 30 ms of work a time), rendered again until a time takes no less than the one before (the
// browser has then put its optimised code in place), a few times at most.
const kWarmUpTimes = 8;
const kWarmUpSong = [
  "##",
  "T  240",
  "Q  1 3",
  ...Array(12).fill(["C  4 8", "E  4 8", "G  4 8", "C  5 8"]).flat(),
  "END",
  "##",
  ...Array(24).fill(["E  3 4"]).flat(),
  "OFF",
  "##",
  ...Array(24).fill(["G  2 4"]).flat(),
  "OFF",
].join("\r\n");

let core = null;
let hooks = {};

onmessage = async (e) => {
  const m = e.data;
  try {
    if (m.type === "init") {
      core = await instantiateCore(m.wasm, { onPlanProgress: (s) => hooks.onPlanProgress?.(s) });
      let last = Infinity;
      for (let i = 0; i < kWarmUpTimes; i++) {
        const t0 = performance.now();
        render({ song: kWarmUpSong, name: "warm-up.mml", settings: {}, rate: m.rate, bits: m.bits }, () => {});
        const took = performance.now() - t0;
        if (i >= 2 && took > 0.9 * last) break;
        last = Math.min(last, took);
        // Time for the browser's compiler, which shares the core on a small machine.
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      postMessage({ type: "warm" });
    } else if (m.type === "render") {
      render(m, postMessage);
    }
  } catch (err) {
    postMessage({ type: "failed", message: String(err) });
  }
};

function render({ song, name, settings, rate, bits, flac }, post) {
  let said = 0;
  const sayNow = () => {
    const now = Date.now();
    if (now - said < kProgressEvery) return false;
    said = now;
    return true;
  };
  hooks = { onPlanProgress: (followed) => sayNow() && post({ type: "planning", followed }) };
  if (!core.load(song, name, { ...settings, render: true })) return post({ type: "failed", message: "the song does not compile" });
  const opened = core.renderOpen(rate, bits, flac);
  if (opened === -1) {
    const hours = (core.renderLength() / 3600).toFixed(1);
    return post({
      type: "failed",
      message: `this render lasts ${hours} hours, more than a browser tab can hold in memory; render it with zirpa-play instead`,
    });
  }
  if (opened === -3) return post({ type: "failed", message: core.message() });
  if (opened !== 1) return post({ type: "failed", message: "the sound file could not be made" });
  const total = core.renderLength();
  let done = 0;
  while (!core.ended()) {
    done = core.renderStep(kTicksPerStep);
    if (sayNow()) post({ type: "progress", done, total });
  }
  if (!core.renderFinish()) return post({ type: "failed", message: "the render failed" });
  // The file made a Blob straight from the core's memory: one copy of it, which the page hands
  // to the browser as it is.
  const file = core.fileBlob(flac ? "audio/flac" : "audio/wav");
  core.fileRelease();
  post({ type: "done", file, ending: core.endingText(), total, done });
}
