// The one line that ends every run: what was written or played, how long it lasts, its format
// and why it ended.
//   zirpa-play: wrote song.wav: 3:05 of sound, 48000 Hz 24-bit mono WAV; the song reached its END
#pragma once

#include <string>

#include "options.h"

namespace zirpa::cli {

// "48000 Hz 24-bit mono WAV".
std::string FormatText(bool flac, int rate_hz, int bits);
// "voice 2 alone", "voices 1 and 3 muted"; empty when every voice sounds.
std::string VoicesText(const VoiceMask& voices);
// "Ctrl-C (SIGINT)", "SIGTERM", "SIGHUP".
std::string SignalText(int signal);

// An error of another part, in the tool's words: no doubled punctuation, no library's prefix.
std::string Plain(std::string message);

}  // namespace zirpa::cli
