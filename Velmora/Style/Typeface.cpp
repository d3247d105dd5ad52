#include "Velmora/Style/Typeface.h"

#include "Velmora/Style/FontFile.h"
#include "VelmoraHome/Artefacts/BrandFonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

#include <fontconfig/fontconfig.h>

#include <set>

namespace velmora::app {

namespace TypeScale {

TypeSpec heading(qreal size)
{
    return {Family::serif, size, size >= 34 ? TextStyle::largeTitle : TextStyle::title, Weight::light};
}

TypeSpec locator(qreal size)
{
    const bool large = size > 16;
    return {Family::mono, size, large ? TextStyle::title2 : TextStyle::body, Weight::regular,
            large ? 2.0 : 1.0};
}

const TypeSpec note{Family::mono, 13.5, TextStyle::body, Weight::regular, 0, false, 5};
const TypeSpec why{Family::mono, 12, TextStyle::footnote, Weight::regular, 0, false, 4};
const TypeSpec tag{Family::mono, 11, TextStyle::caption, Weight::regular, 2.2, true};
const TypeSpec stateChip{Family::mono, 11, TextStyle::caption, Weight::regular, 1.6, true};
const TypeSpec readoutLabel{Family::mono, 11, TextStyle::caption, Weight::regular, 1.6, true};
const TypeSpec readoutValue{Family::mono, 13, TextStyle::footnote, Weight::regular};
const TypeSpec tierWord{Family::mono, 11, TextStyle::caption, Weight::regular, 1.4, true};
const TypeSpec tierDetail{Family::mono, 11, TextStyle::caption, Weight::regular};
const TypeSpec copyWord{Family::mono, 11, TextStyle::caption, Weight::regular, 1.6};
const TypeSpec saidHeadline{Family::mono, 12.5, TextStyle::footnote, Weight::regular};
const TypeSpec saidDetail{Family::mono, 10, TextStyle::caption2, Weight::regular};
const TypeSpec tinyButton{Family::mono, 12.5, TextStyle::footnote, Weight::regular};
const TypeSpec goTitle{Family::mono, 15.5, TextStyle::headline, Weight::medium};
const TypeSpec goArrow{Family::mono, 15.5, TextStyle::headline, Weight::regular};
const TypeSpec helpMark{Family::mono, 12, TextStyle::caption, Weight::medium};

TypeSpec choice(bool selected)
{
    return {Family::mono, 15, TextStyle::body, selected ? Weight::medium : Weight::regular};
}

TypeSpec sectionTitle()
{
    return {Family::serif, 26, TextStyle::title, Weight::light};
}

} // namespace TypeScale

namespace Typeface {

namespace {

qreal logicalDpi()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const qreal dpi = screen->logicalDotsPerInchY();
        if (dpi > 0) {
            return dpi;
        }
    }
    return 72.0;
}

QStringList fontFolders()
{
    QStringList folders;
#ifdef VELMORA_FONT_DIR
    folders << QStringLiteral(VELMORA_FONT_DIR);
#endif
    if (QCoreApplication::instance() != nullptr) {
        folders << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("fonts"));
    }
    return folders;
}

} // namespace

namespace {

// The name a subset file registers under: its family's own for the plain
// Latin subset, the family and the subset for the others.
QString registeredFamily(const BrandFonts::File& file)
{
    const QString family = QString::fromLatin1(file.family);
    if (qstrcmp(file.subset, "latin") == 0) return family;
    return family + QLatin1Char(' ') + QString::fromLatin1(file.subset);
}

// Each family followed by the names of its other subsets, so that a letter
// beyond plain Latin is taken from the brand face before any system face.
QStringList withSubsets(const QStringList& families)
{
    QStringList out;
    for (const QString& family : families) {
        out << family;
        for (const BrandFonts::File& file : BrandFonts::files) {
            if (QString::fromLatin1(file.family) == family && qstrcmp(file.subset, "latin") != 0) {
                out << registeredFamily(file);
            }
        }
    }
    return out;
}

// Leaves out of the process's fonts every font of the system's or the
// person's own that calls itself by a name the brand files register under:
// the font database takes either of two faces of one name, so a font the
// person installed as "Spline Sans Mono" would stand in for the bundled one.
// Done once, before the first brand file goes in; adding a file makes the
// database read the fonts again.
void leaveOutOtherFacesOfTheBrandNames()
{
    static const bool done = [] {
        std::set<QString> families;
        for (const BrandFonts::File& file : BrandFonts::files) families.insert(registeredFamily(file));
        QString patterns;
        for (const QString& family : families) {
            patterns += QStringLiteral("<pattern><patelt name=\"family\"><string>") + family.toHtmlEscaped()
                        + QStringLiteral("</string></patelt></pattern>");
        }
        const QByteArray rules = (QStringLiteral("<?xml version=\"1.0\"?><fontconfig><selectfont><rejectfont>")
                                  + patterns + QStringLiteral("</rejectfont></selectfont></fontconfig>"))
                                     .toUtf8();
        FcConfig* config = FcConfigGetCurrent();
        return config != nullptr
               && FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(rules.constData()), FcFalse)
               && FcConfigBuildFonts(config);
    }();
    static_cast<void>(done);
}

} // namespace

QStringList familiesFor(const TypeSpec& spec)
{
    const QString& base = spec.family == Family::mono ? monoFamily : serifFamily;
    switch (spec.weight) {
    case Weight::medium: return withSubsets({base + QStringLiteral(" Medium"), base});
    case Weight::light: return withSubsets({base + QStringLiteral(" Light"), base});
    case Weight::regular: break;
    }
    return withSubsets({base});
}

QFont font(const TypeSpec& spec)
{
    QFont f;
    f.setFamilies(familiesFor(spec));
    if (spec.family == Family::mono) {
        f.setStyleHint(QFont::Monospace);
    } else {
        f.setStyleHint(QFont::Serif);
    }
    // Points are logical pixels here, so convert through the logical DPI.
    f.setPointSizeF(spec.size * 72.0 / logicalDpi());
    switch (spec.weight) {
    case Weight::light: f.setWeight(QFont::Light); break;
    case Weight::regular: f.setWeight(QFont::Normal); break;
    case Weight::medium: f.setWeight(QFont::Medium); break;
    }
    if (spec.tracking != 0) {
        f.setLetterSpacing(QFont::AbsoluteSpacing, spec.tracking);
    }
    f.setKerning(true);
    return f;
}

QStringList registerBrandFonts()
{
    static std::set<QString> registered;
    leaveOutOtherFacesOfTheBrandNames();
    QStringList added;
    for (const QString& folder : fontFolders()) {
        // Every subset file of every weight: the kit uses mono regular and
        // medium and serif light, serif regular is carried for the plain
        // family name, and the files of one family and weight together hold
        // its letters beyond plain Latin.
        for (const BrandFonts::File& file : BrandFonts::files) {
            const QString path = QDir(folder).filePath(QString::fromLatin1(file.name));
            const QString key = QString::fromLatin1(file.name);
            if (registered.count(key) != 0 || !QFileInfo::exists(path)) {
                continue;
            }
            int id = -1;
            if (qstrcmp(file.subset, "latin") == 0) {
                id = QFontDatabase::addApplicationFont(path);
            } else {
                QFile data(path);
                if (data.open(QIODevice::ReadOnly)) {
                    const QByteArray renamed = fontRenamed(data.readAll(), registeredFamily(file));
                    if (!renamed.isEmpty()) id = QFontDatabase::addApplicationFontFromData(renamed);
                }
            }
            if (id < 0) {
                continue;
            }
            registered.insert(key);
            added << QFontDatabase::applicationFontFamilies(id);
        }
    }
    return added;
}

QString missingBrandFontsMessage(const QStringList& availableFamilies)
{
    const std::set<QString> available(availableFamilies.begin(), availableFamilies.end());
    QStringList missing;
    for (const QString& name : {serifFamily, monoFamily}) {
        if (available.count(name) == 0) {
            missing << name;
        }
    }
    if (missing.isEmpty()) {
        return QStringLiteral("Brand fonts loaded.");
    }
    return QStringLiteral("MISSING FONTS: ") + missing.join(QStringLiteral(", "))
           + QStringLiteral(". The screen is substituting.");
}

QString missingBrandFontsMessage()
{
    return missingBrandFontsMessage(QFontDatabase::families());
}

} // namespace Typeface

} // namespace velmora::app
