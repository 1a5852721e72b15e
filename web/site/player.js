// Play and Stop: the song played by the page's audio worklet (worklet.js) as the window plays
// it, the grid following the sound as it is heard (grid-rows.js). A Stop is honoured whenever it comes: while
// the audio is still being set up it is carried out as soon as the playback exists, and before
// that the playback never begins.
import { HeardRows } from "./grid-rows.js";

export class Player {
  // hooks: wasmBytes() (the module's bytes), showRow(row), changed() (the playback began or
  // ended), say(text), ended(song, text) (why it ended, in the command line's words),
  // edited(song, m) (the worklet's answer to an edit: its "edited" message, song the version
  // edited).
  constructor(hooks) {
    this.hooks = hooks;
    this.audio = null; // made at the first Play (a browser wants a gesture for it)
    this.playing = null;
  }

  get busy() {
    return this.playing !== null;
  }
  // The settings it plays at (those given to play), while it plays.
  get settings() {
    return this.playing?.settings ?? null;
  }

  // Plays song {bytes, name} with settings (core.js's names, startLine included).
  async play(song, settings) {
    if (this.playing) return;
    const playing = { song, settings, node: null, rows: null, stopAsked: false, edit: null, edits: new Map() };
    this.playing = playing;
    this.hooks.changed();
    try {
      if (!this.audio) {
        this.audio = new AudioContext({ latencyHint: "interactive" });
        await this.audio.audioWorklet.addModule("worklet.js");
      }
      await this.audio.resume();
      if (playing.stopAsked) return this.finish(playing, "stopped before it began");
      const node = new AudioWorkletNode(this.audio, "zirpa-player", {
        numberOfInputs: 0,
        numberOfOutputs: 1,
        outputChannelCount: [1],
      });
      playing.node = node;
      playing.rows = new HeardRows(this.audio, node);
      node.port.onmessage = (e) => this.onMessage(playing, e.data);
      node.connect(this.audio.destination);
      node.port.postMessage({ type: "start", wasm: this.hooks.wasmBytes().slice(0), song: song.bytes, name: song.name, settings });
      if (playing.edit) this.edit(playing.edit);
      this.hooks.say(`Playing ${song.name}` + (settings.startLine ? ` from line ${settings.startLine}` : ""));
      requestAnimationFrame(() => this.follow(playing));
    } catch (err) {
      this.hooks.say(`Cannot play: ${err.message || err}`);
      this.finish(playing, null);
    }
  }

  onMessage(playing, m) {
    if (playing !== this.playing || playing.rows.take(m, this.hooks.showRow)) return;
    if (m.type === "edited") {
      const song = playing.edits.get(m.id);
      for (const id of playing.edits.keys()) if (id <= m.id) playing.edits.delete(id);
      if (song && m.kind === "takesOver") playing.song = song;
      if (song) this.hooks.edited(song, m);
    } else if (m.type === "ended") {
      this.finish(playing, m.text || "ended");
    } else if (m.type === "failed") {
      this.hooks.say(`Cannot play ${playing.song.name}: ${m.message}`);
      this.finish(playing, null);
    }
  }

  // The output's latency to the worklet, as long as it plays.
  follow(playing) {
    if (playing !== this.playing) return;
    playing.rows.follow();
    requestAnimationFrame(() => this.follow(playing));
  }

  finish(playing, text) {
    if (playing !== this.playing) return;
    if (playing.node) playing.node.disconnect();
    this.playing = null;
    if (text !== null) this.hooks.ended(playing.song, text);
    this.hooks.changed();
  }

  // The window's Stop: the tick that plays and one more.
  stop() {
    const playing = this.playing;
    if (!playing) return;
    playing.stopAsked = true;
    if (playing.node) playing.node.port.postMessage({ type: "stop" });
    this.hooks.say("Stopping after the tick that plays and one more");
  }

  // The song as edited while it plays, {bytes, name, id} (id: a number that grows with each
  // edit): offered to the playback, which takes it over or plays on in the version it plays
  // (hooks.edited says which). One edited while the audio is still being set up is offered as
  // soon as it plays.
  edit(song) {
    const playing = this.playing;
    if (!playing) return;
    if (!playing.node) {
      playing.edit = song;
      return;
    }
    playing.edit = null;
    playing.edits.set(song.id, song);
    playing.node.port.postMessage({ type: "edit", id: song.id, song: song.bytes, name: song.name });
  }

  // Controls that act while it plays.
  send(type, value) {
    if (this.playing?.node) this.playing.node.port.postMessage({ type, value });
  }
}
