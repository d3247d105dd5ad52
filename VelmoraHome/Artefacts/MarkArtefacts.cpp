/*
 * Turns one mark into two sets of takeaway pieces: designed ones that carry a typed name and line,
 * and plain drawings of the mark itself. The designed set is made by running a fixed list of
 * writers and sorting each outcome into made or refused. The plain set passes finished drawings
 * through one helper that adds names, notes and paper colour. In both, a scan card that refuses to
 * be drawn costs only that piece.
 */
#include "VelmoraHome/Artefacts/MarkArtefacts.h"

#include "VelmoraVault/Support/Unicode.h"

#include <exception>
#include <functional>

namespace velmora::MarkArtefacts {

namespace {

std::string cutAndTrimmed(std::string_view text, std::size_t characters)
{
    // The cut comes first, so a name that is all spaces up to the cut ends
    // empty even when something follows it.
    return std::string(trimmedWhiteSpace(graphemePrefix(text, characters), false));
}

// The plate must be the one the drawing was made with, because here it only supplies the paper
// colour. The suffix completes the file name: locator "abc" with "-chip.svg" gives
// "velmora-abc-chip.svg".
Artefact packed(const ArtefactMark& mark, Drawing drawing, std::string key, std::string title, std::string note,
                std::string_view suffix, int pngWidth, Plate plate)
{
    Artefact a;
    a.key = std::move(key);
    a.title = std::move(title);
    a.kind = Artefact::Kind::mark;
    a.note = std::move(note);
    a.svg = std::move(drawing.svg);
    a.filename = "velmora-" + mark.locator + std::string(suffix);
    a.ink = std::move(drawing.ink);
    a.size = drawing.size;
    a.pngWidth = pngWidth;
    a.paper = groundColour(plate);
    return a;
}

} // namespace

Made make(const ArtefactMark& mark, std::string_view typedName, std::string_view typedLine)
{
    const std::string name = cutAndTrimmed(typedName, 40);
    const std::string line = cutAndTrimmed(typedLine, 60);
    // Nothing is drawn while this list is built. The lambdas hold references to the mark and the
    // two trimmed strings, which outlive the loop below. The order here becomes the order of
    // made.items.
    const std::function<Artefact()> writers[] = {
        [&] { return cardFront(mark, Plate::night, name, line); },
        [&] { return cardBack(mark, Plate::night); },
        [&] { return letterhead(mark, papers[0], name, line); },
        [&] { return letterhead(mark, papers[1], name, line); },
        [&] { return emailSignature(mark, Plate::night, name, line); },
        [&] { return avatar(mark, Plate::phosphor); },
        [&] { return sticker(mark, Plate::phosphor); },
    };
    Made made;
    for (const auto& writer : writers) {
        // The try sits inside the loop, so a throw loses one piece and the next writer still runs.
        try {
            made.items.push_back(writer());
        } catch (const ArtefactRefusal& refusal) {
            // Kept as thrown, with its own wording, whereas the general handler below substitutes
            // a fixed sentence.
            made.refused.push_back(refusal);
        } catch (const std::exception&) {
            // Whatever else failed says nothing the person can act on.
            made.refused.emplace_back("One of the pieces could not be made.");
        }
    }
    return made;
}

std::vector<Artefact> pack(const ArtefactMark& mark)
{
    std::vector<Artefact> out;
    // The drawing width and the PNG width are separate: 320 and 1600 here make the picture five
    // times the drawing's size.
    out.push_back(packed(mark, markAlone(mark, Plate::phosphor, 320, 0.09), "avatar-320", "Profile mark",
                         "The whole mark, as identity only: says who, and a machine reads nothing off it. For a "
                         "byline or a signature block.",
                         "-profile.svg", 1600, Plate::phosphor));
    out.push_back(packed(mark, markAlone(mark, Plate::phosphor, 160, 0.09), "avatar-160", "Chip mark",
                         "The same mark, small, for a list row. Shrink it much further than this and it stops reading "
                         "as a mark at all.",
                         "-chip.svg", 1600, Plate::phosphor));
    out.push_back(packed(mark, markAlone(mark, Plate::night, 1200, 0.09), "avatar-print", "Mark for print",
                         "Ink on paper, drawn as line art so it holds its shape at any size. Anywhere a logo would go.",
                         "-print.svg", 1600, Plate::night));
    const Reach::Decodes decodes{Reach::Grade::good, "Reads across a room, about 92% first try."};
    struct CardPiece {
        const char* key;
        const char* title;
        const char* note;
        const char* suffix;
        Plate plate;
    };
    // The plate does not follow the key: "card-night" takes Plate::phosphor and "card-1400" takes
    // Plate::night.
    const CardPiece cards[] = {
        {"card-1400", "Scan card",
         "The machine-facing form, sized to read across a room. Its clear border is part of the mark; keep it clear.",
         "-card.svg", Plate::night},
        {"card-night", "Scan card, night",
         "The same card for a dark ground. For a screen, a share sheet, a card reverse.", "-card-night.svg",
         Plate::phosphor},
    };
    for (const CardPiece& c : cards) {
        try {
            // 1400 is well above the 500 pixels below which scanCardAlone refuses, and the PNG is
            // twice as wide.
            Artefact a = packed(mark, scanCardAlone(mark, c.plate, 1400), c.key, c.title, c.note, c.suffix, 2800,
                                c.plate);
            // Set after packing because the helper has no parameter for it; the three bare traces
            // leave this field untouched.
            a.decodes = decodes;
            out.push_back(std::move(a));
        } catch (const ArtefactRefusal&) {
            // At 1400 pixels a card always reads; the pack simply has no card.
        }
    }
    return out;
}

} // namespace velmora::MarkArtefacts
