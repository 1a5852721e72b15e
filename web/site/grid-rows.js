// The grid's rows on their way from the audio thread to the page. The core keeps each row until
// it is heard (the audio clock less the output's latency); the worklet takes those heard by now
// each quantum and posts them as {type: "shown", rows}, the latest of each channel; the page
// shows them as they come, and tells the worklet the output's latency whenever it changes. Both
// halves live here, apart from the rest of the page.

// In the worklet, after a quantum: the rows heard by the time sample `heard` of the mix is heard
// (every row still kept with Infinity).
export function postHeardRows(core, port, heard) {
  const rows = core.takeHeard(heard === Infinity ? 1e19 : heard);
  if (rows.length) port.postMessage({ type: "shown", rows });
}

// In the page: the rows of one playback, and the output's latency sent to its worklet.
export class HeardRows {
  constructor(audio, node) {
    this.audio = audio;
    this.node = node;
    this.latency = -1;
  }
  // A message from the worklet; true when it was the rows' (shown with showRow).
  take(m, showRow) {
    if (m.type !== "shown") return false;
    for (const r of m.rows) showRow(r);
    return true;
  }
  // The output's latency, in frames of the context, to the worklet when it has changed.
  follow() {
    const latency = Math.round((this.audio.outputLatency || 0) * this.audio.sampleRate);
    if (latency === this.latency) return;
    this.latency = latency;
    this.node.port.postMessage({ type: "latency", frames: latency });
  }
}
