// Download WAV: the render of `zirpa-play SONG -o OUT.wav`, the same bytes, in a worker of its own
// so that the page stays responsive however long it takes; the page ends the worker to cancel.
//
// From the page: {wasm (the module, compiled or as bytes), song, name, settings, rate, bits}. To the page: {type: "planning",
// followed} while the end is worked out, {type: "progress", done, total} while it renders,
// then {type: "done", bytes, ending, done} (done: the seconds of sound rendered) or {type: "failed", message}.
import { instantiateCore } from "./core.js";

// Progress is said at most this often, in milliseconds.
const kProgressEvery = 100;

onmessage = async (e) => {
  const { wasm, song, name, settings, rate, bits } = e.data;
  let said = 0;
  const sayNow = () => {
    const now = Date.now();
    if (now - said < kProgressEvery) return false;
    said = now;
    return true;
  };
  try {
    const core = await instantiateCore(wasm, {
      onPlanProgress: (followed) => sayNow() && postMessage({ type: "planning", followed }),
    });
    if (!core.load(song, name, { ...settings, render: true })) {
      postMessage({ type: "failed", message: "the song does not compile" });
      return;
    }
    const opened = core.renderOpen(rate, bits);
    if (opened === -1) {
      const hours = (core.renderLength() / 3600).toFixed(1);
      postMessage({
        type: "failed",
        message: `this render lasts ${hours} hours, more than a browser tab can hold in memory; render it with zirpa-play instead`,
      });
      return;
    }
    if (opened !== 1) {
      postMessage({ type: "failed", message: "the sound file could not be made" });
      return;
    }
    const total = core.renderLength();
    let done = 0;
    while (!core.ended()) {
      done = core.renderStep(4);
      if (sayNow()) postMessage({ type: "progress", done, total });
    }
    if (!core.renderFinish()) {
      postMessage({ type: "failed", message: "the render failed" });
      return;
    }
    const bytes = core.wavBytes();
    core.wavRelease();
    postMessage({ type: "done", bytes, ending: core.endingText(), total, done }, [bytes.buffer]);
  } catch (err) {
    postMessage({ type: "failed", message: String(err) });
  }
};
