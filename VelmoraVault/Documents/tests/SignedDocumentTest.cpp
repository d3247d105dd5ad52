/*
 * Signs drafts with a generated test key and checks that verify accepts the record and refuses
 * altered ones. The Signed fixture joins a key, a draft and the record made from them; tests copy
 * that record, change fields and compare the verdict with the expected Problem. The outcome
 * depends on the order of the checks: the fields are judged by themselves and against each other,
 * then compared with the signed statement, and after that the entry is looked up and the signature
 * tested. The later tests cover the signer callback, the raw names of the problems and the JSON
 * form, which must read back as an equal record.
 */
#include "VelmoraVault/Documents/SignedDocument.h"

#include "VelmoraVault/Documents/DocumentText.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/JsonReader.h"
#include "tests/support/chain/TestKey.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

using Problem = SignedDocument::Verdict::Problem;
using Verdict = SignedDocument::Verdict;

constexpr const char* kLocator = "0123456789abcdef";
// Given in upper case on purpose: the record holds it in lower case, and keys() still offers this
// spelling, so a match has to ignore case.
constexpr const char* kEntry = "5A1F0C2E-3B4D-4E5F-8A9B-0C1D2E3F4A5B";
constexpr const char* kAt = "2025-05-01T12:00:00.000Z";

// The order of the members matters. They are initialised as declared, and the initialiser of
// record calls sign, which uses key and draft, so both must stand above it.
struct Signed {
    test::TestKey key = test::TestKey::generate();
    DocumentDraft draft = DocumentDraft::make(bytesOf("%PDF-1.7 lease"), {"Lease of the flat\nRent 900 / month", "Signatures"},
                                              std::string("Lease"));
    SignedDocument record = sign(draft, kEntry);

    SignedDocument sign(const DocumentDraft& d, const std::string& entry) const
    {
        // The callback receives the statement bytes and answers with a DER signature; sign itself
        // turns that into the raw form the record stores.
        return SignedDocument::sign(d, kLocator, entry, "biometry_current_set", kAt,
                                    [this](const Bytes& statement) { return key.signDER(statement); });
    }
    std::vector<SignedDocument::DeviceKey> keys() const { return {{kEntry, key.publicKeyDER()}}; }
};

// A record whose text, hash, lines and pages agree with each other.
void setText(SignedDocument& d, const std::string& text)
{
    d.text = text;
    // All values that follow from the text are worked out again, so a case built with this helper
    // gets past the hash, line and page checks. The statement is left alone and still names the
    // old text, which is why a well-formed new text ends as statementMismatch.
    d.text_sha256 = Canonical::sha256HexOfString(text);
    const auto lines = DocumentText::lines(text);
    d.first_line = DocumentText::clip(lines.front());
    d.last_line = DocumentText::clip(lines.back());
    d.pages = DocumentText::pageCount(text);
}

TEST(SignedDocumentTest, SignedRecordVerifies)
{
    Signed s;
    const SignedDocument& r = s.record;
    EXPECT_EQ(r.format, "velmora.document/v1");
    EXPECT_EQ(r.entry_id, "5a1f0c2e-3b4d-4e5f-8a9b-0c1d2e3f4a5b");
    EXPECT_EQ(r.code, s.draft.code());
    EXPECT_EQ(r.domain, "velmora/document-sign/v1");
    EXPECT_EQ(r.text, "Lease of the flat\nRent 900 / month\n\f\nSignatures");
    // Two page texts went into the draft. In the joined text a form feed on a line of its own
    // parts them, so one form feed means two pages.
    EXPECT_EQ(r.pages, 2);
    EXPECT_EQ(r.first_line, "Lease of the flat");
    EXPECT_EQ(r.last_line, "Signatures");
    // The DER signature of the key store is kept in raw form.
    EXPECT_EQ(base64URLDecodeStrict(r.signature_b64url)->size(), 64u);
    // The signed bytes are a JSON array of strings in a fixed order, with even the page count
    // written as "2". The code is not among them; it is tied to the document hash by a check of
    // its own.
    EXPECT_EQ(textOf(*base64URLDecodeStrict(r.statement_b64url)),
              "[\"velmora/document-sign/v1\",\"0123456789abcdef\",\"5a1f0c2e-3b4d-4e5f-8a9b-0c1d2e3f4a5b\",\"" +
                  r.doc_sha256 + "\",\"" + r.text_sha256 +
                  "\",\"Lease\",\"2\",\"Lease of the flat\",\"Signatures\",\"biometry_current_set\",\"" + kAt + "\"]");

    // With std::nullopt the caller expects no particular code; the next call passes one, which
    // must then match the record.
    EXPECT_EQ(r.verify(kLocator, std::nullopt, s.keys()), Verdict::verified());
    EXPECT_EQ(r.verify(kLocator, r.code, s.keys()), Verdict::verified());
    std::string upper = r.code;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Both the expected code and the entry id of the device key match without regard to case.
    EXPECT_EQ(r.verify(kLocator, upper, {{"5a1f0c2e-3B4D-4e5f-8a9b-0c1d2e3f4a5b", s.key.publicKeyDER()}}),
              Verdict::verified());
}

// Each case changes a fresh copy of one valid record, and the verdict names the first check that
// fails, even when later ones would fail too. Moving a check inside verify can therefore change
// the expected problem of several cases.
TEST(SignedDocumentTest, EachDefectIsTheFirstCheckItBreaks)
{
    const Signed s;
    const test::TestKey stranger = test::TestKey::generate();
    struct Case {
        const char* why;
        std::function<void(SignedDocument&)> mutate;
        Problem::Case problem;
    } cases[] = {
        {"format of version 2", [](SignedDocument& d) { d.format = "velmora.document/v2"; }, Problem::Case::badFormat},
        {"another domain", [](SignedDocument& d) { d.domain = "velmora/document-sign/v2"; }, Problem::Case::badFormat},
        {"another mark, bad hashes too",
         [](SignedDocument& d) {
             // Two defects at once: the hash is no longer hex either, but the mark is compared
             // before the encodings, so wrongMark is the answer.
             d.locator = "fedcba9876543210";
             d.doc_sha256 = "x";
         },
         Problem::Case::wrongMark},
        {"upper-case document hash", [](SignedDocument& d) { for (char& c : d.doc_sha256) c = static_cast<char>(std::toupper(c)); },
         Problem::Case::badEncoding},
        {"short text hash", [](SignedDocument& d) { d.text_sha256.pop_back(); }, Problem::Case::badEncoding},
        {"code alone changed", [](SignedDocument& d) { d.code = "0000000000000000"; }, Problem::Case::codeMismatch},
        {"time without Z", [](SignedDocument& d) { d.signed_at = "2025-05-01T12:00:00.000"; }, Problem::Case::badTime},
        {"month 13", [](SignedDocument& d) { d.signed_at = "2025-13-01T12:00:00Z"; }, Problem::Case::badTime},
        {"capital presence", [](SignedDocument& d) { d.presence = "USER_PRESENCE"; }, Problem::Case::badPresence},
        {"trailing space in the text", [](SignedDocument& d) { setText(d, "Lease of the flat \nSignatures"); },
         Problem::Case::notCanonical},
        {"title of 121 scalars", [](SignedDocument& d) { d.title = std::string(121, 't'); }, Problem::Case::notCanonical},
        {"title with a double space", [](SignedDocument& d) { d.title = "Le  ase"; }, Problem::Case::notCanonical},
        {"text alone changed", [](SignedDocument& d) { d.text = "Lease of the flat\n\f\nSignatures"; },
         Problem::Case::textHash},
        {"first line alone changed", [](SignedDocument& d) { d.first_line = "Lease"; }, Problem::Case::lines},
        {"pages alone changed", [](SignedDocument& d) { d.pages = 3; }, Problem::Case::pages},
        {"a printed code in the text",
         [](SignedDocument& d) { setText(d, "Lease\nDOCUMENT 9aec 2ec9 588b bb27"); }, Problem::Case::signatureBlock},
        {"padded statement", [](SignedDocument& d) { d.statement_b64url += "="; }, Problem::Case::badEncoding},
        {"standard alphabet in the signature",
         [](SignedDocument& d) { d.signature_b64url = base64String(*base64URLDecodeStrict(d.signature_b64url)); },
         Problem::Case::badEncoding},
        {"another title", [](SignedDocument& d) { d.title = "Sublease"; }, Problem::Case::statementMismatch},
        {"another presence", [](SignedDocument& d) { d.presence = "user_presence"; }, Problem::Case::statementMismatch},
        {"another time", [](SignedDocument& d) { d.signed_at = "2025-05-01T12:00:01Z"; }, Problem::Case::statementMismatch},
        {"another document with its code",
         [](SignedDocument& d) {
             d.doc_sha256 = std::string(64, 'a');
             // Sixteen a's agree with a hash of sixty-four a's, so the code check passes. Only the
             // statement, which still holds the former hash, gives the change away.
             d.code = std::string(16, 'a');
         },
         Problem::Case::statementMismatch},
        {"another text with all that follows from it", [](SignedDocument& d) { setText(d, "Other\nlines\n\f\nhere"); },
         Problem::Case::statementMismatch},
        {"an entry no device has",
         [](SignedDocument& d) {
             d.entry_id = "00000000-0000-0000-0000-000000000000";
             // The statement is rebuilt from the changed fields, otherwise the case would stop at
             // statementMismatch. The old signature no longer fits either, but the entry is looked
             // up before any signature is tested.
             d.statement_b64url = base64URLString(d.fields().statement());
         },
         Problem::Case::unknownEntry},
        {"signed by another key",
         [&](SignedDocument& d) { d.signature_b64url = base64URLString(stranger.signRaw(d.fields().statement())); },
         Problem::Case::signature},
        {"63-byte signature",
         [](SignedDocument& d) {
             Bytes sig = *base64URLDecodeStrict(d.signature_b64url);
             sig.pop_back();
             // The shortened signature is encoded properly again, so it passes the encoding check
             // and is refused for its length, as signature and not as badEncoding.
             d.signature_b64url = base64URLString(sig);
         },
         Problem::Case::signature},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SignedDocument d = s.record;
        c.mutate(d);
        EXPECT_EQ(d.verify(kLocator, std::nullopt, s.keys()), Verdict::refused(c.problem));
    }

    // The record is intact here; the code expected by the caller differs. That gives the same
    // problem as a record whose own code does not fit its hash.
    EXPECT_EQ(s.record.verify(kLocator, std::string(16, '0'), s.keys()), Verdict::refused(Problem::Case::codeMismatch));
    // An empty key list means that no device has the entry, so the answer is unknownEntry and not
    // signature.
    EXPECT_EQ(s.record.verify(kLocator, std::nullopt, {}), Verdict::refused(Problem::Case::unknownEntry));
}

TEST(SignedDocumentTest, CandidateKeys)
{
    Signed s;
    const test::TestKey other = test::TestKey::generate();
    // A key that does not parse is skipped; a later one of the same entry verifies.
    EXPECT_TRUE(s.record.verify(kLocator, std::nullopt, {{kEntry, bytesOf("not DER")}, {kEntry, s.key.publicKeyDER()}})
                    .isVerified());
    // The second key would verify, but it belongs to another entry and is not tried. A key for the
    // entry exists, so the problem is signature, not unknownEntry.
    EXPECT_EQ(s.record.verify(kLocator, std::nullopt, {{kEntry, other.publicKeyDER()}, {"other", s.key.publicKeyDER()}}),
              Verdict::refused(Problem::Case::signature));

    // Signed without an entry id: every device key is a candidate.
    const SignedDocument anonymous = s.sign(s.draft, "");
    // The first key does not fit, so this passes only if the search goes on to the second.
    EXPECT_TRUE(anonymous.verify(kLocator, std::nullopt, {{"a", other.publicKeyDER()}, {"b", s.key.publicKeyDER()}})
                    .isVerified());

    // A signature stored in DER form still verifies.
    SignedDocument der = s.record;
    der.signature_b64url = base64URLString(s.key.signDER(*base64URLDecodeStrict(der.statement_b64url)));
    EXPECT_TRUE(der.verify(kLocator, std::nullopt, s.keys()).isVerified());
}

TEST(SignedDocumentTest, SigningFailures)
{
    Signed s;
    const auto declined = [](const Bytes&) -> Bytes { throw std::runtime_error("declined"); };
    // An exception thrown by the signer leaves sign as it is, without being turned into a Problem,
    // so a caller can tell a declined signature from a bad one.
    EXPECT_THROW(SignedDocument::sign(s.draft, kLocator, kEntry, "none", kAt, declined), std::runtime_error);
    try {
        // Sixty-three bytes of value 1 are neither a raw signature, which has 64 bytes, nor DER,
        // which would begin with a sequence tag.
        SignedDocument::sign(s.draft, kLocator, kEntry, "none", kAt, [](const Bytes&) { return Bytes(63, 1); });
        FAIL() << "no signature accepted";
    } catch (const Problem& p) {
        EXPECT_EQ(p.kind(), Problem::Case::signature);
    }
    // Raw r||s from a signer is as good as DER.
    const SignedDocument raw = SignedDocument::sign(s.draft, kLocator, kEntry, "watch_wrist", kAt,
                                                    [&](const Bytes& m) { return s.key.signRaw(m); });
    EXPECT_TRUE(raw.verify(kLocator, std::nullopt, s.keys()).isVerified());
}

TEST(SignedDocumentTest, ClippedTitleEndingInSpaceStillVerifies)
{
    Signed s;
    // The clip keeps 120 scalars: 119 h's and the space after them. With no title given, the title
    // comes from this line and loses that space, while firstLine keeps it. Verifying must accept
    // both forms, so firstLine may not be held to the rule against trailing spaces.
    const std::string heading = std::string(119, 'h') + " and more";
    const DocumentDraft draft = DocumentDraft::make(bytesOf("pdf"), {heading + "\nbody"}, std::nullopt);
    EXPECT_EQ(draft.title, std::string(119, 'h'));
    EXPECT_EQ(draft.firstLine, std::string(119, 'h') + " ");
    EXPECT_TRUE(s.sign(draft, kEntry).verify(kLocator, std::nullopt, s.keys()).isVerified());
}

TEST(SignedDocumentTest, ProblemsByRawValue)
{
    // The names stand in the order of the enum, because the loop casts the index to a Case. A new
    // or moved enumerator needs the same change here and in the loop bound.
    const char* raws[] = {"bad-format", "wrong-mark", "code-mismatch", "bad-encoding", "bad-time",
                          "bad-presence", "not-canonical", "text-hash", "lines", "pages",
                          "signature-block", "statement-mismatch", "unknown-entry", "signature"};
    for (int i = 0; i < 14; ++i) {
        const auto p = Problem::fromRawValue(raws[i]);
        ASSERT_TRUE(p) << raws[i];
        EXPECT_EQ(p->kind(), static_cast<Problem::Case>(i));
        EXPECT_EQ(p->rawValue(), raws[i]);
    }
    // The lookup is exact, so a capital letter is enough to miss.
    EXPECT_FALSE(Problem::fromRawValue("Signature"));
    EXPECT_FALSE(Problem::fromRawValue(""));
}

TEST(SignedDocumentTest, FileForm)
{
    Signed s;
    SignedDocument r = s.record;
    const Bytes file = r.jsonData();
    const std::string text = textOf(file);
    // The keys are in alphabetical order. Each search starts where the previous key was found, so
    // the loop fails if the file writes them in another order.
    const char* keys[] = {"code", "doc_sha256", "domain", "entry_id", "first_line", "format", "last_line", "locator",
                          "pages", "presence", "signature_b64url", "signed_at", "statement_b64url", "text",
                          "text_sha256", "title"};
    std::size_t at = 0;
    for (const char* key : keys) {
        const std::size_t next = text.find(std::string("\"") + key + "\":", at);
        ASSERT_NE(next, std::string::npos) << key;
        at = next;
    }
    EXPECT_NE(text.find("\"domain\":\"velmora/document-sign/v1\""), std::string::npos);
    EXPECT_NE(text.find("\"pages\":2,"), std::string::npos);
    EXPECT_NE(text.find("\\n\\f\\n"), std::string::npos);
    EXPECT_EQ(SignedDocument::fromJSON(file), r);

    r.code = "9aec2ec9588bbb27";
    EXPECT_EQ(r.fileName(), "9aec2ec9588bbb27.velmora-document.json");

    r.title = "Cr\u00E8me";
    EXPECT_NE(textOf(r.jsonData()).find("Cr\u00E8me"), std::string::npos) << "non-ASCII written as UTF-8";
}

TEST(SignedDocumentTest, HostileFilesThrow)
{
    Signed s;
    const std::string good = textOf(s.record.jsonData());
    auto with = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        // The text to replace must occur in the good file: find would otherwise return npos and
        // replace would throw std::out_of_range before the parser is reached.
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    // The page counts are a fraction, a number far beyond any integer type, a text, and 2^64 - 1,
    // which no signed 64-bit integer can hold. After them come a missing key, a null, a wrong
    // outer type, nesting 100000 deep and cut-off input. All must end in the one exception type
    // callers handle.
    const std::string hostile[] = {
        with("\"pages\":2", "\"pages\":3.5"),
        with("\"pages\":2", "\"pages\":1e300"),
        with("\"pages\":2", "\"pages\":\"2\""),
        with("\"pages\":2", "\"pages\":18446744073709551615"),
        with("\"title\":", "\"titel\":"),
        with("\"title\":\"Lease\"", "\"title\":null"),
        "[" + good + "]",
        std::string(100000, '[') + std::string(100000, ']'),
        good.substr(0, good.size() / 2),
        "",
    };
    for (const std::string& h : hostile) {
        // Only the first 60 characters go into the trace, since the nested input alone is 200000
        // characters long.
        SCOPED_TRACE(h.substr(0, 60));
        EXPECT_THROW(SignedDocument::fromJSON(h), JsonReader::Unreadable);
    }
    // Other keys are ignored.
    EXPECT_EQ(SignedDocument::fromJSON("{\"extra\":[1,2]," + good.substr(1)), s.record);
}

} } // namespace
} // namespace velmora
