// The voices of a playback: which of them the mix lets sound (--mute, --solo), and, for
// --voices-to, a file for each voice on its own.
//
// Each voice's file comes from an emulated PC of its own that the speaker library drives beside
// the main one: every port write and tone-routine call reaches all of them, each PC with the
// same settings and its own copy of the library's voice state, so that they go through the
// same states and each renders exactly its voice of the same playback. A PC lets through only
// the visits of the tone routine that belong to the voices it sounds (emulator::EmulatedPc's
// voice mask): the other voices' lines stay low, as a resting voice's does, and the voices it
// sounds play exactly as in the mix.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/session.h"
#include "options.h"
#include "output_file.h"
#include "speakerio/backend.h"

namespace zirpa::cli {

class VoiceOutputs {
public:
    // The main session plays the mix of options.voices; --voices-to adds a session for each of
    // those voices, its file named SONG.voiceN<extension> in that folder.
    VoiceOutputs(const Options& options, emulator::Session& main, const std::string& extension);
    ~VoiceOutputs();

    // What the speaker library is to drive: the main session's backend, or all of them.
    speakerio::Backend& backend();

    // Creates each voice's partial file and opens its session on it. False, with why in error,
    // when one cannot be made.
    bool Open(const emulator::FileOptions& format, std::string& error);
    // The end and fade-out of every open session, in seconds after it was opened.
    void EndAt(double end_s, double fadeStart_s, double fade_s);
    // The first failure of any session's sink.
    emulator::Status status() const;
    // Ends every session's sound; the first failure, if any.
    emulator::Status Close();

    // The voice files: their final names, and the partial files they are written to.
    std::vector<std::string> targets() const;
    std::vector<std::string> partials() const;
    void Discard();
    void Keep();
    bool Commit(std::string& why);

    // The file a voice (0 to 2) of `song` is rendered to in `folder`.
    static std::string VoiceFile(const std::string& folder, const std::string& song, int voice,
                                 const std::string& extension);

private:
    class FanOut;
    struct Voice {
        int voice;
        std::unique_ptr<emulator::Session> session;
        std::unique_ptr<OutputFile> file;
    };
    emulator::Session& main_;
    std::vector<Voice> voices_;
    std::unique_ptr<FanOut> fanOut_;
};

// Lets `session` sound only the voices in `mask`.
void HearVoices(emulator::Session& session, const VoiceMask& mask);

}  // namespace zirpa::cli
