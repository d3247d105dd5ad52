#pragma once

#include <string>
#include <string_view>

namespace velmora {

// Every number and text that goes into artefact markup passes through these
// rules, so that the same mark, name and line give the same bytes on every
// run, whatever the locale.

// Fixed-point text with `places` digits after the point, rounded to nearest
// (0.5 with two places is "0.50").
std::string fixedText(double value, int places);

// "0" for either zero; a whole number below 10^15 in magnitude as an
// integer; otherwise the shortest text that reads back as the same double,
// in plain notation, or in exponent form below 0.0001 ("1e-05").
std::string compactNumber(double value);

// The number rounded to four places, then written compactly (8.00001 is
// "8", 24.6 is "24.6", -0.0 is "0").
std::string fourPlaces(double value);

// Fixed-point text with eight significant digits, trailing zeros kept; used
// for the scale factor of a transform (0.25 is "0.25000000", 9.99999999 is
// "10.000000"). Zero, infinite and not-a-number values give "0.0000000".
std::string eightDigits(double value);

// The value of a fixed-point text written by fixedText; `fallback` when it
// does not read.
double numberOfText(std::string_view text, double fallback);

// Markup-safe text: & < > and " as entities, the apostrophe as "&#39;" only
// when asked. Characters that no XML document may hold (control characters
// other than tab, line feed and carriage return, U+FFFE, U+FFFF, ill-formed
// UTF-8) become U+FFFD, so typed text can never break the document.
std::string xmlEscaped(std::string_view text, bool escapeApostrophes);

// The text in groups of four user-perceived characters joined by single
// spaces (the last group may be shorter); empty stays empty.
std::string groupedInFours(std::string_view text);

// The font-family lists written into text elements.
inline constexpr std::string_view monoFamily = "'Spline Sans Mono','SF Mono',ui-monospace,'DejaVu Sans Mono',monospace";
inline constexpr std::string_view serifFamily = "'Newsreader',Georgia,'Times New Roman',serif";

inline constexpr std::string_view svgNamespace = "http://www.w3.org/2000/svg";

// One markup element written attribute by attribute, in the order added.
class Element {
public:
    explicit Element(std::string_view name);
    // The value is written as given: callers escape anything typed.
    Element& attr(std::string_view name, std::string_view value);
    // "<name .../>"
    std::string empty() const;
    // "<name ...>content</name>"
    std::string holding(std::string_view content) const;
    // "<name ...>" alone.
    std::string open() const;

private:
    std::string m_name;
    std::string m_start;
};

} // namespace velmora
