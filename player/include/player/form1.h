// The main window's logic: its song state and every procedure and handler that acts on it.
//
// Written once against Toolkit, SpeakerLink and OsServices; the Win32 and Qt programs, the
// command-line player and the tests each supply those three. The reader, the compiler and the
// sequencer's walk are pure units (reader.h, compiler.h, sequencer.h); the procedures here drive
// them and show what they find in the window.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "player/compiler.h"
#include "player/reader.h"
#include "player/song_tables.h"
#include "player/toolkit.h"

namespace zirpa {

class SpeakerLink;
class OsServices;
class DetachedSound;
class SongConverter;
struct GridCells;

class Form1 : public WindowEvents {
public:
    Form1(Toolkit& toolkit, SpeakerLink& link, OsServices& os);

    SongState& song() { return song_; }
    const SongState& song() const { return song_; }

    // --- Song file reader ---
    // Reads filename into SrcTable; after a completed read disables Stop and enables Play and
    // Open. Any failure abandons the read silently, keeping what was written. A file that the
    // converter takes (a MIDI file, by its first bytes or its name) is converted instead, and
    // its song's text read as if it had come from a file; a message box then tells what
    // converting it changed, or why no song came of it.
    void OpenFiles(std::string_view filename);
    // The read of a song file, telling what it did (for the command line and the tests).
    ReadReport ReadSongFile(std::string_view filename);
    // What OpenFiles did with a file, for the command line.
    struct OpenReport {
        ReadReport read;         // the read of the song's text: the file's own, or the one made of it
        bool converted = false;  // the converter took the file (the message box has told the user)
        std::string failure;     // when converted and no song came of it: why, with the byte offset
    };
    OpenReport OpenSong(std::string_view filename);
    // Open: the file-open dialog, then OpenFiles with the name it holds.
    void Command2_Click() override;

    // --- Tick compiler ---
    // Compiles SrcTable into CodeTable, with TimerRate for the rests and the rate evaluated
    // afresh for the notes. 0: every channel reached its end tick; 1: a bad command was
    // reported in a message box.
    std::uint8_t Compile();
    // The step period, in timer units, of note event `count` of channel j, with the off-count
    // Dyu and the on-count Dyu2.
    double OutFreq(std::uint8_t j, std::uint8_t Dyu, std::uint8_t Dyu2, std::int32_t count);

    // What the last Compile found.
    const CompileReport& LastCompileReport() const { return lastCompile_; }

    // The timer rate by the window's rule: timer-frequency slider x 100 while that slider is
    // enabled, else the performance-counter frequency.
    FixedRate EvaluateTimerRate();

    // --- Playback sequencer ---
    // Plays CodeTable tick by tick until StopFlag is found set; returns after the normal exit.
    // On a failure it silences the speaker and ends the program.
    void sound();
    // Shows tick `point` of channel j in the grid, with freq in the duty column.
    void PrintData(std::int16_t j, std::int32_t point, std::uint8_t freq);

    // --- Window handlers ---
    // Opening, before the window is shown: the settings file, the port-access driver on the NT
    // family, the probe for port access, the normal priority selected.
    void Form_Load();
    // Closing: playback stopped, the speaker silenced, the settings file written, the driver
    // removed on the NT family. Cancel is never set.
    void Form_Unload(std::int16_t& Cancel) override;
    void Command1_Click() override;  // Play
    void Command3_Click() override;  // Stop
    void Check1_Click() override;
    void HScroll1_Change(std::int16_t Index) override;
    void HScroll1_Scroll(std::int16_t Index) override;
    // The operating system's platform identifier (kPlatformNt: the NT family), asked once per
    // window.
    std::int32_t GetPlatformId();

    // True while sound() runs.
    bool playing() const { return playing_; }
    // Whether the process may write the speaker's ports, as Form_Load found out. Until
    // Form_Load has run it is true: a caller that does without Form_Load (the command-line
    // player) sees to port access itself.
    bool portAccess() const { return portAccess_; }
    // Marks the window as closed: from then on playback touches no control. Called by the
    // window's close handling.
    void MarkWindowClosed() { windowClosed_ = true; }
    // Plays through `sound`, made away from the window's thread, instead of calling the speaker
    // library's tone routine on it; null: the library's (the default). Set before the window's
    // load; `sound` must outlive the window.
    void UseDetachedSound(DetachedSound* sound) { detached_ = sound; }
    // Makes songs of the files of another kind that Open is given (MIDI files); null: every file
    // is read as a song file (the default). Set before the window's load; `converter` must
    // outlive the window.
    void UseConverter(const SongConverter* converter) { converter_ = converter; }

private:
    class LoopHost;
    void PlayOnce();
    bool PlayTicks();
    bool PlayDetached();
    void NormalExit();
    void SetPriority();
    void ShowCells(int j, const GridCells& cells);
    [[noreturn]] void FailureExit();
    // Form_Load's and Form_Unload's steps (window_lifecycle.cpp).
    void LoadSettings();
    void SaveSettings();
    void StartPortAccess();
    void TellNoPortAccess();
    [[noreturn]] void LibraryFailureExit();
    // Open's side of a file that the converter takes (open_converted.cpp).
    void SongReadDone();
    OpenReport OpenConverted(std::string_view filename);

    Toolkit& toolkit_;
    SpeakerLink& link_;
    OsServices& os_;
    SongState song_;
    CompileReport lastCompile_;
    DetachedSound* detached_ = nullptr;
    const SongConverter* converter_ = nullptr;
    bool playing_ = false;
    bool detachedPlaying_ = false;
    bool playDeferred_ = false;
    bool windowClosed_ = false;
    bool portAccess_ = true;
    bool versionAsked_ = false;
    std::int32_t platformId_ = 0;
};

}  // namespace zirpa
