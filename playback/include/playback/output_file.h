// The sound file that a render writes, made so that nothing the user had is lost: the sound
// goes into a new file beside the target while it is written ("song.partial.wav"), which
// replaces the target only once the render is complete. A render that fails leaves no file
// behind and the target as it was; one that is stopped keeps what it wrote under the partial
// name, a valid sound file up to where it stopped.
#pragma once

#include <string>

namespace zirpa::playback {

class OutputFile {
public:
    explicit OutputFile(std::string target);
    ~OutputFile();  // discards the partial file unless it was committed or kept
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the partial file, a name not in use beside the target: "<stem>.partial<ext>", or
    // "<stem>.partial-2<ext>" and so on. False, with the reason in error, when none can be made.
    bool Claim(std::string& error);
    const std::string& partial() const { return partial_; }
    const std::string& target() const { return target_; }

    // The render is complete: the partial file becomes the target, replacing an earlier file of
    // that name. False, with the reason in error, when that fails (the partial file is removed).
    bool Commit(std::string& error);
    // The render was stopped: the partial file stays, under its name.
    void Keep() { done_ = true; }
    // The render failed: the partial file is removed; the target was never touched.
    void Discard();

private:
    std::string target_, partial_;
    bool done_ = false;
};

}  // namespace zirpa::playback
