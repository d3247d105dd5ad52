// Notice payloads: the notification's user info and the directory's answer
// when a notice is read, then the asker check on what was read.
#include "fuzz/Harness.h"

#include "VelmoraVault/Push/NoticePayload.h"
#include "VelmoraVault/Push/NoticeRead.h"
#include "VelmoraVault/Push/NoticeVerifier.h"
#include "VelmoraVault/Push/PushClient.h"
#include "VelmoraVault/Forms/MarkLocator.h"
#include "VelmoraVault/Support/JsonReader.h"

#include <nlohmann/json.hpp>

using namespace velmora;

VELMORA_FUZZ_HARNESS(notice_payload)
{
    const nlohmann::json json = JsonReader::parseOrDiscarded(fuzz::textOf(data, size));
    if (json.is_discarded())
        return;
    (void)NoticePayload::parse(json);
    fuzz::valueOrError([&] { (void)PushClient::Opened::fromJSON(json); });
    fuzz::valueOrError([&] {
        const auto read = NoticeRead::fromJSON(json);
        if (read) {
            (void)NoticeVerifier::verify(*read, "0123456789abcdef", Date{1'746'100'800},
                                         [](const Bytes& key) { return MarkLocator::of(key); });
            if (read->at)
                (void)NoticeVerifier::parseStamp(*read->at);
        }
    });
}
