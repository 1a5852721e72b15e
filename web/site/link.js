// Links that carry a song in the address's fragment (#song=...&name=...), which never reaches a
// server: the song's bytes deflated (raw deflate) and in base64url. Opening one inflates at most
// as many bytes as the largest song the reader takes and refuses the link past that, without
// inflating the rest; a link's name is taken as a file's name only (its last part of a path).
//
// Pure but for the browser's compression streams, which Node has as well: tested there.

export class LinkError extends Error {}

// The fragment, without "#", for `bytes` named `name`.
export async function linkFragment(bytes, name) {
  const packed = await collect(new Blob([bytes]).stream().pipeThrough(new CompressionStream("deflate-raw")), Infinity);
  return `song=${base64url(packed)}&name=${encodeURIComponent(name)}`;
}

// The song a fragment carries, { bytes, name }, or null when it carries none. Throws LinkError
// with words for the user when the link is damaged or its song larger than maxBytes.
export async function songOfFragment(fragment, maxBytes) {
  const params = new URLSearchParams(fragment.replace(/^#/, ""));
  const packed = params.get("song");
  if (packed === null) return null;
  const name = baseName(params.get("name") || "") || "shared.mml";
  // Deflate makes no stream much longer than what it holds (five bytes a block of 64 KB at
  // worst): a longer one cannot hold a song the reader takes.
  if ((packed.length * 3) / 4 > maxBytes + (maxBytes >> 10) + 1024) throw tooLarge(name, maxBytes);
  let deflated;
  try {
    deflated = fromBase64url(packed);
  } catch {
    throw damaged();
  }
  let bytes;
  try {
    bytes = await collect(new Blob([deflated]).stream().pipeThrough(new DecompressionStream("deflate-raw")), maxBytes);
  } catch (err) {
    if (err instanceof LinkError) throw tooLarge(name, maxBytes);
    throw damaged();
  }
  return { bytes, name };
}

function tooLarge(name, maxBytes) {
  return new LinkError(
    `The link's song ${name} is larger than a song can be (${maxBytes / 1048576} MiB): it was not opened`,
  );
}
function damaged() {
  return new LinkError("The link's song cannot be read: it was cut short or changed");
}

// A path's last part, without characters that no file name holds.
export function baseName(name) {
  return name
    .split(/[/\\]/)
    .pop()
    .replace(/[\u0000-\u001f\u007f]/g, "");
}

// The stream's bytes, at most `limit` of them: past that it is cancelled and LinkError thrown.
async function collect(stream, limit) {
  const reader = stream.getReader();
  const chunks = [];
  let size = 0;
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    size += value.length;
    if (size > limit) {
      await reader.cancel().catch(() => {});
      throw new LinkError("too large");
    }
    chunks.push(value);
  }
  const out = new Uint8Array(size);
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

export function base64url(bytes) {
  let s = "";
  for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  return btoa(s).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}
export function fromBase64url(text) {
  const s = atob(text.replace(/-/g, "+").replace(/_/g, "/"));
  const out = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
  return out;
}
