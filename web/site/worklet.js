// The page's audio: the player's core in the audio thread, playing the song by samples. The page
// posts the module's bytes with the song; the core is instantiated here from them, and each
// quantum pulls its samples from the engine, which does at most a bounded share of work per call
// (a quantum that comes out short is padded with silence and the rest follows).
//
// Messages from the page: {type: "start", wasm, song, name, settings}, {type: "stop"} (the
// window's Stop: the tick that plays and one more), {type: "length", value}, {type: "counterMode",
// value}, {type: "voices", value}; {type: "ping"}, answered by {type: "pong"} once every message
// before it has been taken. A control that comes while the core is still being made is kept and
// carried out as soon as it plays, a Stop included. To the page: {type: "ready"} once the song is
// compiled and started, or {type: "failed", message}; {type: "started", frame} (the context's
// frame of the mix's first sample); the grid's rows (grid-rows.js); {type: "ended", text, frame}
// (text: why it ended, in the command line's words).
import { instantiateCore } from "./core.js";
import { postShownRows } from "./grid-rows.js";

class ZirpaPlayer extends AudioWorkletProcessor {
  constructor() {
    super();
    this.core = null;
    this.state = "loading"; // loading, playing, done
    this.startFrame = -1;
    this.gap = 0; // frames of silence put in where the engine was behind
    this.early = []; // controls that came before the core plays
    this.port.onmessage = (e) => this.onMessage(e.data);
  }

  async onMessage(m) {
    if (m.type === "start") {
      try {
        this.core = await instantiateCore(m.wasm);
        if (!this.core.load(m.song, m.name, m.settings)) return this.fail("the song does not compile");
        const started = this.core.start(sampleRate);
        if (started !== 1) return this.fail(started === -3 ? this.core.message() : "the song does not compile");
        for (const c of this.early.splice(0)) this.control(c);
        this.state = "playing";
        this.port.postMessage({ type: "ready" });
      } catch (err) {
        this.fail(String(err));
      }
    } else if (m.type !== "ping") {
      if (this.state === "playing") this.control(m);
      else this.early.push(m);
    }
    if (m.type === "ping") this.port.postMessage({ type: "pong" });
  }

  fail(message) {
    this.state = "done";
    this.port.postMessage({ type: "failed", message });
  }

  control(m) {
    if (m.type === "stop") this.core.stop();
    else if (m.type === "length") this.core.setLength(m.value);
    else if (m.type === "counterMode") this.core.setCounterMode(m.value);
    else if (m.type === "voices") this.core.setVoices(m.value);
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    if (this.state === "loading") return true;
    if (this.state === "done") return false;
    if (this.startFrame < 0) {
      this.startFrame = currentFrame;
      this.port.postMessage({ type: "started", frame: currentFrame });
    }
    const n = this.core.fill(out);
    const ended = this.core.ended();
    postShownRows(this.core, this.port, this.startFrame, this.gap);
    if (n < out.length) {
      out.fill(0, n);
      if (ended) {
        this.state = "done";
        this.port.postMessage({ type: "ended", text: this.core.endingText(), frame: currentFrame + n });
        return false;
      }
      this.gap += out.length - n;
    }
    return true;
  }
}

registerProcessor("zirpa-player", ZirpaPlayer);
