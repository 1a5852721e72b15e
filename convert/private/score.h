// What the importers make of their input before it becomes a song: parts of timed notes, the
// tempo map and the time signatures, with time counted in quarter notes. The MIDI reader and
// the PLAY strings both come down to this; ScoreToSong makes the song of it.
#pragma once

#include <string>
#include <vector>

#include "convert/song_import.h"

namespace zirpa::convert::detail {

// Keys are numbered as MIDI numbers them: 60 is middle C, which the song format calls C of
// octave 4 (262 Hz); 12 a semitone's octave apart.
constexpr int kMiddleC = 60;

struct ScoreNote {
    double start_q = 0, end_q = 0;  // in quarter notes from the start
    int key = kMiddleC;
};

struct ScorePart {
    ChosenPart chosen;
    std::vector<ScoreNote> notes;
};

struct TempoPoint {
    double q = 0;
    double quarter_s = 0.5;  // seconds a quarter note from q on
};

struct MeterPoint {
    double q = 0;
    int numerator = 4, denominator = 4;
};

// A change that the front found before the song is made (parts left out, a PLAY string's
// letters): already in its final form.
struct Score {
    std::vector<TempoPoint> tempi;   // by q; none: 120 quarter notes a minute
    std::vector<MeterPoint> meters;  // by q; none: 4/4
    std::vector<ScorePart> parts;    // the song's channels, up to three, in order
    double end_q = 0;                // where the music ends (its last note may end before)
    std::vector<Change> changes;
};

// Seconds and bars of a score's quarter notes.
class TimeMap {
public:
    explicit TimeMap(const Score& score);
    double Seconds(double q) const;
    // The bar and beat that q falls in.
    Place PlaceOf(double q) const;

private:
    std::vector<TempoPoint> tempi_;
    std::vector<double> seconds_;  // at each tempo point
    struct Bars {
        double q;
        int numerator, denominator;
        int firstBar;
    };
    std::vector<Bars> bars_;
};

// The song of a score, with the report of its changes (the score's own first).
ImportResult ScoreToSong(Score score, const SongSettings& timing);

// An error result.
ImportResult Failed(ImportError::Kind kind, std::string message);

}  // namespace zirpa::convert::detail
