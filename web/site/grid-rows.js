// The grid's rows on their way from the audio thread to the page: the worklet posts the rows
// each quantum made, each with the context's frame where its tick is heard; the page keeps them
// in a queue and shows each once the audio clock (currentTime less outputLatency) has reached
// its frame. Both halves live here, apart from the rest of the page.

// In the worklet, after a quantum: the rows its engine showed, posted as {type: "shown", rows}.
// startFrame: the context frame of the mix's first sample; gap: frames of silence put in where
// the engine was behind.
export function postShownRows(core, port, startFrame, gap) {
  const rows = core.takeShown();
  if (!rows.length) return;
  for (const r of rows) r.frame = startFrame + r.sample + gap;
  port.postMessage({ type: "shown", rows });
}

// In the page: the rows of one playback, shown as they are heard.
export class HeardRows {
  constructor(audio) {
    this.audio = audio;
    this.queue = [];
  }
  // A message from the worklet; true when it was the rows'.
  take(m) {
    if (m.type !== "shown") return false;
    this.queue.push(...m.rows);
    return true;
  }
  // The frame of the context that is being heard now.
  heardFrame() {
    const latency = this.audio.outputLatency || 0;
    return (this.audio.currentTime - latency) * this.audio.sampleRate;
  }
  // Shows (showRow) every row heard by now, or every row when `all`.
  follow(showRow, all = false) {
    const now = this.heardFrame();
    while (this.queue.length && (all || this.queue[0].frame <= now)) showRow(this.queue.shift());
    return now;
  }
}
