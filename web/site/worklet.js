// The page's audio: the player's core in the audio thread, playing the song by samples. The page
// posts the module's bytes with the song; the core is instantiated here from them, and each
// quantum pulls its samples from the engine, which does at most a bounded share of work per call
// (a quantum that comes out short is padded with silence and the rest follows).
//
// Messages from the page: {type: "start", wasm, song, name, settings}, {type: "stop"} (the
// window's Stop: the tick heard and one more), {type: "latency", frames} (how much later than it
// is rendered the output is heard), {type: "length", value}, {type: "counterMode", value},
// {type: "voices", value}; {type: "ping"}, answered by {type: "pong"} once every message before it
// has been taken. To the page: {type: "ready"} once the song is compiled and started, or
// {type: "failed", message}; {type: "shown", rows} (the rows heard now, the latest of each
// channel); {type: "ended", reason} once the sound has been heard to its end.
import { instantiateCore } from "./core.js";

class ZirpaPlayer extends AudioWorkletProcessor {
  constructor() {
    super();
    this.core = null;
    this.state = "loading"; // loading, playing, draining, done
    this.startFrame = -1;
    this.gap = 0; // frames of silence put in where the engine was behind
    this.made = 0; // samples of the mix rendered
    this.latency = 0; // frames between rendering and hearing
    this.cut = -1; // the sample of the mix where a Stop ends the sound, if it was made already
    this.reason = 0;
    this.port.onmessage = (e) => this.onMessage(e.data);
  }

  async onMessage(m) {
    if (m.type === "start") {
      try {
        this.core = await instantiateCore(m.wasm);
        if (!this.core.load(m.song, m.name, m.settings) || !this.core.start(sampleRate)) {
          this.port.postMessage({ type: "failed", message: "the song does not compile" });
          this.state = "done";
          return;
        }
        this.state = "playing";
        this.port.postMessage({ type: "ready" });
      } catch (err) {
        this.state = "done";
        this.port.postMessage({ type: "failed", message: String(err) });
      }
    } else if (this.core) {
      if (m.type === "stop") {
        const cut = this.core.stopHeard(this.heard());
        if (cut >= 0 && (this.cut < 0 || cut < this.cut)) this.cut = cut;
      } else if (m.type === "latency") this.latency = m.frames;
      else if (m.type === "length") this.core.setLength(m.value);
      else if (m.type === "counterMode") this.core.setCounterMode(m.value);
      else if (m.type === "voices") this.core.setVoices(m.value);
    }
    if (m.type === "ping") this.port.postMessage({ type: "pong" });
  }

  // The sample of the mix being heard now.
  heard() {
    return this.startFrame < 0 ? 0 : currentFrame - this.latency - this.startFrame - this.gap;
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    if (this.state === "loading") return true;
    if (this.state === "done") return false;
    if (this.startFrame < 0) this.startFrame = currentFrame;
    if (this.state === "playing") {
      const n = this.core.fill(out);
      // What was made beyond a Stop's cut is not heard.
      if (this.cut >= 0) out.fill(0, Math.max(0, Math.min(n, this.cut - this.made)));
      this.made += n;
      if (n < out.length) {
        out.fill(0, n);
        this.reason = this.core.ended();
        if (this.reason) this.state = "draining";
        else this.gap += out.length - n;
      }
    } else {
      out.fill(0);
    }
    const rows = this.core.takeHeard(this.heard());
    if (rows.length) this.port.postMessage({ type: "shown", rows });
    // Ended once the last of the sound has been heard.
    const end = this.cut >= 0 ? Math.min(this.cut, this.made) : this.made;
    if (this.state === "draining" && this.heard() >= end) {
      const last = this.core.takeHeard(1e19);
      if (last.length) this.port.postMessage({ type: "shown", rows: last });
      this.state = "done";
      this.port.postMessage({ type: "ended", reason: this.reason });
      return false;
    }
    return true;
  }
}

registerProcessor("zirpa-player", ZirpaPlayer);
