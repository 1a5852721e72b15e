// The zirpa-play command that makes the same file as the page's download, written so that a
// POSIX shell runs it as meant: every argument that holds anything but letters, digits and
// `_ @ % + = : , . / -` in single quotes (a quote in it as '\''), and a song whose name begins
// with "-" named as ./NAME, so that it is not taken for an option.
//
// Pure: tested under node --test.

export function shellQuote(arg) {
  if (arg !== "" && /^[A-Za-z0-9_@%+=:,./-]+$/.test(arg)) return arg;
  return "'" + arg.replaceAll("'", "'\\''") + "'";
}

// The file the download of `song` makes: its name without its extension, then `extension`.
export function outputName(song, extension) {
  return song.replace(/\.[^./]*$/, "") + extension;
}

// The arguments of the command, for `options`:
//   timerFrequency (null: the counter), length, mute and solo (channel numbers from 1; solo
//   wins, as in the page), loops (null: none), startLine (null: the song's start), output (the
//   file's name)
export function commandArguments(song, options) {
  const args = ["zirpa-play"];
  if (options.timerFrequency !== null && options.timerFrequency !== undefined)
    args.push("--timer-frequency", String(options.timerFrequency));
  args.push("--length", String(options.length));
  if (options.solo?.length) args.push("--solo", options.solo.join(","));
  else if (options.mute?.length) args.push("--mute", options.mute.join(","));
  if (options.loops !== null && options.loops !== undefined) args.push("--loops", String(options.loops));
  if (options.startLine) args.push("--start-at", String(options.startLine));
  args.push(song.startsWith("-") ? "./" + song : song, "-o", options.output.startsWith("-") ? "./" + options.output : options.output);
  return args;
}

export function commandLine(song, options) {
  return commandArguments(song, options).map(shellQuote).join(" ");
}
