// The reader of Standard MIDI Files: chunk by chunk, event by event, each fault told with its
// byte offset.
#include <algorithm>
#include <cstdio>
#include <string_view>

#include "convert/midi_file.h"

namespace zirpa::convert {
namespace {

// Two upper-case digits and the closing zero fill the three characters.
std::string Hex(std::uint8_t b) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", b);
    return text;
}

// Up to four bytes as the user can read them: "MThd", or "4D 54 68 64" when they are not text.
std::string Shown(std::span<const std::uint8_t> bytes) {
    // One byte that is not printable, or is a quote or backslash, turns the whole group to hex, so
    // the two forms never mix. No bytes give an empty string.
    const std::size_t n = std::min<std::size_t>(bytes.size(), 4);
    bool text = n > 0;
    for (std::size_t i = 0; i < n; ++i)
        text = text && bytes[i] >= 0x20 && bytes[i] < 0x7F && bytes[i] != '"' && bytes[i] != '\\';
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += text ? std::string(1, static_cast<char>(bytes[i])) : (i > 0 ? " " : "") + Hex(bytes[i]);
    return text ? "\"" + out + "\"" : out;
}

// Thrown from any depth of the reading and caught in ReadMidiFile, which hands its error to the
// caller as a value.
class Failure {
public:
    Failure(std::size_t offset, std::string message) : error{offset, std::move(message)} {}
    MidiError error;
};

// The bytes of one chunk, read from the front; offsets are the file's.
class Cursor {
public:
    // Owns neither the bytes nor the name: both must outlive the cursor. base is the file offset
    // of the first byte, so that offset() can be quoted in a message as it stands.
    Cursor(std::span<const std::uint8_t> bytes, std::size_t base, std::string_view what)
        : bytes_(bytes), base_(base), what_(what) {}

    bool done() const { return at_ >= bytes_.size(); }
    std::size_t offset() const { return base_ + at_; }

    std::uint8_t Byte() {
        if (done()) throw Failure(offset(), "the " + std::string(what_) + " ends in the middle of an event");
        return bytes_[at_++];
    }
    // Looks without moving on, which lets ReadTrack leave a data byte in place when the status is
    // a repeated one.
    std::uint8_t Peek() {
        if (done()) throw Failure(offset(), "the " + std::string(what_) + " ends in the middle of an event");
        return bytes_[at_];
    }
    // A variable-length number: seven bits a byte, the high bit set on every byte but the last;
    // at most four bytes (up to 0FFFFFFF), as the format allows.
    std::uint32_t Number() {
        // Kept so that an overlong number is reported at its first byte, not where reading gave
        // up.
        const std::size_t start = offset();
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t b = Byte();
            // The bytes 81 48 give 1, then 1 * 128 + 72 = 200.
            value = value << 7 | (b & 0x7F);
            if ((b & 0x80) == 0) return value;
        }
        throw Failure(start, "a variable-length number runs past four bytes");
    }
    std::span<const std::uint8_t> Take(std::uint32_t n) {
        // Compares with what is left instead of adding n to at_, so a huge length cannot wrap
        // around; at_ never passes the size, so the subtraction cannot either. The fault is placed
        // at the end of the chunk, and its words give the place where the data began.
        if (n > bytes_.size() - at_)
            throw Failure(base_ + bytes_.size(), "the " + std::string(what_) +
                                                     " ends inside an event that says " + std::to_string(n) +
                                                     " bytes of data follow (at byte " +
                                                     std::to_string(offset()) + ")");
        // A view into the caller's bytes, not a copy.
        const auto out = bytes_.subspan(at_, n);
        at_ += n;
        return out;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t base_;
    std::size_t at_ = 0;
    std::string_view what_;
};

// The bytes 01 E0 give 480. Callers pass at most four bytes; more would push the first ones out of
// the result.
std::uint32_t BigEndian(std::span<const std::uint8_t> b) {
    std::uint32_t v = 0;
    for (std::uint8_t x : b)
        v = v << 8 | x;
    return v;
}

// The data bytes of a channel message: how many follow its status.
int DataBytes(std::uint8_t status) {
    // The upper half is the kind of message, the lower half its channel. Program change (C0) and
    // channel pressure (D0) have one data byte. Only meant for statuses from 80 to EF.
    const std::uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// Reads one track's data, with base the file offset of its first byte. Delta times become absolute
// ticks, and only the events the importer can use are kept. Data that runs out between events
// without an end-of-track event is accepted, and the track then ends at its last event.
MidiTrack ReadTrack(std::span<const std::uint8_t> data, std::size_t base, int number) {
    const std::string what = "track " + std::to_string(number);
    Cursor in(data, base, what);
    MidiTrack track;
    // Back over the chunk's type and length, four bytes each, to where the chunk begins.
    track.offset = base - 8;
    // Each delta can be as large as 0FFFFFFF, so seventeen of them could overflow 32 bits.
    std::uint64_t tick = 0;
    // The status of the last channel message, for running status; 0 when there is none (at the
    // start, and after a meta or system-exclusive event, which end it).
    std::uint8_t running = 0;
    std::size_t endedRunningAt = 0;  // the event that ended it, for the message
    const char* endedBy = nullptr;
    while (!in.done()) {
        tick += in.Number();
        MidiEvent e;
        e.tick = tick;
        e.offset = in.offset();
        std::uint8_t status = in.Peek();
        // A status byte has its high bit set, so a lower value is data and the last channel
        // message's status applies again.
        if (status < 0x80) {
            if (running == 0) {
                if (endedBy != nullptr)
                    throw Failure(in.offset(),
                                  "a data byte (" + Hex(status) +
                                      ") where an event's status belongs: running status does not "
                                      "carry across the " +
                                      endedBy + " at byte " + std::to_string(endedRunningAt));
                throw Failure(in.offset(),
                              "a data byte (" + Hex(status) +
                                  ") where an event's status belongs, with no event before it in " + what +
                                  " to repeat the status of");
            }
            // The byte stays unread and becomes the first data byte: after 90 3C 64, the bytes 00
            // 40 64 are a delta of 0 and another note-on, of key 40.
            status = running;
        } else {
            in.Byte();
        }
        if (status < 0xF0) {
            running = status;
            std::uint8_t d[2] = {0, 0};
            for (int i = 0; i < DataBytes(status); ++i) {
                const std::size_t at = in.offset();
                d[i] = in.Byte();
                // Stops where the stream stops making sense, and keeps keys below 128, which the
                // importer relies on when it packs channel and key into one number.
                if (d[i] >= 0x80)
                    throw Failure(at, "a status byte (" + Hex(d[i]) + ") inside the event at byte " +
                                          std::to_string(e.offset) +
                                          ", where a data byte (below 80) belongs");
            }
            e.channel = status & 0x0F;
            switch (status & 0xF0) {
                case 0x90:
                    // A note-on with velocity 0 is MIDI's other way to write a note-off, common
                    // with running status.
                    e.kind = d[1] == 0 ? MidiEvent::Kind::kNoteOff : MidiEvent::Kind::kNoteOn;
                    e.key = d[0];
                    e.velocity = d[1];
                    track.events.push_back(std::move(e));
                    break;
                case 0x80:
                    e.kind = MidiEvent::Kind::kNoteOff;
                    e.key = d[0];
                    track.events.push_back(std::move(e));
                    break;
                case 0xC0:
                    e.kind = MidiEvent::Kind::kProgram;
                    e.key = d[0];
                    track.events.push_back(std::move(e));
                    break;
                // A message dropped here has already added its delta to tick and set the running
                // status, so the events after it keep their time and meaning.
                default:
                    break;  // controllers, pressure, pitch bend: nothing a song holds
            }
            continue;
        }
        if (status == 0xFF) {
            const std::uint8_t type = in.Byte();
            // The body is taken whole before the type is looked at, so an unknown meta event is
            // skipped by its own length.
            const std::span<const std::uint8_t> body = in.Take(in.Number());
            running = 0;
            endedBy = "meta event";
            endedRunningAt = e.offset;
            // The delta before this event is already in tick, so silence after the last note
            // counts in endTick.
            if (type == 0x2F) {
                e.kind = MidiEvent::Kind::kEndOfTrack;
                track.events.push_back(std::move(e));
                break;  // what follows in the chunk is not part of the track
            }
            // A tempo of 0 or a time signature of no beats says nothing one can play by: such an
            // event is passed over like any other meta event.
            if (type == 0x51 && body.size() >= 3 && BigEndian(body.first(3)) > 0) {
                e.kind = MidiEvent::Kind::kTempo;
                // Microseconds a quarter note: 07 A1 20 is 500000, or 120 quarter notes a minute.
                e.tempo_us = BigEndian(body.first(3));
                track.events.push_back(std::move(e));
            } else if (type == 0x58 && body.size() >= 2 && body[0] > 0 && body[1] <= 8) {
                e.kind = MidiEvent::Kind::kTimeSignature;
                e.numerator = body[0];
                // The file stores the power of two: 06 03 is 6/8. The limit of 8 on the exponent
                // keeps the denominator at 256 or less.
                e.denominator = 1u << body[1];
                track.events.push_back(std::move(e));
            } else if (type == 0x03) {
                e.kind = MidiEvent::Kind::kTrackName;
                // The bytes are copied as they are, in whatever encoding the file used; whoever
                // shows the name has to deal with unprintable ones.
                e.text.assign(body.begin(), body.end());
                track.events.push_back(std::move(e));
            }
            continue;
        }
        if (status == 0xF0 || status == 0xF7) {
            // Both forms give their length first, so the data can be stepped over without knowing
            // what it holds.
            in.Take(in.Number());
            running = 0;
            endedBy = "system-exclusive event";
            endedRunningAt = e.offset;
            continue;
        }
        // What reaches this point is F1 to F6 or F8 to FE.
        throw Failure(e.offset, "status byte " + Hex(status) +
                                    " is a message for a live MIDI connection and has no place in a file");
    }
    track.endTick = tick;
    return track;
}

// base is 0 for a plain file and the start of the data chunk's contents inside a RIFF file; adding
// it makes every offset in a fault count from the front of the whole file.
MidiFile ReadSmf(std::span<const std::uint8_t> bytes, std::size_t base) {
    const auto end = [&] { return base + bytes.size(); };
    if (bytes.size() < 4 || !std::equal(bytes.begin(), bytes.begin() + 4, "MThd"))
        throw Failure(base, "not a MIDI file: it begins with " + (bytes.empty() ? "nothing" : Shown(bytes)) +
                                ", where a MIDI file begins with \"MThd\"");
    // Eight bytes of type and length and six of fields. Every fixed read of the header below
    // depends on this check.
    if (bytes.size() < 14) throw Failure(end(), "the file ends inside its header (MThd)");
    const std::uint32_t headerLength = BigEndian(bytes.subspan(4, 4));
    if (headerLength < 6)
        throw Failure(base + 4,
                      "the header (MThd) says it has " + std::to_string(headerLength) + " bytes; it needs 6");
    if (headerLength > bytes.size() - 8) throw Failure(end(), "the file ends inside its header (MThd)");
    MidiFile file;
    file.format = static_cast<int>(BigEndian(bytes.subspan(8, 2)));
    const std::uint32_t tracks = BigEndian(bytes.subspan(10, 2));
    const std::uint32_t division = BigEndian(bytes.subspan(12, 2));
    if (file.format == 2)
        throw Failure(base + 8,
                      "a MIDI file of format 2 (patterns played one after another) cannot be brought "
                      "in: formats 0 and 1 can");
    if (file.format > 2)
        throw Failure(base + 8,
                      "format " + std::to_string(file.format) + " is no MIDI file format (0, 1 or 2)");
    if (tracks == 0) throw Failure(base + 10, "the header says the file has no tracks");
    if (file.format == 0 && tracks != 1)
        throw Failure(base + 10,
                      "a MIDI file of format 0 has one track; the header says " + std::to_string(tracks));
    // The high bit marks SMPTE time. Past this test and the next, the division is between 1 and
    // 7FFF, so the importer can divide by it.
    if (division & 0x8000)
        throw Failure(base + 12,
                      "the file counts time in frames a second (SMPTE), not in beats: only files that "
                      "count ticks a quarter note can be brought in");
    if (division == 0) throw Failure(base + 12, "the header says a quarter note has 0 ticks");
    file.ticksPerQuarter = static_cast<int>(division);

    // Goes by the length the header states, so a header longer than six bytes is stepped over in
    // full.
    std::size_t at = 8 + headerLength;
    // Counts only the tracks found: chunks of other types are skipped, and whatever follows the
    // last promised track is not read.
    while (file.tracks.size() < tracks) {
        if (at >= bytes.size())
            throw Failure(end(), "the file ends after " + std::to_string(file.tracks.size()) +
                                     " tracks; its header says " + std::to_string(tracks));
        // These checks build on each other: at is inside the file, then eight bytes are there,
        // then the length fits. In another order the subtractions could wrap around.
        if (bytes.size() - at < 8) throw Failure(end(), "the file ends inside a chunk's header");
        const auto type = bytes.subspan(at, 4);
        const std::uint32_t length = BigEndian(bytes.subspan(at + 4, 4));
        if (length > bytes.size() - at - 8)
            throw Failure(end(), "the file ends inside the chunk " + Shown(type) + " at byte " +
                                     std::to_string(base + at) + ": it says " + std::to_string(length) +
                                     " bytes, " + std::to_string(bytes.size() - at - 8) + " are there");
        // The number given to the track counts MTrk chunks alone, from 1, and is the one its
        // messages show.
        if (std::equal(type.begin(), type.end(), "MTrk"))
            file.tracks.push_back(ReadTrack(bytes.subspan(at + 8, length), base + at + 8,
                                            static_cast<int>(file.tracks.size()) + 1));
        at += 8 + std::size_t{length};
    }
    return file;
}

bool Starts(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view magic) {
    return bytes.size() >= at + magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin() + at);
}

}  // namespace

// Either sign is enough: the first bytes, whatever the name, or a known extension, whatever the
// bytes. The RIFF form needs at least 12 bytes of head to be recognised.
bool IsMidiFile(std::string_view name, std::span<const std::uint8_t> head) {
    if (Starts(head, 0, "MThd") || (Starts(head, 0, "RIFF") && Starts(head, 8, "RMID"))) return true;
    const std::size_t dot = name.rfind('.');
    // A slash after the last dot means the dot belongs to a folder: "songs.mid/readme" has no
    // extension.
    if (dot == std::string_view::npos || name.find_first_of("/\\", dot) != std::string_view::npos)
        return false;
    std::string extension;
    // Only A to Z are lowered, so the result does not depend on the locale.
    for (char c : name.substr(dot + 1))
        extension += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (std::string_view known : {"mid", "midi", "kar", "rmi", "smf"})
        if (extension == known) return true;
    return false;
}

// Gives back either the file or the error; a fault in the format does not leave as an exception.
MidiRead ReadMidiFile(std::span<const std::uint8_t> bytes) {
    MidiRead read;
    try {
        if (bytes.size() > kMaxMidiBytes)
            throw Failure(kMaxMidiBytes, "the file is larger than " + std::to_string(kMaxMidiBytes >> 20) +
                                             " MB, far more than a MIDI file of music");
        // A RIFF file of form "RMID" holds the MIDI file in its chunk "data".
        if (bytes.size() >= 12 && std::equal(bytes.begin(), bytes.begin() + 4, "RIFF") &&
            std::equal(bytes.begin() + 8, bytes.begin() + 12, "RMID")) {
            // Past "RIFF", the size field and "RMID". The size field is not looked at; the real
            // number of bytes sets the limit.
            std::size_t at = 12;
            for (;;) {
                // at can stand one past the end when the last chunk is odd and its padding byte is
                // absent, so that is tested before the subtraction.
                if (at > bytes.size() || bytes.size() - at < 8)
                    throw Failure(bytes.size(), "the RIFF file has no chunk \"data\"");
                // RIFF lengths are little-endian, unlike those of the MIDI chunks. The top byte is
                // made unsigned before its shift, as a value of 80 or more would not fit an int.
                const std::uint32_t length = bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 |
                                             static_cast<std::uint32_t>(bytes[at + 7]) << 24;
                if (length > bytes.size() - at - 8)
                    throw Failure(bytes.size(),
                                  "the file ends inside the RIFF chunk at byte " + std::to_string(at));
                if (std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                               bytes.begin() + static_cast<std::ptrdiff_t>(at) + 4, "data")) {
                    read.file = ReadSmf(bytes.subspan(at + 8, length), at + 8);
                    return read;
                }
                // RIFF pads a chunk of odd length with one byte that the length leaves out: a
                // length of 5 moves on by 8 + 5 + 1 = 14.
                at += 8 + std::size_t{length} + (length & 1);
            }
        }
        read.file = ReadSmf(bytes, 0);
    } catch (const Failure& f) {
        // ReadSmf throws before its result is assigned, so read.file is still empty here, which is
        // how the importer tells a failure.
        read.error = f.error;
    }
    return read;
}

}  // namespace zirpa::convert
