// Lengths of sound in words, as every front end shows them.
#pragma once

#include <string>

namespace zirpa::playback {

// A length of sound as "1:05" (minutes and seconds), "2:03:04" or "3 days 4:05:06".
std::string Duration(double seconds);
// The same with tenths under ten minutes: "0:04.8", "9:59.9", then as Duration.
std::string PreciseDuration(double seconds);

}  // namespace zirpa::playback
