// The player's window on Linux, put together: the Qt toolkit, the window logic, the speaker
// output and the system's services. The program `zirpa` is a thin main over it; the tests drive
// the same assembly.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "convert/midi_song_converter.h"
#include "player/form1.h"
#include "speaker_output.h"
#include "toolkit_qt.h"

namespace zirpa::qt {

class QtPlayer {
public:
    // Creates the window, hidden, and runs its load (the settings file, port access).
    QtPlayer();
    ~QtPlayer();
    QtPlayer(const QtPlayer&) = delete;
    QtPlayer& operator=(const QtPlayer&) = delete;

    void Show() { toolkit_.Show(); }
    // Opens a song (or a MIDI file, converted) as if it had been chosen in the file-open dialog
    // (a song named on the command line); the report says what the read did (form().OpenSong
    // tells a conversion too).
    ReadReport OpenSong(const std::string& path);

    QtToolkit& toolkit() { return toolkit_; }
    Form1& form() { return form_; }

private:
    class Events;
    void Play();
    void TellNoSound(const SoundFailure& failure);
    void TellSoundLost(const SoundFailure& failure);

    std::unique_ptr<SpeakerOutput> output_;
    std::unique_ptr<OsServices> os_;
    convert::MidiSongConverter converter_;
    QtToolkit toolkit_;
    Form1 form_;
    std::unique_ptr<Events> events_;
    std::optional<SoundFailure> lost_;
};

}  // namespace zirpa::qt
