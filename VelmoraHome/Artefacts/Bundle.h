#pragma once

#include "VelmoraHome/Artefacts/ArtefactExport.h"
#include "VelmoraHome/Artefacts/ArtefactMark.h"
#include "VelmoraVault/Support/Date.h"

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Every piece at once: one ZIP file with a read-me, made afresh from the
// mark and the typed texts each time it is asked for.
struct BundleExport {
    ArtefactMark mark;
    std::string name;
    std::string line;
    ArtefactFolder folder;

    // "velmora-" + locator + ".zip".
    std::string fileName() const;
    // Makes the set, the read-me and the archive, and writes the archive
    // atomically into the folder, made anew when missing. Throws as
    // ArtefactExport::writeFile does.
    std::filesystem::path writeFile(const Clock& clock = SystemClock::shared()) const;
    // Writes the archive into the folder, then copies it atomically to
    // `destination`, the folder kept until the copy is complete.
    void saveCopy(const std::filesystem::path& destination, const Clock& clock = SystemClock::shared()) const;

private:
    Bytes archive(const Clock& clock) const;
};

// Greedy word wrap at whitespace, lengths in user-perceived characters; a
// word longer than the width stands alone, uncut. Lines are joined with a
// line feed and `indent`; the caller indents the first line.
std::string wrapped(std::string_view text, std::size_t width, std::string_view indent);

namespace MarkArtefacts {

// The archive: the read-me first, then each piece's SVG, PNG and, for print
// pieces, PDF under to-print/, then the pack's SVG and PNG under the-mark/,
// all inside one folder named after the mark. A piece that does not draw
// loses only that entry. Typed names appear only inside the drawn pieces.
Bytes bundle(const ArtefactMark& mark, const std::vector<Artefact>& pieces, const std::vector<Artefact>& pack,
             Date moment);

// The plain-text read-me: what each file is, which to send a printer, how
// close a phone has to be, what makes a scan fail and the colours.
std::string readMe(const ArtefactMark& mark, const std::vector<Artefact>& pieces, const std::vector<Artefact>& pack,
                   Date moment);

} // namespace MarkArtefacts

} // namespace velmora
