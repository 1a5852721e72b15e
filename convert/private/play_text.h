// PLAY strings as the BASICs wrote them, with the place of every character, and the statements
// of a listing that play them.
#pragma once

#include <string>
#include <vector>

#include "convert/song_import.h"

namespace zirpa::convert::detail {

// Text whose every byte knows where it came from.
struct PlacedText {
    std::string text;
    std::vector<Place> places;  // places[i] is where text[i] was written
    void Append(const PlacedText& more) {
        text += more.text;
        places.insert(places.end(), more.places.begin(), more.places.end());
    }
};

// One PLAY statement: a string for each of its voices, from one to three.
struct PlayStatement {
    std::vector<PlacedText> voices;
};

// The statements of a listing, in its order, and what could not be taken from it; an error
// when the listing cannot be read as text at all.
struct Listing {
    std::vector<PlayStatement> statements;
    std::vector<Change> changes;
    std::optional<ImportError> error;
};
Listing ReadListing(std::string_view text);

// The score that the statements play, one after another.
ImportResult PlayStatements(const std::vector<PlayStatement>& statements, std::vector<Change> changes,
                            const PlayImportOptions& options);

}  // namespace zirpa::convert::detail
