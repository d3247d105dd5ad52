#include "VelmoraVault/Documents/Check/DocumentCheck.h"

#include "VelmoraVault/Notices/NoticeStores.h"
#include "VelmoraVault/Directory/DirectoryClient.h"
#include "VelmoraVault/Directory/MarkResolution.h"
#include "VelmoraVault/Directory/ReportReason.h"
#include "VelmoraVault/Directory/SignedRead.h"
#include "VelmoraVault/Directory/Sleeper.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Documents/Ask/DocumentAsk.h"
#include "VelmoraVault/Documents/DocumentCode.h"
#include "VelmoraVault/Documents/DocumentPublishing.h"
#include "VelmoraVault/Documents/PageReader.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Push/PushTypes.h"
#include "VelmoraVault/Requests/AskerSignature.h"
#include "VelmoraVault/Requests/OutgoingFollow.h"
#include "VelmoraVault/Requests/OutgoingRecords.h"
#include "VelmoraVault/Requests/PendingChecks.h"
#include "VelmoraVault/Requests/RequestFailure.h"
#include "VelmoraVault/Requests/RequestRecords.h"
#include "VelmoraVault/Requests/RequestsTransport.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/JsonReader.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Support/Unicode.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace velmora::DocumentCheck {

using nlohmann::json;
namespace Outgoing = Requests::Outgoing;

HTTPSession& Context::session() const { return http ? *http : VelmoraHTTP::session(); }

Date Context::now() const { return (clock ? *clock : SystemClock::shared()).now(); }

const TextRecogniser& Context::textRecogniser() const
{
    return recogniser ? *recogniser : TesseractRecogniser::shared();
}

namespace {

Url at(const Context& context, const std::string& path) { return appendingPath(context.base, path); }

std::string segment(std::string_view text) { return DirectoryClient::segment(text); }

HTTPResponse get(const Context& context, const std::string& path, std::stop_token stop = {})
{
    HTTPRequest request;
    request.url = at(context, path);
    return context.session().send(request, stop);
}

// The "mark" object of a mark record, as far as a check reads it: a string
// member or nothing. A record that is not shaped so throws.
struct MarkEnvelope {
    std::optional<std::string> label;
    std::optional<std::string> markKind;
    std::optional<std::string> kindWords;
};

std::optional<std::string> optionalText(const json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) throw JsonReader::Unreadable("A mark record's " + std::string(key) + " is not text.");
    return found->get<std::string>();
}

MarkEnvelope markEnvelope(const Context& context, const std::string& locator)
{
    // An error reply is no mark record, whatever it holds.
    const json body = *Requests::readJSON(context.session(), at(context, "api/marks/" + segment(locator)));
    if (!body.is_object()) throw JsonReader::Unreadable("A mark record is not an object.");
    const auto mark = body.find("mark");
    if (mark == body.end() || !mark->is_object()) throw JsonReader::Unreadable("A mark record has no mark.");
    return {optionalText(*mark, "label"), optionalText(*mark, "mark_kind"), optionalText(*mark, "kind_words")};
}

// The identity key as the signer of a read: the person confirms each.
class IdentitySigner final : public SignedRead::Signer {
public:
    Bytes sign(const Bytes& message, const std::string& prompt) override
    {
        return IdentityKey::load().sign(message, prompt);
    }
};

json postJSON(const Context& context, const std::string& path, const json& body)
{
    HTTPRequest request;
    request.method = "POST";
    request.url = at(context, path);
    request.timeoutSeconds = 60;
    request.setHeader("content-type", "application/json");
    const std::string text = body.dump();
    request.body.assign(text.begin(), text.end());
    const HTTPResponse response = context.session().send(request);
    Requests::throwUnlessSuccess(response);
    return JsonReader::parseOrDiscarded(response.body);
}

} // namespace

std::size_t readableLineCount(const std::vector<OCRLine>& page)
{
    return static_cast<std::size_t>(std::count_if(
        page.begin(), page.end(), [](const OCRLine& line) { return PaperDiff::hasLetterOrDigit(line.text); }));
}

std::optional<PaperDiff::Input> comparisonInput(const std::vector<OCRLine>& page)
{
    if (page.empty()) return std::nullopt;
    return PageReader::diffInput(page);
}

std::vector<SignedDocument::DeviceKey> deviceKeys(const Context& context, const std::string& locator)
{
    return Outgoing::deviceKeys(context.base, context.session(), locator, std::string(keysMismatchSentence));
}

std::optional<std::string> sampleWords(const Context& context, const std::string& locator)
{
    MarkEnvelope mark;
    try {
        mark = markEnvelope(context, locator);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (mark.markKind != "sample") return std::nullopt;
    return mark.kindWords ? *mark.kindWords : std::string(MarkResolution::sampleWordsText);
}

namespace {

// The photograph's lines, read against a signed text or, without one, as
// `PageReader::read` reads it: where the context runs its page reads.
std::vector<OCRLine> readPhoto(const Context& context, const std::optional<std::string>& signedText)
{
    const PageImage photo = *context.photo;
    const TextRecogniser* recogniser = &context.textRecogniser();
    // The line under the card, which the verdict takes as the scanner read
    // it from this photograph, is not read again for it.
    auto read = [photo, recogniser, signedText, underCard = context.lineUnderCard] {
        return signedText ? PageReader::readAgainst(photo.view(), *signedText, *recogniser, underCard)
                          : PageReader::read(photo.view(), *recogniser);
    };
    return context.readOn ? context.readOn(read) : read();
}

} // namespace

Lookup lookUp(const Context& context, const std::vector<std::string>& codes, const std::vector<OCRLine>& page,
              std::stop_token stop)
{
    std::optional<DocumentVerdict> best;
    // A record that may hold could not be checked, or the records of a code
    // could not be read at all: what the others say against the mark is no
    // answer while those are unknown.
    bool unchecked = false;
    // Handed no lines, the page is read here, against each record's own
    // text: the record is what this computer holds, never the page.
    const bool readsPage = page.empty() && context.photo;
    std::map<std::string, std::vector<OCRLine>> readAgainst;
    std::optional<std::vector<OCRLine>> bestLines;
    const std::optional<PaperDiff::Input> handed = comparisonInput(page);
    for (const std::string& code : codes) {
        HTTPResponse response;
        try {
            response = get(context, "api/documents/" + segment(code), stop);
        } catch (const std::exception&) {
            unchecked = true;
            break;
        }
        // Nothing is published under this code.
        if (response.status == 404) continue;
        // The directory could not say (it is unavailable, it refuses for
        // now): a later code may still show a record that holds.
        if (response.status != 200) {
            unchecked = true;
            continue;
        }
        PublishedDocuments published;
        try {
            published = DocumentPublishing::decodePublished(response.body);
        } catch (const std::exception&) {
            unchecked = true;
            break;
        }
        std::vector<const PublishedStatement*> kept;
        for (const PublishedStatement& statement : published.statements)
            if (statement.locator == context.subject) kept.push_back(&statement);
        if (kept.empty()) continue;
        // A record that fails on its own says so without the mark's devices;
        // the devices are read only for one that may hold. When they cannot
        // be read, that record is not judged and the search ends: a record
        // found bad beside it says nothing about whether the mark signed.
        std::optional<std::vector<SignedDocument::DeviceKey>> keys;
        bool devicesUnread = false;
        for (const PublishedStatement* statement : kept) {
            const std::optional<SignedDocument> document = statement->signedDocument();
            if (!document) continue;
            SignedDocument::Verdict check = document->verify(context.subject, code, {});
            if (check.problem == SignedDocument::Verdict::Problem::Case::unknownEntry) {
                if (!keys && !devicesUnread) {
                    try {
                        keys = deviceKeys(context, context.subject);
                    } catch (const std::exception&) {
                        devicesUnread = true;
                    }
                }
                if (!keys) {
                    unchecked = true;
                    continue;
                }
                check = document->verify(context.subject, code, *keys);
            }
            const std::vector<OCRLine>* lines = &page;
            if (readsPage) {
                auto read = readAgainst.find(document->text);
                if (read == readAgainst.end())
                    read = readAgainst.emplace(document->text, readPhoto(context, document->text)).first;
                lines = &read->second;
            }
            DocumentVerdict verdict = DocumentAsk::verdict(
                document, check, false, context.subject, code, std::nullopt, readsPage ? comparisonInput(*lines) : handed,
                DocumentVerdict::Source::published, context.photo, context.textRecogniser(), context.lineUnderCard,
                context.scannedCard);
            verdict.sampleWords = sampleWords(context, context.subject);
            if (verdict.word == DocumentVerdict::Word::notSigned) {
                if (!best) {
                    best = std::move(verdict);
                    if (readsPage) bestLines = *lines;
                }
                continue;
            }
            std::optional<std::vector<OCRLine>> judged;
            if (readsPage) judged = *lines;
            return {DocumentCheckState::of(std::move(verdict)), code, std::move(judged)};
        }
        if (devicesUnread) break;
    }
    if (best && !unchecked) return {DocumentCheckState::of(std::move(*best)), std::nullopt, std::move(bestLines)};
    if (!context.me) return {DocumentCheckState::failed(std::string(noMarkSentence)), std::nullopt};
    // No record judged the page: the signer may be asked about it, and the
    // page is counted, asked about and kept as any page is read.
    std::optional<std::vector<OCRLine>> plain;
    if (readsPage) plain = readPhoto(context, std::nullopt);
    return {DocumentCheckState::confirm(), std::nullopt, std::move(plain)};
}

std::string requesterName(const Context& context, const std::optional<std::string>& stored)
{
    if (stored && !trimmedWhiteSpace(*stored, false).empty()) return *stored;
    if (context.me) {
        try {
            const MarkEnvelope mark = markEnvelope(context, *context.me);
            if (mark.label && !mark.label->empty()) return *mark.label;
        } catch (const std::exception&) {
        }
    }
    return std::string(DocumentAsk::anonymousRequester);
}

Sent send(const Context& context, const std::string& code, const std::string& requester)
{
    const std::string me = context.me.value_or("");
    const Asking::Draft draft = DocumentAsk::draft(me, context.subject, code, requester, askTTLHours);
    if (auto problem = draft.problem()) throw Requests::Failure::server(std::move(*problem));
    const std::string signedAt = iso8601UTC(context.now());
    const AskNoticeFields notice = DocumentAsk::notice(draft, signedAt);
    const std::string subject = groupedDocumentCode(context.subject);
    const auto confirmation =
        IdentityKey::authContext("Ask " + subject + " if they signed this page", confirmationReuseSeconds);
    const IdentityKey key = IdentityKey::load();
    const std::string prompt = "Ask " + subject + " if they signed document " + groupedDocumentCode(code);
    const Bytes askSignature = key.sign(draft.statement(signedAt), prompt, confirmation);
    const Bytes noticeSignature = key.sign(Canonical::askNoticeBytes(notice), prompt, confirmation);
    const json body = DocumentAsk::noticeBody(draft, signedAt, askSignature, notice, noticeSignature);
    const json made = postJSON(context, "api/requests", body);
    // The request's id is all a check needs; anything else may be missing.
    if (!made.is_object() || !made.contains("request") || !made["request"].is_object() ||
        !made["request"].contains("id") || !made["request"]["id"].is_string())
        throw JsonReader::Unreadable("The directory's answer to the ask does not read.");
    Sent sent{made["request"]["id"].get<std::string>(), std::nullopt};
    if (const auto event = made.find("asker_event_id"); event != made.end()) {
        if (event->is_string()) sent.eventID = event->get<std::string>();
        else if (!event->is_null()) throw JsonReader::Unreadable("The directory's answer to the ask does not read.");
    }
    return sent;
}

void recordAsk(Requests::PendingChecks& store, const KnownMarks& known, const Context& context, const Sent& sent,
               const std::string& code, const std::vector<OCRLine>& page)
{
    known.remember(context.subject);
    Requests::PendingChecks::Entry entry;
    entry.requestID = sent.requestID;
    entry.subject = context.subject;
    entry.code = code;
    for (const OCRLine& line : page) entry.lines.push_back({line.text, line.confidence * 100});
    entry.askedAt = context.now();
    entry.eventID = sent.eventID;
    store.add(std::move(entry));
}

Asked ask(const Context& context, const std::string& code, const std::optional<std::string>& storedRequester)
{
    if (!context.me) return {DocumentCheckState::failed(std::string(noMarkSentence)), std::nullopt};
    const std::string requester = requesterName(context, storedRequester);
    try {
        Sent sent = send(context, code, requester);
        const std::string id = sent.requestID;
        return {DocumentCheckState::asking(id), std::move(sent)};
    } catch (const std::exception& error) {
        return {DocumentCheckState::failed(Requests::requestFailureText(error, context.base)), std::nullopt};
    }
}

std::string requestStatus(const Context& context, const std::string& requestID)
{
    const HTTPResponse response = get(context, "api/requests/" + segment(requestID) + "/result");
    Requests::throwUnlessSuccess(response);
    const json body = JsonReader::parse(response.body);
    if (!body.is_object() || !body.contains("status") || !body["status"].is_string())
        throw JsonReader::Unreadable("The request's status does not read.");
    return body["status"].get<std::string>();
}

// The questions this computer's ask of the code it asked put to the mark.
std::vector<Canonical::ClaimRequest> askedQuestions(const Context& context)
{
    return DocumentAsk::draft(context.me.value_or(""), context.subject, context.askedCode.value_or(""), "", askTTLHours)
        .trimmedClaims();
}

bool answersAsked(const Context& context, const Outgoing::Attestation& attestation)
{
    return Outgoing::answersWhatWasAsked(attestation, askedQuestions(context));
}

namespace {

// The answer to `questions`, judged as the verdict on the document the
// context asked about. What was asked decides what is judged: an answer
// that holds a question not among them, or the same question about another
// document, is no answer; of the answers, only the one to the question
// about that document counts, wherever it stands among the others.
std::optional<DocumentVerdict> judged(const Context& context, const Outgoing::Result& answers,
                                      const std::vector<Canonical::ClaimRequest>& questions,
                                      const std::optional<PaperDiff::Input>& page)
{
    if (!context.askedCode || !answers.attestation || answers.attestation->claims.empty()) return std::nullopt;
    const Outgoing::Attestation& attestation = *answers.attestation;
    if (!Outgoing::answersWhatWasAsked(attestation, questions)) return std::nullopt;
    const std::string& code = *context.askedCode;
    const Outgoing::Answer* question = nullptr;
    for (const Canonical::ClaimRequest& asked : questions) {
        if (documentCodeFromClaimKey(asked.key) == code) {
            question = Outgoing::answerTo(attestation, asked.key);
            break;
        }
    }
    if (!question) return std::nullopt;
    std::optional<std::string> name;
    for (const Outgoing::Answer& answer : attestation.claims) {
        if (answer.key != "field:legal_name") continue;
        if (answer.status == "answered" && answer.value.kind == Outgoing::Value::Kind::text) name = answer.value.words;
        break;
    }
    const bool recorded = answers.hasRequestCreatedReceipt();

    // The mark asked about judges the record, whatever mark the answer names:
    // a record another mark signed of the same document is not its word.
    const std::string& asked = context.subject;
    std::optional<DocumentVerdict> made;
    const Outgoing::Value& value = question->value;
    if (value.kind == Outgoing::Value::Kind::predicate && !value.yes) {
        made = DocumentAsk::verdict(std::nullopt, SignedDocument::Verdict::verified(), true, asked, code, name,
                                    std::nullopt, DocumentVerdict::Source::answered);
    } else if (value.kind == Outgoing::Value::Kind::text) {
        std::optional<SignedDocument> document;
        try {
            document = SignedDocument::fromJSON(std::string_view(value.words));
        } catch (const std::exception&) {
        }
        // A text that is no record, or a record that fails on its own, does
        // not hold whatever devices the mark lists: that is known before they
        // are read, and not being able to read them does not hide it. The
        // devices are always those of the mark that was asked about.
        SignedDocument::Verdict check =
            document ? document->verify(asked, code, {}) : SignedDocument::Verdict::verified();
        if (document && check.problem == SignedDocument::Verdict::Problem::Case::unknownEntry)
            check = document->verify(asked, code, deviceKeys(context, asked));
        made = DocumentAsk::verdict(document, check, false, asked, code, name, page, DocumentVerdict::Source::answered,
                                    context.photo, context.textRecogniser(), context.lineUnderCard,
                                    context.scannedCard);
    } else {
        return std::nullopt;
    }
    made->sampleWords = sampleWords(context, asked);
    made->recordedOnYourMark = recorded;
    return made;
}

} // namespace

std::optional<DocumentVerdict> verdict(const Context& context, const Outgoing::Result& answers,
                                       const std::optional<PaperDiff::Input>& page)
{
    // Without the code this computer asked there is nothing to judge the
    // answer against: the first document an answer names is not it.
    if (!context.askedCode) return std::nullopt;
    return judged(context, answers, askedQuestions(context), page);
}

std::optional<Opened> openAnswer(const Context& context, const std::string& requestID, const std::vector<OCRLine>& page)
{
    if (!context.me) return std::nullopt;
    const std::string& me = *context.me;
    Outgoing::Result result;
    try {
        IdentitySigner signer;
        const Clock& clock = context.clock ? *context.clock : SystemClock::shared();
        const SignedRead::Signature signature =
            SignedRead::result(requestID, me, signer, clock, "See what " + groupedDocumentCode(context.subject) + " answered");
        const HTTPRequest request =
            SignedRead::request(at(context, "api/requests/" + segment(requestID) + "/result"), signature, me);
        const HTTPResponse response = context.session().send(request);
        Requests::throwUnlessSuccess(response);
        result = Outgoing::resultFromBody(response.body);
    } catch (const std::exception& error) {
        // The signer has answered: nothing was left unsent, the answer is
        // only not read yet.
        return Opened{DocumentCheckState::unchecked(requestID, Requests::answerFailureText(error, context.base)),
                      std::nullopt};
    }
    return judgeAnswer(context, requestID, result, page);
}

Opened judgeAnswer(const Context& context, const std::string& requestID, const Outgoing::Result& result,
                   const std::vector<OCRLine>& page)
{
    try {
        // The directory relays the answer; only the answering mark's own
        // signature over it lets its words be shown as theirs. An answer
        // that is not theirs ends the check: reading it again changes
        // nothing.
        if (result.attestation &&
            Outgoing::checkAttestation(context.base, context.session(), requestID, result, context.subject) !=
                Outgoing::AnswerSignature::verified)
            return Opened{DocumentCheckState::closed(std::string(notTheirAnswerSentence)), std::nullopt};
        // Without the code this computer asked there is nothing to judge the
        // answer against.
        if (!context.askedCode)
            return Opened{DocumentCheckState::closed(std::string(uncheckedAnswerSentence)), std::nullopt};
        if (result.attestation && !answersAsked(context, *result.attestation))
            return Opened{DocumentCheckState::closed(std::string(Outgoing::notWhatWasAskedSentence)), requestID};
        std::optional<DocumentVerdict> found = verdict(context, result, comparisonInput(page));
        if (found) return Opened{DocumentCheckState::of(std::move(*found)), requestID};
        return Opened{DocumentCheckState::closed(std::string(noDocumentQuestionSentence)), requestID};
    } catch (const std::exception& error) {
        // What checks the answer could not be read: the answer stays, to be
        // checked again.
        return Opened{DocumentCheckState::unchecked(requestID, Requests::answerFailureText(error, context.base)),
                      std::nullopt, result};
    }
}

std::optional<Opened> recheck(const Context& context, const std::string& requestID, const Outgoing::Result& answer,
                              const std::vector<OCRLine>& page, Sleeper& sleeper, std::stop_token stop)
{
    double wait = firstWait;
    for (;;) {
        if (!sleeper.sleep(wait, stop) || stop.stop_requested()) return std::nullopt;
        Opened opened = judgeAnswer(context, requestID, answer, page);
        if (opened.state.kind != DocumentCheckState::Case::unchecked) return opened;
        wait = std::min(wait * waitGrowth, longestWait);
    }
}

std::optional<std::string> askedMark(const Context& context, const Requests::Ask& request)
{
    if (!context.me || !request.subject_locator || request.requester_locator != context.me) return std::nullopt;
    std::vector<Bytes> keys;
    for (const SignedDocument::DeviceKey& key : deviceKeys(context, *context.me)) keys.push_back(key.publicKey);
    const Requests::AskerCheck check = Requests::checkSignature(request, keys);
    if (check.kind != Requests::AskerCheck::Kind::verified || check.text != *context.me) return std::nullopt;
    return request.subject_locator;
}

std::optional<DocumentVerdict> checkedVerdict(const Context& context, const std::string& requestID,
                                              const Outgoing::Result& answers,
                                              const std::optional<PaperDiff::Input>& page)
{
    if (!context.askedCode) throw std::runtime_error(std::string(uncheckedAnswerSentence));
    Context asked = context;
    std::vector<Canonical::ClaimRequest> questions;
    if (asked.subject.empty()) {
        // Which mark was asked, and what, is taken from the request as this
        // mark signed it, never from the answer that is being judged.
        const auto subject = answers.request ? askedMark(context, *answers.request) : std::nullopt;
        if (!subject) throw std::runtime_error(std::string(uncheckedAnswerSentence));
        asked.subject = *subject;
        for (const Requests::Claim& claim : answers.request->claims) questions.push_back(Requests::claimRequest(claim));
    } else {
        questions = askedQuestions(asked);
    }
    if (std::none_of(questions.begin(), questions.end(), [&](const Canonical::ClaimRequest& question) {
            return documentCodeFromClaimKey(question.key) == asked.askedCode;
        }))
        throw std::runtime_error(std::string(uncheckedAnswerSentence));
    if (answers.attestation &&
        Outgoing::checkAttestation(asked.base, asked.session(), requestID, answers, asked.subject) !=
            Outgoing::AnswerSignature::verified)
        throw std::runtime_error(std::string(uncheckedAnswerSentence));
    return judged(asked, answers, questions, page);
}

std::optional<DocumentVerdict> sentRequestVerdict(const Url& base, const std::optional<std::string>& me,
                                                  const Outgoing::Result& result, const std::string& code,
                                                  const std::optional<PaperDiff::Input>& page, HTTPSession* http)
{
    if (!result.request) throw std::runtime_error(std::string(uncheckedAnswerSentence));
    Context context{base, me, {}};
    context.http = http;
    // The row stands for the document its request asked about; its verdict
    // is about that document, never about the first one the answer names.
    context.askedCode = code;
    return checkedVerdict(context, result.request->id, result, page);
}

std::optional<Opened> follow(const Context& context, const std::string& requestID, const std::vector<OCRLine>& page,
                             Sleeper& sleeper, std::stop_token stop)
{
    if (stop.stop_requested()) return std::nullopt;
    double wait = firstWait;
    for (;;) {
        std::optional<std::string> status;
        try {
            status = requestStatus(context, requestID);
        } catch (const std::exception&) {
            // Tried again on the same schedule, without a word.
        }
        if (status == "answered") return openAnswer(context, requestID, page);
        if (status == "declined") return Opened{DocumentCheckState::closed(std::string(declinedSentence)), std::nullopt};
        if (status == "expired") return Opened{DocumentCheckState::closed(std::string(expiredSentence)), std::nullopt};
        if (!sleeper.sleep(wait, stop) || stop.stop_requested()) return std::nullopt;
        wait = std::min(wait * waitGrowth, longestWait);
    }
}

std::string report(const Context& context, const std::string& code, const std::string& requestID, bool alsoBlock)
{
    if (!context.me) return {};
    const std::string& me = *context.me;
    const std::string subject = groupedDocumentCode(context.subject);
    const std::string audience = DirectoryClient::origin(context.base);
    std::shared_ptr<AuthContext> confirmation;
    std::optional<IdentityKey> key;
    try {
        key = IdentityKey::load();
        confirmation = IdentityKey::authContext("Report " + subject, confirmationReuseSeconds);
        const std::string reportedAt = timeString(context.now());
        const std::string reason(rawValue(ReportReason::forgedDocument));
        const Bytes signature =
            key->sign(Canonical::reportBytes(audience, me, context.subject, reason, requestID, code, reportedAt),
                      "Report " + subject, confirmation);
        const json body = {{"report",
                            {{"audience", audience},
                             {"reporter_locator", me},
                             {"reported_locator", context.subject},
                             {"reason", reason},
                             {"request_id", requestID},
                             {"document_code", code},
                             {"at", reportedAt}}},
                           {"signature", base64URLString(signature)}};
        postJSON(context, "api/marks/" + segment(me) + "/reports", body);
    } catch (const std::exception& error) {
        return Requests::requestFailureText(error, context.base);
    }
    if (!alsoBlock) return std::string(reportedSentence);
    try {
        const std::string blockedAt = timeString(context.now());
        const Bytes signature = key->sign(Canonical::askBlockBytes(audience, me, context.subject, true, blockedAt),
                                          "Block " + subject, confirmation);
        const json body = {{"block",
                            {{"audience", audience},
                             {"locator", me},
                             {"asker_locator", context.subject},
                             {"blocked", true},
                             {"at", blockedAt}}},
                           {"signature", base64URLString(signature)}};
        postJSON(context, "api/marks/" + segment(me) + "/ask-blocks", body);
    } catch (const std::exception& error) {
        return Requests::requestFailureText(error, context.base);
    }
    return std::string(reportedAndBlockedSentence);
}

} // namespace velmora::DocumentCheck
