// The page's audio: the player's core in the audio thread, playing the song by samples. The page
// posts the module's bytes with the song; the core is instantiated here from them, and each
// quantum pulls its samples from the engine, which does at most a bounded share of work per call
// (a quantum that comes out short is padded with silence and the rest follows).
//
// Messages from the page: {type: "start", wasm, song, name, settings}, {type: "stop"} (the
// window's Stop: the tick heard and one more), {type: "latency", frames} (how much later than it
// is rendered the output is heard), {type: "length", value}, {type: "counterMode", value},
// {type: "voices", value}; {type: "edit", id, song, name} (the song as edited while it plays);
// {type: "ping"}, answered by {type: "pong"} once every message before it has been taken. A
// control that comes while the core is still being made is kept and carried out as soon as it
// plays, a Stop included. To the page: {type: "ready"} once the song is compiled and started, or
// {type: "failed", message}; the grid's rows (grid-rows.js); {type: "edited", id, kind, ...} for
// each edit offered (core.js offer(), with the diagnostics of one that does not play);
// {type: "ended", text} once the sound has been heard to its end (text: why it ended, in the
// command line's words).
//
// An edit is offered to the core between two quanta, so that the new version goes on from the
// end of the tick being made; what has been made of the old one is heard to its end, a quantum
// and the output's latency later (a browser cannot take back what it was given). Only the latest
// edit is offered: one that comes before the last was offered is left out. An edit waits while
// the core is being made or passes over the sound before a start line; after a Stop, or once the
// sound has ended, none is offered ("notPlaying"): the song plays no more.
import { instantiateCore } from "./core.js";
import { postHeardRows } from "./grid-rows.js";

class ZirpaPlayer extends AudioWorkletProcessor {
  constructor() {
    super();
    this.core = null;
    this.state = "loading"; // loading, playing, draining, done
    this.startFrame = -1;
    this.gap = 0; // frames of silence put in where the engine was behind
    this.skip = 0; // samples of the mix before a start line, made and never heard
    this.made = 0; // samples of the mix rendered, those skipped included
    this.latency = 0; // frames between rendering and hearing
    this.cut = -1; // the sample of the mix where a Stop ends the sound, if it was made already
    this.early = []; // controls that came before the core plays
    this.edit = null; // the latest edit not yet offered
    this.stopped = false;
    this.port.onmessage = (e) => this.onMessage(e.data);
  }

  async onMessage(m) {
    if (m.type === "start") {
      try {
        this.core = await instantiateCore(m.wasm);
        if (!this.core.load(m.song, m.name, m.settings)) return this.fail("the song does not compile");
        const started = this.core.start(sampleRate);
        if (started !== 1) return this.fail(started === -3 ? this.core.message() : "the song does not compile");
        this.skip = this.made = this.core.startSkip();
        this.state = "playing";
        for (const c of this.early.splice(0)) this.control(c);
        this.offerEdit();
        this.port.postMessage({ type: "ready" });
      } catch (err) {
        this.fail(String(err));
      }
    } else if (m.type === "edit") {
      this.edit = m;
      this.offerEdit();
    } else if (m.type !== "ping") {
      if (this.state === "loading") this.early.push(m);
      else if (this.core) this.control(m);
    }
    if (m.type === "ping") this.port.postMessage({ type: "pong" });
  }

  fail(message) {
    this.state = "done";
    this.port.postMessage({ type: "failed", message });
  }

  // The edit that waits, offered to the core when it can be.
  offerEdit() {
    const m = this.edit;
    if (!m || this.state === "loading" || (this.state === "playing" && this.core.skipping())) return;
    this.edit = null;
    const playing = this.state === "playing" && !this.stopped;
    const r = playing ? this.core.offer(m.song, m.name) : { kind: "notPlaying" };
    if (r.kind === "doesNotPlay") r.diagnostics = this.core.offeredDiagnostics();
    this.port.postMessage({ type: "edited", id: m.id, ...r });
  }

  control(m) {
    if (m.type === "stop") {
      this.stopped = true;
      const cut = this.core.stopHeard(this.heard());
      if (cut >= 0 && (this.cut < 0 || cut < this.cut)) this.cut = cut;
    } else if (m.type === "latency") this.latency = m.frames;
    else if (m.type === "length") this.core.setLength(m.value);
    else if (m.type === "counterMode") this.core.setCounterMode(m.value);
    else if (m.type === "voices") this.core.setVoices(m.value);
  }

  // The sample of the mix being heard now.
  heard() {
    return this.startFrame < 0 ? this.skip : currentFrame - this.latency - this.startFrame - this.gap + this.skip;
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    if (this.state === "loading") return true;
    if (this.state === "done") return false;
    if (this.startFrame < 0) this.startFrame = currentFrame;
    this.offerEdit();
    if (this.state === "playing") {
      const n = this.core.fill(out);
      // What was made beyond a Stop's cut is not heard.
      if (this.cut >= 0) out.fill(0, Math.max(0, Math.min(n, this.cut - this.made)));
      this.made += n;
      if (n < out.length) {
        out.fill(0, n);
        if (this.core.ended()) this.state = "draining";
        else this.gap += out.length - n;
      }
    } else {
      out.fill(0);
    }
    postHeardRows(this.core, this.port, this.heard());
    // Ended once the last of the sound has been heard.
    const end = this.cut >= 0 ? Math.min(this.cut, this.made) : this.made;
    if (this.state === "draining" && this.heard() >= end) {
      postHeardRows(this.core, this.port, Infinity);
      this.state = "done";
      this.port.postMessage({ type: "ended", text: this.core.endingText() });
      return false;
    }
    return true;
  }
}

registerProcessor("zirpa-player", ZirpaPlayer);
