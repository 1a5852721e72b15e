// The check as the user types, off the page's thread: the text and its line ends made into the
// song's bytes, read and compiled by the core as zirpa-play check does, so that a song as large
// as the reader takes never holds up a key. A MIDI file opened is converted here too, for the
// same reason (a large one takes a second or so).
//
// From the page: {type: "init", wasm}, then {type: "check", id, text, ends, newEnd, name,
// settings}, or {type: "import", id, bytes, name}. To the page: {type: "checked", id, playable,
// diagnostics, bytes} (bytes: the song's, transferred), {type: "imported", id, name, result}
// (core.js importMidi's), or {type: "failed", message}.
import { instantiateCore } from "./core.js";
import { toBytes } from "./song-text.js";

let core = null;

onmessage = async (e) => {
  const m = e.data;
  try {
    if (m.type === "init") core = await instantiateCore(m.wasm);
    else if (m.type === "check") {
      const bytes = m.bytes ?? toBytes(m.text, m.ends, m.newEnd);
      const playable = core.load(bytes, m.name, m.settings);
      postMessage({ type: "checked", id: m.id, playable, diagnostics: core.diagnostics(), bytes }, [bytes.buffer]);
    } else if (m.type === "import") {
      let result;
      try {
        result = core.importMidi(m.bytes);
      } catch (err) {
        result = { ok: false, offset: null, message: `the converter failed: ${err}` };
      }
      postMessage({ type: "imported", id: m.id, name: m.name, result });
    }
  } catch (err) {
    postMessage({ type: "failed", message: String(err) });
  }
};
