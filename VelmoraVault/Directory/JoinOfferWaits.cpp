#include "VelmoraVault/Directory/JoinOffers.h"

namespace velmora {

namespace {

bool ended(const std::string& state) { return state == "declined" || state == "expired"; }

// Reads until the condition holds, the offer has ended or the deadline has
// come. There is no sleep here: the pacer spaces reads of one offer.
template <typename Answer, typename Read>
Answer waitFor(const DirectoryClient& client, double timeLimit, const std::function<bool(const Answer&)>& condition,
               std::stop_token stop, Read read)
{
    const Date deadline = client.clock->now().adding(timeLimit);
    while (true) {
        if (stop.stop_requested()) throw Cancelled();
        Answer answer = read();
        if (condition && condition(answer)) return answer;
        if (ended(answer.state)) return answer;
        // A limit of 0 makes exactly one read, also with a clock that has not
        // moved during it.
        if (!(client.clock->now() < deadline)) return answer;
    }
}

} // namespace

OfferStatus DirectoryClient::waitForOffer(std::string_view offerID, const Bytes& statusSecret, double timeLimit,
                                          const std::function<bool(const OfferStatus&)>& condition,
                                          std::stop_token stop) const
{
    return waitFor<OfferStatus>(*this, timeLimit, condition, stop,
                                [&] { return offerStatus(offerID, statusSecret, stop); });
}

ClaimerProgress DirectoryClient::waitForClaimer(std::string_view offerID, const Bytes& claimSignature,
                                                double timeLimit,
                                                const std::function<bool(const ClaimerProgress&)>& condition,
                                                std::stop_token stop) const
{
    return waitFor<ClaimerProgress>(*this, timeLimit, condition, stop,
                                    [&] { return claimerProgress(offerID, claimSignature, stop); });
}

} // namespace velmora
