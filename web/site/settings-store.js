// The page's settings as the browser keeps them (localStorage, "zirpa." + name), read back as the
// window reads its settings file: a value that is not a whole number ("abc", "", "1e3",
// "Infinity", "4.5") is the slider's designed value, as if none had been kept; a whole number
// beyond the slider's range is held to it, as the slider holds it.
//
// Pure but for the storage it is given: tested under node --test with a stand-in.

export function storedNumber(storage, key, { min, max, designed }) {
  const text = read(storage, key);
  if (text === null || !/^-?[0-9]{1,9}$/.test(text)) return designed;
  return Math.min(max, Math.max(min, Number(text)));
}

export function storedFlag(storage, key, fallback) {
  const text = read(storage, key);
  return text === "1" ? true : text === "0" ? false : fallback;
}

export function store(storage, key, value) {
  try {
    storage?.setItem("zirpa." + key, String(value));
  } catch {
    // Settings are kept only where the browser allows it.
  }
}

function read(storage, key) {
  try {
    return storage?.getItem("zirpa." + key) ?? null;
  } catch {
    return null;
  }
}
