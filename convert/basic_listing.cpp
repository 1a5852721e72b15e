// The PLAY statements of a BASIC listing, read as text without running it: statements split at
// ":" outside strings, line numbers and REM (or ') comments passed over, string variables
// (A$ = "..." and A$ = A$ + "...", LET or not) taken as the listing has assigned them so far,
// and IF ... THEN read as if its condition held. Loops and jumps (GOTO, GOSUB, FOR) are not
// followed: the statements play in the listing's order.
#include <cctype>
#include <map>

#include "private/play_text.h"

namespace zirpa::convert::detail {
namespace {

bool StartsWithWord(std::string_view text, std::size_t at, std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
    return true;
}

class ListingReader {
public:
    Listing Read(std::string_view text) {
        // A program saved in the BASIC's own tokens (GW-BASIC's and MSX BASIC's SAVE without ",A")
        // begins with the byte FF; as text it has no NUL either.
        if (!text.empty() &&
            (static_cast<unsigned char>(text[0]) == 0xFF || text.find('\0') != std::string_view::npos)) {
            ImportError e;
            e.kind = ImportError::Kind::kBadFile;
            e.offset = 0;
            e.message =
                "a BASIC program saved in the BASIC's own tokens, not as text: save it as text (SAVE "
                "\"NAME\",A) and bring that in";
            listing_.error = e;
            return std::move(listing_);
        }
        int number = 1;
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find_first_of("\r\n", start);
            if (end == std::string_view::npos) end = text.size();
            line_ = text.substr(start, end - start);
            lineNumber_ = number;
            Line();
            if (end == text.size()) break;
            start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
            ++number;
        }
        if (jumps_ > 0) {
            Change c;
            c.kind = ChangeKind::kPlayText;
            c.first = c.last = jumpPlace_;
            c.count = jumps_;
            c.what =
                "GOTO, GOSUB and FOR are not followed: the PLAY statements play once each, in the "
                "listing's order";
            listing_.changes.insert(listing_.changes.begin(), std::move(c));
        }
        return std::move(listing_);
    }

private:
    Place PlaceOf(std::size_t at) const { return {0, 0, lineNumber_, static_cast<int>(at) + 1, 0}; }
    void Blanks() {
        while (at_ < line_.size() && (line_[at_] == ' ' || line_[at_] == '\t'))
            ++at_;
    }
    void Tell(std::size_t at, std::string what) {
        Change c;
        c.kind = ChangeKind::kPlayText;
        c.first = c.last = PlaceOf(at);
        c.what = std::move(what);
        listing_.changes.push_back(std::move(c));
    }
    // Passes over the rest of the statement, strings included.
    void SkipStatement() {
        bool quoted = false;
        for (; at_ < line_.size(); ++at_) {
            if (line_[at_] == '"') quoted = !quoted;
            if (!quoted && line_[at_] == ':') return;
        }
    }

    void Line() {
        at_ = 0;
        Blanks();
        while (at_ < line_.size() && std::isdigit(static_cast<unsigned char>(line_[at_])))
            ++at_;
        while (at_ < line_.size()) {
            Statement();
            Blanks();
            if (at_ < line_.size() && line_[at_] == ':') ++at_;
        }
    }

    // A variable's name: letters and digits, then "$"; empty when there is none here.
    std::string Name() {
        std::size_t k = at_;
        if (k >= line_.size() || !std::isalpha(static_cast<unsigned char>(line_[k]))) return {};
        while (k < line_.size() && std::isalnum(static_cast<unsigned char>(line_[k])))
            ++k;
        if (k >= line_.size() || line_[k] != '$') return {};
        std::string name;
        for (std::size_t i = at_; i < k; ++i)
            name += static_cast<char>(std::toupper(static_cast<unsigned char>(line_[i])));
        at_ = k + 1;
        return name;
    }

    // A string expression: literals and string variables joined by "+". False, told, when it is
    // something else (a function, a number).
    bool Expression(PlacedText& out) {
        for (;;) {
            Blanks();
            if (at_ < line_.size() && line_[at_] == '"') {
                ++at_;
                for (; at_ < line_.size() && line_[at_] != '"'; ++at_) {
                    out.text += line_[at_];
                    out.places.push_back(PlaceOf(at_));
                }
                if (at_ < line_.size()) ++at_;  // a string may run to the end of its line
            } else {
                const std::size_t at = at_;
                const std::string name = Name();
                if (name.empty()) {
                    Tell(at, "only strings and string variables can be read here: the statement is left out");
                    return false;
                }
                if (const auto it = variables_.find(name); it != variables_.end())
                    out.Append(it->second);
                else
                    Tell(at, name + "$ has no string assigned before this line: it is taken as empty");
            }
            Blanks();
            if (at_ < line_.size() && line_[at_] == '+') {
                ++at_;
                continue;
            }
            return true;
        }
    }

    void Statement() {
        Blanks();
        if (at_ >= line_.size()) return;
        if (line_[at_] == '\'' || StartsWithWord(line_, at_, "REM")) {
            at_ = line_.size();
            return;
        }
        if (StartsWithWord(line_, at_, "IF")) {
            // The statements after THEN, as if the condition held.
            bool quoted = false;
            for (std::size_t k = at_; k < line_.size(); ++k) {
                if (line_[k] == '"') quoted = !quoted;
                if (!quoted && StartsWithWord(line_, k, "THEN")) {
                    at_ = k + 4;
                    Blanks();
                    // THEN 100 is a jump.
                    if (at_ < line_.size() && std::isdigit(static_cast<unsigned char>(line_[at_]))) Jump(at_);
                    return;
                }
            }
            SkipStatement();
            return;
        }
        for (const char* jump : {"GOTO", "GOSUB", "FOR", "NEXT", "RETURN", "ON "})
            if (StartsWithWord(line_, at_, jump)) {
                Jump(at_);
                SkipStatement();
                return;
            }
        if (StartsWithWord(line_, at_, "PLAY")) {
            const std::size_t at = at_;
            at_ += 4;
            Blanks();
            // PLAY ON, PLAY OFF, PLAY STOP: the trapping of the music queue; PLAY(n) a function.
            if (at_ >= line_.size() ||
                (line_[at_] != '"' && !std::isalpha(static_cast<unsigned char>(line_[at_])))) {
                SkipStatement();
                return;
            }
            for (std::string_view word : {"ON", "OFF", "STOP"}) {
                const std::size_t after = at_ + word.size();
                const bool alone =
                    after >= line_.size() ||
                    !(std::isalnum(static_cast<unsigned char>(line_[after])) || line_[after] == '$');
                if (StartsWithWord(line_, at_, word) && alone) {
                    SkipStatement();
                    return;
                }
            }
            PlayStatement play;
            for (;;) {
                PlacedText voice;
                if (!Expression(voice)) {
                    SkipStatement();
                    return;
                }
                play.voices.push_back(std::move(voice));
                Blanks();
                if (at_ < line_.size() && line_[at_] == ',') {
                    ++at_;
                    continue;
                }
                break;
            }
            if (play.voices.size() > 3) {
                Tell(at, "PLAY with " + std::to_string(play.voices.size()) +
                             " strings: the song has three voices; the strings after the third are left out");
                play.voices.resize(3);
            }
            listing_.statements.push_back(std::move(play));
            SkipStatement();
            return;
        }
        // An assignment of a string variable.
        if (StartsWithWord(line_, at_, "LET")) {
            at_ += 3;
            Blanks();
        }
        const std::size_t before = at_;
        const std::string name = Name();
        Blanks();
        if (!name.empty() && at_ < line_.size() && line_[at_] == '=') {
            ++at_;
            PlacedText value;
            if (Expression(value)) variables_[name] = std::move(value);
            SkipStatement();
            return;
        }
        at_ = before;
        SkipStatement();
    }

    void Jump(std::size_t at) {
        if (jumps_++ == 0) jumpPlace_ = PlaceOf(at);
    }

    Listing listing_;
    std::string_view line_;
    int lineNumber_ = 0;
    std::size_t at_ = 0;
    std::map<std::string, PlacedText> variables_;
    int jumps_ = 0;
    Place jumpPlace_;
};

}  // namespace

Listing ReadListing(std::string_view text) {
    return ListingReader().Read(text);
}

}  // namespace zirpa::convert::detail
