// The files of a render: the mix in one, and (for a listener who wants each voice on its own)
// each voice alone in one of its own, named SONG.voiceN.EXT in a folder. Each is written under a
// partial name beside its target and put in place only once the render is complete: a render
// that fails leaves nothing behind and every earlier file as it was; one that is stopped keeps
// what it wrote under the partial names, each a valid sound file up to where it stopped.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "emulator/sinks.h"
#include "playback/output_file.h"
#include "playback/speaker.h"

namespace zirpa::playback {

class RenderFiles {
public:
    // mixPath: the mix's file (empty: none); voicesFolder: where each voice of `voices` (bit v
    // for voice v) goes alone (empty: nowhere), named after `song` ("-": "stdin").
    RenderFiles(std::string mixPath, std::string voicesFolder, const std::string& song, std::uint8_t voices,
                const std::string& extension);

    // Creates the partial files and attaches their sinks to `speaker`. False, with why in
    // `error`, when one cannot be made (those made so far are removed). `skip`: the samples
    // that the files leave out at their start (a playback that begins at a place in the song).
    bool Open(EmulatedSpeaker& speaker, const emulator::FileOptions& format, std::string& error,
              std::int64_t skip = 0);

    bool hasMix() const { return mix_ != nullptr; }
    const OutputFile* mix() const { return mix_.get(); }
    // The final names of every file, the mix's first, and the partial files they are written to.
    std::vector<std::string> targets() const;
    std::vector<std::string> partials() const;
    std::vector<std::string> voiceTargets() const;
    void Discard();
    void Keep();
    bool Commit(std::string& why);

    // The file that voice v (0 to 2) of `song` is rendered to in `folder`.
    static std::string VoiceFile(const std::string& folder, const std::string& song, int voice,
                                 const std::string& extension);

private:
    std::unique_ptr<OutputFile> mix_;
    std::vector<std::pair<int, std::unique_ptr<OutputFile>>> voices_;
};

}  // namespace zirpa::playback
