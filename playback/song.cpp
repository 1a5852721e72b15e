/*
 * Reads a song through a reader that records its lines, compiles it if it was read completely and
 * a rate is given, and runs the checks on whatever resulted.
 */
#include "playback/song.h"

namespace zirpa::playback {
namespace {

// Keeps every line it reads, for the diagnostics to show.
class RecordingReader final : public TextFileReader {
public:
    RecordingReader(TextFileReader& inner, std::vector<std::string>& lines) : inner_(inner), lines_(lines) {}
    bool AtEnd() override { return inner_.AtEnd(); }
    // A line is stored only once it has been read, so line n of the song is lines[n - 1].
    bool ReadLine(std::string& line) override {
        if (!inner_.ReadLine(line)) return false;
        lines_.push_back(line);
        return true;
    }
    std::string FailureReason() const override { return inner_.FailureReason(); }

private:
    TextFileReader& inner_;
    std::vector<std::string>& lines_;
};

}  // namespace

LoadedSong LoadSong(TextFileReader& file, std::string name, std::optional<double> rate) {
    LoadedSong song;
    song.name = std::move(name);
    RecordingReader recorded(file, song.lines);
    song.read = ReadSong(recorded, *song.src);
    if (song.read.completed && rate) {
        song.rate = *rate;
        song.compiled = CompileSong(*song.src, *song.code, *rate, *rate);
    }
    // The checks also run on an uncompiled song; the null pointer tells them so.
    song.diagnostics = CheckSong(song.lines, song.read, song.compiled ? &*song.compiled : nullptr);
    return song;
}

}  // namespace zirpa::playback
