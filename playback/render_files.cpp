/*
 * Takes the outputs of one render, an optional mix and up to three single voices, through their
 * life as a group. The constructor only chooses the files and their names; Open then claims each
 * one and attaches a sink on its partial path to the speaker. Commit goes file by file, the mix
 * first, and turns to discarding as soon as one fails.
 */
#include "playback/render_files.h"

#include <filesystem>

#include "playback/start_point.h"

namespace zirpa::playback {

RenderFiles::RenderFiles(std::string mixPath, std::string voicesFolder, const std::string& song,
                         std::uint8_t voices, const std::string& extension) {
    if (!mixPath.empty()) mix_ = std::make_unique<OutputFile>(std::move(mixPath));
    if (voicesFolder.empty()) return;
    // Bit v of voices selects voice v: 5 (binary 101) gives files for voices 0 and 2, in that
    // order.
    for (int v = 0; v < 3; ++v)
        if (voices >> v & 1u)
            voices_.emplace_back(v,
                                 std::make_unique<OutputFile>(VoiceFile(voicesFolder, song, v, extension)));
}

// Song "tunes/air.mml", voice 1 and extension ".wav" give "air.voice2.wav" in the folder: the name
// counts voices from 1, and the extension brings its own dot.
std::string RenderFiles::VoiceFile(const std::string& folder, const std::string& song, int voice,
                                   const std::string& extension) {
    const std::string stem = song == "-" ? "stdin" : std::filesystem::path(song).stem().string();
    return (std::filesystem::path(folder) / (stem + ".voice" + std::to_string(voice + 1) + extension))
        .string();
}

// Stops at the first failure with the reason in error. Files opened before it stay claimed and
// attached; nothing is undone here.
bool RenderFiles::Open(EmulatedSpeaker& speaker, const emulator::FileOptions& format, std::string& error,
                       std::int64_t skip) {
    const auto open = [&](OutputFile& file, auto attach) {
        if (!file.Claim(error)) return false;
        emulator::SinkOrError sink = emulator::OpenFileSink(file.partial(), format);
        // Without a sink nothing is attached, and the status from opening it gives the reason.
        const emulator::Status attached =
            sink.sink ? attach(SkippingSink(std::move(sink.sink), skip)) : sink.status;
        if (!attached.ok()) error = attached.message;
        return attached.ok();
    };
    if (mix_ && !open(*mix_, [&](auto sink) { return speaker.AttachMix(std::move(sink)); })) return false;
    for (auto& [voice, file] : voices_) {
        const int v = voice;
        if (!open(*file, [&](auto sink) { return speaker.AttachVoice(v, std::move(sink)); })) return false;
    }
    return true;
}

std::vector<std::string> RenderFiles::targets() const {
    std::vector<std::string> out;
    if (mix_) out.push_back(mix_->target());
    for (const auto& [voice, file] : voices_)
        out.push_back(file->target());
    return out;
}

std::vector<std::string> RenderFiles::voiceTargets() const {
    std::vector<std::string> out;
    for (const auto& [voice, file] : voices_)
        out.push_back(file->target());
    return out;
}

// Same order as targets(), so entry i here belongs to entry i there.
std::vector<std::string> RenderFiles::partials() const {
    std::vector<std::string> out;
    if (mix_) out.push_back(mix_->partial());
    for (const auto& [voice, file] : voices_)
        out.push_back(file->partial());
    return out;
}

void RenderFiles::Discard() {
    if (mix_) mix_->Discard();
    for (auto& [voice, file] : voices_)
        file->Discard();
}

void RenderFiles::Keep() {
    if (mix_) mix_->Keep();
    for (auto& [voice, file] : voices_)
        file->Keep();
}

bool RenderFiles::Commit(std::string& why) {
    if (mix_ && !mix_->Commit(why)) {
        for (auto& [voice, file] : voices_)
            file->Discard();
        return false;
    }
    // One failing voice calls Discard on the whole group, including the mix and the voices already
    // committed.
    for (auto& [voice, file] : voices_) {
        if (!file->Commit(why)) {
            Discard();
            return false;
        }
    }
    return true;
}

}  // namespace zirpa::playback
