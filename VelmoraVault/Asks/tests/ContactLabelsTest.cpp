/*
 * Checks the private file of labels and dealt-with marks that a person keeps for the marks they
 * meet. Each test gets its own temporary home, takes the path from ContactLabels::fileURL, then
 * loads, changes and saves. Much of it concerns files that do not read whole: the good entries are
 * kept, the old file is put aside, and only then is it replaced. Other tests cover which labels
 * are accepted, when a contact's ref may be given out, and what happens when saving fails or there
 * is no container.
 */
#include "VelmoraVault/Asks/ContactLabels.h"

#include "VelmoraVault/Platform/P256.h"
#include "VelmoraVault/Support/AtomicFile.h"
#include "VelmoraVault/Support/Unicode.h"
#include "tests/support/common/StoreFiles.h"
#include "tests/support/common/TempHome.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <random>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using nlohmann::json;

namespace {

// A file that cannot be opened gives an empty string, so a missing file shows up as a failed
// comparison.
std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::filesystem::path& file, const std::string& text)
{
    std::filesystem::create_directories(file.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete when the caller reads it.
    std::ofstream(file, std::ios::binary) << text;
}

unsigned modeOf(const std::filesystem::path& path)
{
    // The zeroed struct makes a failed stat give mode 0, which matches neither of the modes
    // expected below. The mask removes the file type bits.
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// A mark's public key as the directory gives it: the 91-byte DER form.
Bytes markKey()
{
    const auto key = p256::PrivateKey::generate();
    return *p256::subjectPublicKeyInfo(key->publicKeyX963());
}

// n user-perceived characters, each an emoji with a skin-tone modifier.
std::string emoji(std::size_t n)
{
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += "\U0001F44B\U0001F3FF";
    return out;
}

class ContactLabelsTest : public ::testing::Test {
protected:
    // A member of the fixture, so it is built before the test body asks for a path and removed
    // after the body has ended.
    test::TempHome home;
};

TEST_F(ContactLabelsTest, TheFileLivesInThePrivateGroupContainer)
{
    const auto file = ContactLabels::fileURL();
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, home.dataHome() / "velmora" / "group" / "contact-labels.v1.json");
    // Nothing has been saved yet, so fileURL itself must have created the folder, readable by its
    // owner alone.
    EXPECT_EQ(modeOf(file->parent_path()), 0700u);

    const Bytes key = markKey();
    ContactLabels labels = ContactLabels::load(file);
    EXPECT_TRUE(labels.contacts.empty());
    labels.markDealtWith(key);
    labels.save(file);
    EXPECT_EQ(modeOf(*file), 0600u);
    EXPECT_EQ(ContactLabels::load(file), labels);

    // The key text is the 91 key bytes in unpadded base64url; the ref 16 bytes.
    const auto& [keyText, contact] = *labels.contacts.begin();
    // 91 bytes are 30 groups of three and one byte over: 30 * 4 + 2 = 122 characters without
    // padding. For the ref, 16 bytes give 5 * 4 + 2 = 22.
    EXPECT_EQ(keyText.size(), 122u);
    EXPECT_EQ(contact.ref.size(), 22u);
    EXPECT_EQ(keyText.find_first_of("+/="), std::string::npos);
    // The exact text is fixed: names in sorted order, no blanks, and no "label" at all when none
    // is set.
    EXPECT_EQ(readFile(*file), "{\"contacts\":{\"" + keyText + "\":{\"dealtWith\":true,\"ref\":\"" + contact.ref + "\"}}}");
}

// A label is trimmed, then measured in user-perceived characters and searched for control
// characters. Those at the ends are trimmed away, while the same ones inside cause a refusal. The
// NUL row gives its length explicitly, since a plain literal would end at the NUL.
TEST_F(ContactLabelsTest, LabelsTrimmedCountedAndRefused)
{
    const Bytes key = markKey();
    const struct {
        const char* why;
        std::string label;
        std::optional<std::string> stored;
    } cases[] = {
        {"64 emoji with skin tones", emoji(64), emoji(64)},
        {"65 of them", emoji(65), std::nullopt},
        {"blanks and line breaks only", " \n\u2028\t ", std::nullopt},
        {"tab inside", "Ada\tLovelace", std::nullopt},
        {"line feed inside", "Ada\nLovelace", std::nullopt},
        {"NUL inside", std::string("Ada\0L", 5), std::nullopt},
        {"C1 control inside", "Ada\u0085\u0080x", std::nullopt},
        {"tab and line feed at the ends", "\t Ada Lovelace \n", "Ada Lovelace"},
        {"a joiner is no control", "\U0001F469\u200D\U0001F4BB", "\U0001F469\u200D\U0001F4BB"},
        {"ill-formed bytes become replacement characters", "Ada\xff", "Ada\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ContactLabels labels;
        // Starting from an accepted label shows that a refused one changes nothing: "Old" must
        // still be there.
        ASSERT_TRUE(labels.setLabel("Old", key));
        EXPECT_EQ(labels.setLabel(c.label, key), c.stored.has_value());
        EXPECT_EQ(labels.label(key), c.stored ? c.stored : std::optional<std::string>("Old"));
    }
}

TEST_F(ContactLabelsTest, RandomLabelsAreStoredOnlyWhenFit)
{
    const Bytes key = markKey();
    std::mt19937 random(5);
    // The NUL fragment is built by count because "\0" as a literal would give an empty string. The
    // joiner and the combining accent can merge with their neighbours, so the character count is
    // not simply the number of fragments.
    const std::string fragments[] = {"a", " ", "\t", "\n", "\xc3\xa9", "\xff", std::string(1, '\0'), "\U0001F44B\U0001F3FF",
                                  "\u200D", "\u0301", "\x7f"};
    for (int round = 0; round < 400; ++round) {
        std::string label;
        const std::size_t length = random() % 80;
        for (std::size_t i = 0; i < length; ++i) label += fragments[random() % std::size(fragments)];
        ContactLabels labels;
        if (!labels.setLabel(label, key)) {
            // The labels started out empty, so a refusal must not leave a half-made entry behind.
            EXPECT_TRUE(labels.contacts.empty());
            continue;
        }
        const std::string stored = *labels.label(key);
        EXPECT_FALSE(stored.empty());
        EXPECT_LE(graphemeCount(stored), ContactLabels::maxLabelLength);
        // The length 4 keeps the final NUL in the set of characters searched for.
        EXPECT_EQ(stored.find_first_of(std::string("\t\n\x7f\0", 4)), std::string::npos);
        // Text that is already well formed comes back unchanged, so equality proves that no
        // ill-formed bytes were stored.
        EXPECT_EQ(wellFormedUTF8(stored), stored);
    }
}

// A ref or label is given out only for a contact that is both dealt with and labelled. The named
// mark lacks the first, and the other mark lacks the second until it is called "Landlord".
TEST_F(ContactLabelsTest, EntriesAndWhatTheyGive)
{
    const Bytes named = markKey();
    const Bytes dealt = markKey();
    ContactLabels labels;

    // Clearing the label of an unknown mark makes no entry.
    EXPECT_TRUE(labels.setLabel(std::nullopt, named));
    EXPECT_TRUE(labels.contacts.empty());

    ASSERT_TRUE(labels.setLabel("Corner shop", named));
    EXPECT_FALSE(labels.isDealtWith(named));
    EXPECT_EQ(labels.dealtWithLabel(named), std::nullopt);
    EXPECT_EQ(labels.dealtWithRef(named), std::nullopt);

    labels.markDealtWith(dealt);
    // The ref is taken before the second markDealtWith, so the later comparison shows that marking
    // again does not replace it.
    const std::string ref = labels.contacts.at(ContactLabels::contactKey(dealt)).ref;
    EXPECT_EQ(labels.label(dealt), std::nullopt);
    EXPECT_EQ(labels.dealtWithRef(dealt), std::nullopt);
    labels.markDealtWith(dealt);
    ASSERT_TRUE(labels.setLabel("Landlord", dealt));
    EXPECT_EQ(labels.dealtWithRef(dealt), ref);
    EXPECT_EQ(labels.dealtWithLabel(dealt), "Landlord");
    EXPECT_EQ(labels.labelForRef(ref), "Landlord");
    // The ref exists in the entry, but it finds no label because this contact was never dealt
    // with.
    EXPECT_EQ(labels.labelForRef(labels.contacts.at(ContactLabels::contactKey(named)).ref), std::nullopt);

    // Clearing keeps the entry with its ref and dealt-with mark.
    ASSERT_TRUE(labels.setLabel(std::nullopt, dealt));
    EXPECT_TRUE(labels.isDealtWith(dealt));
    EXPECT_EQ(labels.contacts.at(ContactLabels::contactKey(dealt)).ref, ref);

    labels.forget(dealt);
    EXPECT_FALSE(labels.isDealtWith(dealt));
    labels.markDealtWith(dealt);
    // Forgetting must also end the old ref; if it came back, the new entry could be linked to the
    // forgotten one.
    EXPECT_NE(labels.contacts.at(ContactLabels::contactKey(dealt)).ref, ref);
}

// Entries are judged one by one. AAAA survives its unknown member and DDDD its null label, while
// BBBB has no ref and CCCC has a text where a boolean belongs, so both are dropped.
TEST_F(ContactLabelsTest, AFileThatPartlyReadsKeepsItsGoodEntriesAndIsKept)
{
    const auto file = ContactLabels::fileURL();
    ASSERT_TRUE(file);
    const std::string damaged = R"({"contacts":{"AAAA":{"dealtWith":true,"ref":"r1","label":"Kept","extra":1},)"
                                R"("BBBB":{"dealtWith":true},"CCCC":{"ref":"r3","dealtWith":"yes"},)"
                                R"("DDDD":{"dealtWith":false,"ref":"r4","label":null}},"other":[]})";
    writeFile(*file, damaged);

    ContactLabels labels = ContactLabels::load(file);
    ASSERT_EQ(labels.contacts.size(), 2u);
    EXPECT_EQ(labels.contacts.at("AAAA"), (ContactLabels::Contact{"Kept", true, "r1"}));
    EXPECT_EQ(labels.contacts.at("DDDD"), (ContactLabels::Contact{std::nullopt, false, "r4"}));

    labels.save(file);
    // Saving now would lose BBBB and CCCC for good, so the original text must have been put aside
    // first, byte for byte.
    EXPECT_EQ(test::keptAside(*file), std::vector<std::string>{damaged});
    EXPECT_EQ(ContactLabels::load(file), labels);

    // A file that reads whole is replaced without a copy.
    labels.save(file);
    EXPECT_EQ(test::keptAside(*file), std::vector<std::string>{damaged});
}

// The first text is cut off and does not parse at all; the second parses but has a bad entry. Both
// copies must remain, oldest first, so a second one may not overwrite the first.
TEST_F(ContactLabelsTest, EachDamagedFileIsKeptNotOnlyTheLast)
{
    const auto file = ContactLabels::fileURL();
    ASSERT_TRUE(file);
    const std::vector<std::string> damaged{R"({"contacts":{"AAAA":{"dealtWith":true},)",
                                           R"({"contacts":{"AAAA":{"dealtWith":true,"ref":"r1"},"BBBB":7}})"};
    for (const std::string& text : damaged) {
        writeFile(*file, text);
        ContactLabels labels = ContactLabels::load(file);
        labels.markDealtWith(markKey());
        labels.save(file);
    }
    EXPECT_EQ(test::keptAside(*file), damaged);
}

TEST_F(ContactLabelsTest, ForeignFilesReadEmptyAndAreKeptBeforeTheyAreReplaced)
{
    const auto file = ContactLabels::fileURL();
    ASSERT_TRUE(file);
    std::mt19937 random(3);
    std::string noise(300, '\0');
    for (char& c : noise) c = static_cast<char>(random() % 256);
    // Brackets nested 100000 deep are valid JSON, but a reader that calls itself for each level
    // could run out of stack.
    const std::string nested = std::string(100000, '[') + std::string(100000, ']');
    // In the raw string, \xff is four plain characters and not a byte. JSON has no such escape, so
    // the whole text fails to parse.
    for (const std::string& foreign : {std::string(R"({"labels":{}})"), std::string(R"({"contacts":[]})"),
                                       std::string("[1,2]"), std::string(R"({"contacts":{"A":{"ref":"\xff","dealtWith":true}}})"),
                                       noise, nested}) {
        writeFile(*file, foreign);
        ContactLabels labels = ContactLabels::load(file);
        EXPECT_TRUE(labels.contacts.empty());
        labels.markDealtWith(markKey());
        labels.save(file);
        // The newest copy comes last, so this checks the file just replaced and not one from an
        // earlier round.
        EXPECT_EQ(test::keptAside(*file).back(), foreign);
        EXPECT_EQ(ContactLabels::load(file).contacts.size(), 1u);
    }

    // Too large to read: moved aside whole rather than copied.
    const std::string huge(5 * 1024 * 1024, ' ');
    writeFile(*file, huge);
    ContactLabels labels = ContactLabels::load(file);
    EXPECT_TRUE(labels.contacts.empty());
    labels.save(file);
    // Comparing sizes is enough here and keeps five megabytes of blanks out of a failure message.
    EXPECT_EQ(test::keptAside(*file).back().size(), huge.size());
    EXPECT_EQ(ContactLabels::load(file), labels);
}

TEST_F(ContactLabelsTest, AFailedSaveLeavesTheFileAsItWas)
{
    const auto file = ContactLabels::fileURL();
    ASSERT_TRUE(file);
    ContactLabels before;
    before.markDealtWith(markKey());
    before.save(file);
    const std::string bytes = readFile(*file);

    ContactLabels after = before;
    after.markDealtWith(markKey());
    {
        // The failure strikes at the step that would put the new file in place of the old one. The
        // inner block ends the injection before the file is read back.
        AtomicFile::InjectedFailure failure(AtomicFile::Step::rename);
        EXPECT_THROW(after.save(file), AtomicFile::Failure);
    }
    EXPECT_EQ(readFile(*file), bytes);
}

TEST_F(ContactLabelsTest, WithoutAContainerNothingIsReadOrWritten)
{
    // A file where the program's data folder should be: no container.
    std::filesystem::create_directories(home.dataHome());
    writeFile(home.dataHome() / "velmora", "not a folder");
    EXPECT_EQ(ContactLabels::fileURL(), std::nullopt);
    // Without a path, loading gives an empty set and saving does nothing. Neither throws, so
    // callers can go on in memory and need no special case.
    ContactLabels labels = ContactLabels::load(std::nullopt);
    EXPECT_TRUE(labels.contacts.empty());
    labels.markDealtWith(markKey());
    EXPECT_NO_THROW(labels.save(std::nullopt));
}

} // namespace

} } // namespace
