/*
 * Tests how an identity record is encoded and decoded, how it is saved, loaded and erased through
 * the shared RecordStorage, and how LocalIdentity sorts what a device holds into a state. The
 * storage, the secret store and the defaults are process-wide, so each storage test first creates
 * a RecordWorld, which remembers them, and then installs its own backend. smallRecord and
 * fullRecord supply the data: one has its optionals absent, the other has them filled. Failures
 * are injected at single keychain operations or single file-writing steps, and after most of them
 * the test loads again to see that the previous record survived.
 */
#include "VelmoraVault/Identity/IdentityRecord.h"
#include "VelmoraVault/Identity/LocalIdentity.h"
#include "VelmoraVault/Identity/RecordStorage.h"

#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Platform/SecretStore.h"
#include "VelmoraVault/Support/AtomicFile.h"
#include "tests/support/common/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

namespace {

// Dereferences the parse result unchecked, so the text must be a well-formed UUID literal.
Uuid uuid(const char* text) { return *Uuid::parse(text); }

// Written here in lower case, while the stored form spells record and roster UUIDs in upper case;
// comparing against these constants therefore compares values, not spelling.
const Uuid kThisDevice = uuid("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
const Uuid kOtherDevice = uuid("0f8fad5b-d9cb-469f-a165-70867728950e");

// A small record with every list filled and every optional absent. The bytes
// are chosen so that base64 texts hold "+" and "/".
IdentityRecord smallRecord()
{
    Roster roster;
    roster.version = 1;
    roster.locator = "0123456789abcdef";
    // The two bytes give the base64 text "+/8=", which the stored form spells "+\/8=" because it
    // escapes the slash.
    roster.rootPublicKey = Bytes{0xfb, 0xff};
    roster.entries.push_back(
        RosterEntry::exactly(kThisDevice, RosterEntry::Kind::device, Bytes{1, 2, 3}, "Desk", Date{1'700'000'000}));
    // The fraction is deliberate: encoding drops it, so a test that compares a decoded record with
    // this one must first set the date to the whole second 1'700'000'000.
    roster.signedAt = Date{1'700'000'000.75};

    // Admission fields are plain texts and are stored just as given. That is why the expected JSON
    // keeps this UUID in lower case and this time with milliseconds, unlike the roster's own id
    // and date.
    AdmissionFields fields{"0123456789abcdef", 1, "6ba7b810-9dad-11d1-80b4-00c04fd430c8", "AQID", "device",
                           "genesis", std::nullopt, "2023-11-14T22:13:20.000Z", ""};

    // The short byte lists make the base64 in the expected JSON easy to check by hand: 0xAA gives
    // "qg==", 0xBB gives "uw==", {9} gives "CQ==" and {7, 7} gives "Bwc=".
    return IdentityRecord("0123456789abcdef", Bytes{0xfb, 0xff}, kThisDevice, EntryKind::device,
                          JoinPath::pairedWatch, false, RosterPin{1, Bytes{9}},
                          {SignedRoster{roster, Bytes{0xAA}, Bytes{1, 2, 3}}}, {SignedAdmission{fields, Bytes{0xBB}}},
                          {}, std::nullopt, {Bytes{7, 7}}, {{"fedcba9876543210", RosterPin{3, Bytes{0}}}},
                          {{kOtherDevice, "Kitchen Mac"}}, std::nullopt);
}

// The same with every optional present and a second version.
IdentityRecord fullRecord()
{
    IdentityRecord record = smallRecord();
    Roster next = record.chain[0].roster;
    next.version = 2;
    next.previousHash = next.hash();
    // A roster entry may carry a kind this code has no name for, and it has to survive a round
    // trip. The record's own kind is stricter: the decoding test below expects "phone" to be
    // refused there.
    next.entries.push_back(RosterEntry::exactly(kOtherDevice, *RosterEntry::Kind::make("future_kind"),
                                                Bytes(91, 4), "Kitchen Mac", Date{1'700'000'100}));
    next.signedAt = Date{1'700'000'100};
    record.chain.push_back(SignedRoster{next, Bytes(64, 5), Bytes(91, 6)});
    // Replaces the fractional date from smallRecord, so that a full record equals its decoded copy
    // without further adjustment.
    record.chain[0].roster.signedAt = Date{1'700'000'000};
    record.rootIsThisDevice = true;
    record.deniedHolds = {Bytes(32, 1), Bytes(32, 2)};
    // The effective time is 259'200 seconds, or three days, after 1'700'000'000, which is the
    // 2023-11-17T22:13:20Z looked for in the round-trip test.
    record.pendingHold = PendingHold{"hold-1", 3, Bytes(32, 3), Date{1'700'259'200}};
    record.trace = TraceGeometry{"M0 0L12 4", 1536};
    record.lateArrival = Bytes(32, 8);
    record.localNames[kThisDevice] = "This Mac";
    return record;
}

std::string jsonOf(const IdentityRecord& record) { return textOf(record.encoded()); }

// The shared storage, secret store and defaults of one test, put back
// afterwards.
class RecordWorld {
public:
    // The old objects are captured in the initialiser list, before the body replaces the defaults.
    // The backend and the secret store stay as they were until the test installs its own, so a
    // test must do that before it saves anything.
    RecordWorld()
        : m_oldBackend(RecordStorage::shared().current()), m_oldSecrets(SecretStore::shared()),
          m_oldDefaults(Defaults::standard())
    {
        Defaults::setStandard(std::make_shared<FileDefaults>());
    }
    // Runs on an early return from a failed ASSERT as well, so one failing test does not hand its
    // backend to the next.
    ~RecordWorld()
    {
        RecordStorage::shared().setCurrent(m_oldBackend);
        SecretStore::setShared(m_oldSecrets);
        Defaults::setStandard(m_oldDefaults);
    }

    // Declared first, so the home exists before the constructor body creates the file defaults,
    // and is destroyed last, after the destructor body has put the shared objects back.
    test::TempHome home;

private:
    std::shared_ptr<RecordStorage::Backend> m_oldBackend;
    std::shared_ptr<SecretStore> m_oldSecrets;
    std::shared_ptr<Defaults> m_oldDefaults;
};

// One storage set-up to run the same checks against; the name only labels failures.
struct Backend {
    const char* name;
    // Installs the backend; returns the secret store behind it, if any.
    std::function<std::shared_ptr<SecretStore>(const test::TempHome&)> install;
};

// The order matters: the interrupted-write test picks the file-based keychain as kBackends[1].
const Backend kBackends[] = {
    {"memory",
     [](const test::TempHome&) {
         RecordStorage::shared().setCurrent(std::make_shared<RecordStorage::Memory>());
         // An empty keychain that must stay empty.
         SecretStore::setShared(std::make_shared<MemorySecretStore>());
         // A null store tells the caller there is no keychain item to inspect; it checks instead
         // that the keychain is still empty.
         return std::shared_ptr<SecretStore>();
     }},
    {"keychain in files",
     [](const test::TempHome&) {
         auto store = std::make_shared<FileSecretStore>(); // under the test's XDG_DATA_HOME
         SecretStore::setShared(store);
         RecordStorage::shared().setCurrent(std::make_shared<RecordStorage::KeychainBackend>());
         // Handing the store back lets the test read the raw item beneath the backend.
         return std::shared_ptr<SecretStore>(store);
     }},
    {"keychain in memory",
     [](const test::TempHome&) {
         auto store = std::make_shared<MemorySecretStore>();
         SecretStore::setShared(store);
         RecordStorage::shared().setCurrent(std::make_shared<RecordStorage::KeychainBackend>());
         return std::shared_ptr<SecretStore>(store);
     }},
};

// Runs the call and returns the sentence of the Error it throws, or an empty text when it throws
// nothing, so comparing with a real sentence also fails when no error came. Exceptions of other
// types pass through to the test framework.
template <class F> std::string failureSentence(F&& call)
{
    try {
        call();
    } catch (const Error& error) {
        return error.sentence();
    }
    return "";
}

} // namespace

TEST(IdentityRecordTest, StoredFormIsCompactSortedAndExact)
{
    // Compares the whole text, so a change of key order, spacing, escaping, UUID case or date
    // format shows up here. Empty lists are written as [], while absent optionals have no key.
    EXPECT_EQ(jsonOf(smallRecord()),
              "{\"admissions\":[{\"admission\":{\"entry_id\":\"6ba7b810-9dad-11d1-80b4-00c04fd430c8\","
              "\"entry_public_key\":\"AQID\",\"kind\":\"device\",\"locator\":\"0123456789abcdef\",\"path\":\"genesis\","
              "\"scope\":\"\",\"signed_at\":\"2023-11-14T22:13:20.000Z\",\"version\":1},\"signature\":\"uw==\"}],"
              "\"chain\":[{\"roster\":{\"entries\":[{\"addedAt\":\"2023-11-14T22:13:20Z\","
              "\"id\":\"6BA7B810-9DAD-11D1-80B4-00C04FD430C8\",\"kind\":\"device\",\"label\":\"Desk\","
              "\"publicKey\":\"AQID\"}],\"locator\":\"0123456789abcdef\",\"rootPublicKey\":\"+\\/8=\","
              "\"signedAt\":\"2023-11-14T22:13:20Z\",\"version\":1},\"signature\":\"qg==\",\"signedBy\":\"AQID\"}],"
              "\"deniedHolds\":[],\"entryID\":\"6BA7B810-9DAD-11D1-80B4-00C04FD430C8\","
              "\"foreignPins\":{\"fedcba9876543210\":{\"hash\":\"AA==\",\"version\":3}},"
              "\"joinedVia\":\"paired_watch\",\"kind\":\"device\","
              "\"localNames\":{\"0F8FAD5B-D9CB-469F-A165-70867728950E\":\"Kitchen Mac\"},"
              "\"locator\":\"0123456789abcdef\",\"pin\":{\"hash\":\"CQ==\",\"version\":1},"
              "\"rootIsThisDevice\":false,\"rootPublicKey\":\"+\\/8=\",\"unlanded\":[\"Bwc=\"]}");
}

TEST(IdentityRecordTest, RoundTripsWithAndWithoutItsOptionals)
{
    // Dates are kept to whole seconds, so a fraction does not survive.
    IdentityRecord small = smallRecord();
    IdentityRecord read = IdentityRecord::decode(small.encoded());
    // The record was written with 1'700'000'000.75 and comes back as 1'700'000'000.
    EXPECT_EQ(read.chain[0].roster.signedAt, Date{1'700'000'000});
    small.chain[0].roster.signedAt = Date{1'700'000'000};
    EXPECT_EQ(read, small);
    // The search for "null" makes sure an absent optional is left out altogether and not written
    // as an explicit null.
    for (const char* key : {"\"pendingHold\"", "\"trace\"", "\"lateArrival\"", "\"previousHash\"", "null"}) {
        EXPECT_EQ(jsonOf(small).find(key), std::string::npos) << key;
    }

    const IdentityRecord full = fullRecord();
    EXPECT_EQ(IdentityRecord::decode(full.encoded()), full);
    const std::string text = jsonOf(full);
    // The first text also pins the key order inside the hold: effectiveAt comes directly before
    // hash.
    for (const char* key : {"\"pendingHold\":{\"effectiveAt\":\"2023-11-17T22:13:20Z\",\"hash\"", "\"trace\":{",
                            "\"lateArrival\":", "\"previousHash\":", "\"kind\":\"future_kind\""}) {
        EXPECT_NE(text.find(key), std::string::npos) << key;
    }

    // A hold without an effective time leaves that key out too.
    IdentityRecord open = full;
    // Here the optional inside the hold is empty while the hold itself is present, a mix that
    // neither sample record covers.
    open.pendingHold->effectiveAt.reset();
    EXPECT_EQ(jsonOf(open).find("effectiveAt"), std::string::npos);
    EXPECT_EQ(IdentityRecord::decode(open.encoded()), open);
}

TEST(IdentityRecordTest, ReadingRefusesWhatIsMissingOrMistypedAndIgnoresTheUnknown)
{
    // Every refused case but the first two is this valid text with one edit, so a refusal can be
    // traced to that edit.
    const std::string good = jsonOf(smallRecord());
    // Changes the first occurrence only, so the searched text must be long enough to hit the right
    // place. The locator, for example, appears in the admission and the roster too, and only the
    // one followed by "pin" belongs to the record itself. A text that is not found is reported,
    // and replace then throws out_of_range.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };

    struct Case {
        const char* name;
        std::string json;
    };
    // Each case breaks one rule: a required key, a JSON type, a number's range, or the exact
    // spelling of a base64 text, UUID, name or date. "Bwc", for instance, lacks only the padding
    // of "Bwc=".
    const Case refused[] = {
        {"not JSON", "{\"locator\":"},
        {"not an object", "[]"},
        {"missing locator", replaced("\"locator\":\"0123456789abcdef\",\"pin\"", "\"pin\"")},
        {"boolean as text", replaced("\"rootIsThisDevice\":false", "\"rootIsThisDevice\":\"false\"")},
        {"version as text", replaced("\"pin\":{\"hash\":\"CQ==\",\"version\":1}", "\"pin\":{\"hash\":\"CQ==\",\"version\":\"1\"}")},
        {"version with a fraction", replaced("\"version\":3}", "\"version\":3.5}")},
        // Read as unsigned by the parser; must not wrap round to a negative version.
        {"version one past the 64-bit range", replaced("\"version\":3}", "\"version\":9223372036854775808}")},
        {"version of 2^64 - 1", replaced("\"version\":3}", "\"version\":18446744073709551615}")},
        {"bytes not base64", replaced("\"unlanded\":[\"Bwc=\"]", "\"unlanded\":[\"Bwc\"]")},
        {"UUID malformed", replaced("\"entryID\":\"6BA7B810", "\"entryID\":\"XBA7B810")},
        {"unknown entry kind", replaced("\"joinedVia\":\"paired_watch\",\"kind\":\"device\"",
                                        "\"joinedVia\":\"paired_watch\",\"kind\":\"phone\"")},
        {"unknown join path", replaced("\"paired_watch\"", "\"pairedWatch\"")},
        {"date with milliseconds", replaced("\"signedAt\":\"2023-11-14T22:13:20Z\"", "\"signedAt\":\"2023-11-14T22:13:20.000Z\"")},
        {"roster without signature", replaced("\"signature\":\"qg==\",", "")},
        {"local name keyed by a non-UUID", replaced("0F8FAD5B-D9CB-469F-A165-70867728950E", "kitchen")},
        {"list where an object belongs", replaced("\"foreignPins\":{\"fedcba9876543210\":{\"hash\":\"AA==\",\"version\":3}}",
                                                  "\"foreignPins\":[]")},
        {"null in a required field", replaced("\"deniedHolds\":[]", "\"deniedHolds\":null")},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        // The type matters as well as the throw: an error from the JSON parser or an out-of-range
        // access that escaped decode unchanged would fail here.
        EXPECT_THROW(IdentityRecord::decode(bytesOf(c.json)), IdentityRecord::DecodingError);
    }

    // Unknown keys are ignored; a lower-case UUID and an explicit null in an
    // optional field read as well.
    const std::string extra = replaced("{\"admissions\"", "{\"comment\":[1,{}],\"trace\":null,\"admissions\"");
    EXPECT_EQ(IdentityRecord::decode(bytesOf(extra)), IdentityRecord::decode(bytesOf(good)));
    const std::string lower = replaced("\"entryID\":\"6BA7B810-9DAD-11D1-80B4-00C04FD430C8\"",
                                       "\"entryID\":\"6ba7b810-9dad-11d1-80b4-00c04fd430c8\"");
    EXPECT_EQ(IdentityRecord::decode(bytesOf(lower)).entryID, kThisDevice);
    // The largest signed 64-bit number is still a version.
    const std::string largest = replaced("\"version\":3}", "\"version\":9223372036854775807}");
    // 9223372036854775807 is 2^63 - 1. Together with the refused case one higher, it fixes the
    // exact upper limit.
    EXPECT_EQ(IdentityRecord::decode(bytesOf(largest)).foreignPins.at("fedcba9876543210").version, INT64_MAX);
}

TEST(RecordStorageTest, EveryBackendSavesLoadsAndErasesAlike)
{
    for (const Backend& backend : kBackends) {
        SCOPED_TRACE(backend.name);
        // Created inside the loop, so each backend starts with a fresh home and fresh defaults,
        // and the shared objects are back in place before the next round.
        RecordWorld world;
        auto secrets = backend.install(world.home);

        EXPECT_EQ(IdentityRecord::load(), std::nullopt);
        EXPECT_FALSE(IdentityBreadcrumb::get());

        IdentityRecord first = smallRecord();
        first.chain[0].roster.signedAt = Date{1'700'000'000};
        IdentityRecord::save(first);
        // A successful save sets the breadcrumb, which was unset a few lines above.
        EXPECT_TRUE(IdentityBreadcrumb::get());
        EXPECT_EQ(IdentityRecord::load(), first);

        const IdentityRecord second = fullRecord();
        // The second save finds a record already there, so on the keychain backends it takes the
        // update path instead of the add path.
        IdentityRecord::save(second);
        EXPECT_EQ(IdentityRecord::load(), second);

        if (secrets) {
            // The item was added once, readable after the first unlock, and
            // then updated in place.
            auto item = secrets->read(RecordStorage::KeychainBackend::service, RecordStorage::KeychainBackend::account);
            // An ASSERT, because the next lines dereference the item, which a failed read need not
            // provide.
            ASSERT_EQ(item.status, Keychain::success);
            EXPECT_EQ(item.item->accessibility, Keychain::Accessibility::afterFirstUnlockThisDeviceOnly);
            EXPECT_EQ(item.item->data, second.encoded());
        }

        IdentityRecord::erase();
        EXPECT_EQ(IdentityRecord::load(), std::nullopt);
        // Erasing when nothing is stored must succeed, so callers need not check first.
        EXPECT_NO_THROW(IdentityRecord::erase());
        // The breadcrumb outlives the record on purpose: with no record and no key, it is what
        // makes classify answer restoredWithoutSecret instead of none.
        EXPECT_TRUE(IdentityBreadcrumb::get());

        // This relies on install having put a new, empty secret store in place for the memory
        // backend.
        if (!secrets) {
            // The memory backend never touched the keychain.
            EXPECT_EQ(SecretStore::shared()->read(RecordStorage::KeychainBackend::service,
                                                  RecordStorage::KeychainBackend::account)
                          .status,
                      Keychain::itemNotFound);
        }
    }
}

// Goes through add, update, read and remove in turn, failing each once. An armed failure applies
// to the next operation of its kind, so the calls that follow it work normally again.
TEST(RecordStorageTest, KeychainFailuresSurfaceAndLeaveTheOldRecord)
{
    RecordWorld world;
    auto secrets = std::make_shared<MemorySecretStore>();
    SecretStore::setShared(secrets);
    RecordStorage::shared().setCurrent(std::make_shared<RecordStorage::KeychainBackend>());

    // A failed first save stores nothing and leaves the breadcrumb unset.
    secrets->failNext(SecretStore::Operation::add, Keychain::interactionNotAllowed);
    EXPECT_EQ(failureSentence([] { IdentityRecord::save(smallRecord()); }),
              "The identity record could not be reached in the keychain (status -25308).");
    EXPECT_FALSE(IdentityBreadcrumb::get());

    const IdentityRecord old = fullRecord();
    IdentityRecord::save(old);
    // Now the item exists and the save becomes an update; when that fails, the load must still
    // give the full record from before.
    secrets->failNext(SecretStore::Operation::update, Keychain::io);
    EXPECT_THROW(IdentityRecord::save(smallRecord()), RecordStorage::KeychainBackend::Failure);
    EXPECT_EQ(IdentityRecord::load(), old);

    // A failed read must not look like an empty store. Were it reported as nullopt, a locked
    // keychain would be taken for a device without an identity.
    secrets->failNext(SecretStore::Operation::read, Keychain::interactionNotAllowed);
    try {
        IdentityRecord::load();
        ADD_FAILURE() << "a failed read gave a record";
    } catch (const RecordStorage::KeychainBackend::Failure& failure) {
        // Equality covers the status, so the backend has to pass on the keychain's own code.
        EXPECT_EQ(failure, RecordStorage::KeychainBackend::Failure(Keychain::interactionNotAllowed));
    }
    secrets->failNext(SecretStore::Operation::remove, Keychain::io);
    EXPECT_THROW(IdentityRecord::erase(), RecordStorage::KeychainBackend::Failure);
    EXPECT_EQ(IdentityRecord::load(), old);

    // Bytes that do not decode fail the load and stay as they are.
    secrets->update(RecordStorage::KeychainBackend::service, RecordStorage::KeychainBackend::account,
                    bytesOf("{\"locator\":1}"));
    // The text is valid JSON with a locator of the wrong type. Loading must throw instead of
    // answering nullopt, and must neither erase nor rewrite the bytes, which the raw read
    // afterwards confirms.
    EXPECT_THROW(IdentityRecord::load(), IdentityRecord::DecodingError);
    EXPECT_EQ(secrets->read(RecordStorage::KeychainBackend::service, RecordStorage::KeychainBackend::account).item->data,
              bytesOf("{\"locator\":1}"));
}

TEST(RecordStorageTest, AnInterruptedFileWriteLeavesTheOldRecordWhole)
{
    // These are the steps up to and including the rename. A failure at any of them must leave the
    // old file in effect; flushFolder, which comes after the rename, is tested separately below.
    for (auto step : {AtomicFile::Step::create, AtomicFile::Step::write, AtomicFile::Step::flush,
                      AtomicFile::Step::close, AtomicFile::Step::rename}) {
        SCOPED_TRACE(std::string(stepName(step)));
        RecordWorld world;
        // The file-based keychain, since only there does a save go through AtomicFile.
        kBackends[1].install(world.home);
        IdentityRecord old = smallRecord();
        old.chain[0].roster.signedAt = Date{1'700'000'000};

        {
            // Not even the first save gets through: no record, no breadcrumb.
            AtomicFile::InjectedFailure inject(step);
            EXPECT_THROW(IdentityRecord::save(old), RecordStorage::KeychainBackend::Failure);
        }
        EXPECT_EQ(IdentityRecord::load(), std::nullopt);
        EXPECT_FALSE(IdentityBreadcrumb::get());

        IdentityRecord::save(old);
        {
            // The failure is in force only within these braces, so the load that follows runs
            // undisturbed.
            AtomicFile::InjectedFailure inject(step);
            EXPECT_THROW(IdentityRecord::save(fullRecord()), RecordStorage::KeychainBackend::Failure);
        }
        EXPECT_EQ(IdentityRecord::load(), old);
    }

    // Past the rename the new record is whole and in place; only the
    // folder's flush failed, so the save stands.
    RecordWorld world;
    kBackends[1].install(world.home);
    IdentityRecord::save(fullRecord());
    IdentityRecord newer = fullRecord();
    // Only the locator differs from the record already saved, enough for the final comparison to
    // tell the new record from the old one.
    newer.locator = "00000000000000ff";
    {
        AtomicFile::InjectedFailure inject(AtomicFile::Step::flushFolder);
        EXPECT_NO_THROW(IdentityRecord::save(newer));
    }
    EXPECT_EQ(IdentityRecord::load(), newer);
}

namespace {

// A backend that notices when two writes are under way at once; it writes in
// two halves with a yield between them to widen the window.
class OverlapBackend final : public RecordStorage::Backend {
public:
    std::optional<Bytes> read() override
    {
        std::lock_guard guard(m_lock);
        return m_data;
    }
    void write(const Bytes& data) override
    {
        // fetch_add returns the count before the addition, so anything but 0 means another write
        // has entered and not yet left. The flag is never cleared, so a single overlap in the
        // whole run is enough to fail the test.
        if (m_inFlight.fetch_add(1) != 0) {
            overlapped = true;
        }
        {
            // The lock is held for each half separately. Holding it across the whole write would
            // make the backend serialise writers itself, yet it must leave room between the halves
            // for another thread to slip in.
            std::lock_guard guard(m_lock);
            // Stores the first half, rounded down: of 5 bytes, 2. A load at this moment would get
            // a cut-off record.
            m_data = Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(data.size() / 2));
        }
        std::this_thread::yield();
        {
            std::lock_guard guard(m_lock);
            m_data = data;
        }
        // Counted down only after the second half is stored, so the yield lies inside the counted
        // span.
        m_inFlight.fetch_sub(1);
    }
    void remove() override
    {
        std::lock_guard guard(m_lock);
        m_data.reset();
    }

    std::atomic<bool> overlapped{false};

private:
    std::atomic<int> m_inFlight{0};
    // Guards m_data alone. It keeps the accesses free of data races and says nothing about whether
    // whole writes overlap.
    std::mutex m_lock;
    std::optional<Bytes> m_data;
};

} // namespace

TEST(RecordStorageTest, ConcurrentSavesAreSerialised)
{
    RecordWorld world;
    // RecordWorld captured the original defaults before this replacement, so they are still the
    // ones put back at the end.
    Defaults::setStandard(std::make_shared<MemoryDefaults>());
    auto backend = std::make_shared<OverlapBackend>();
    RecordStorage::shared().setCurrent(backend);

    std::vector<IdentityRecord> records;
    for (int i = 0; i < 8; ++i) {
        IdentityRecord record = fullRecord();
        // One digit is appended, so the locators differ in their last character and the surviving
        // record can be matched to its writer.
        record.locator = "000000000000000" + std::to_string(i);
        records.push_back(record);
    }
    std::vector<std::thread> threads;
    // The threads hold references into the vector, so records must not grow or shrink until they
    // are joined.
    for (const IdentityRecord& record : records) {
        threads.emplace_back([&record] {
            // Eight threads with 25 rounds make 200 saves, all contending for the same storage.
            for (int round = 0; round < 25; ++round) {
                IdentityRecord::save(record);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(backend->overlapped.load());
    auto last = IdentityRecord::load();
    ASSERT_TRUE(last.has_value());
    // Which thread finishes last is open, but the result must equal one of the saved records in
    // full.
    EXPECT_NE(std::find(records.begin(), records.end(), *last), records.end());

    // The same through the keychain backend: a first save racing another
    // first save must not fail for finding the item already added.
    auto secrets = std::make_shared<MemorySecretStore>();
    // An empty store, so that the threads race to add the item.
    SecretStore::setShared(secrets);
    RecordStorage::shared().setCurrent(std::make_shared<RecordStorage::KeychainBackend>());
    std::atomic<int> failures{0};
    // The threads were joined above; clearing a vector of joinable threads would terminate the
    // process.
    threads.clear();
    for (const IdentityRecord& record : records) {
        threads.emplace_back([&record, &failures] {
            // An exception leaving a thread function would end the process, so errors are counted
            // here and judged after the join.
            try {
                IdentityRecord::save(record);
            } catch (const Error&) {
                ++failures;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

// The table shows the order of precedence. A record decides first, and the current key settles
// whether it can sign. Without a record, a current key is legacySingleKey only if it equals the
// legacy key, the flag is off and a legacy locator exists; otherwise it is unrecognised. With
// neither record nor current key, the breadcrumb alone separates restoredWithoutSecret from none,
// even when a legacy key is present.
TEST(LocalIdentityTest, ClassifiesEveryState)
{
    const IdentityRecord record = smallRecord();
    const Bytes key = Bytes(91, 1);
    const Bytes otherKey = Bytes(91, 2);

    // The inputs stand in the order classify takes them, followed by the expected state.
    struct Case {
        const char* name;
        std::optional<IdentityRecord> record;
        std::optional<Bytes> current;
        std::optional<Bytes> legacy;
        bool flag;
        std::optional<std::string> legacyLocator;
        bool breadcrumb;
        LocalIdentity expected;
    };
    const Case cases[] = {
        {"record and key", record, key, std::nullopt, false, std::nullopt, false, LocalIdentity::ready(record)},
        {"record, key and legacy", record, key, key, false, "00ff", true, LocalIdentity::ready(record)},
        {"record without key", record, std::nullopt, key, false, "00ff", true, LocalIdentity::cannotSign(record)},
        {"key equal to the legacy key", std::nullopt, key, key, false, "00ff", false,
         LocalIdentity::legacySingleKey("00ff")},
        {"the same with the flag", std::nullopt, key, key, true, "00ff", false, LocalIdentity::unrecognised()},
        {"legacy key differs", std::nullopt, key, otherKey, false, "00ff", false, LocalIdentity::unrecognised()},
        {"no legacy locator", std::nullopt, key, key, false, std::nullopt, false, LocalIdentity::unrecognised()},
        {"key alone", std::nullopt, key, std::nullopt, false, std::nullopt, true, LocalIdentity::unrecognised()},
        {"nothing, breadcrumb set", std::nullopt, std::nullopt, key, false, "00ff", true,
         LocalIdentity::restoredWithoutSecret()},
        {"nothing at all", std::nullopt, std::nullopt, std::nullopt, false, std::nullopt, false, LocalIdentity::none()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LocalIdentity::classify(c.record, c.current, c.legacy, c.flag, c.legacyLocator, c.breadcrumb),
                  c.expected);
    }
}

} } // namespace
