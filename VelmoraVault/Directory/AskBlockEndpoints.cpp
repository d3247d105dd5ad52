/*
 * Posts two signed records to the directory: a block or unblock of an asker, and a report about
 * another locator. Each method nests its fields under one named object and puts the signature
 * beside that object, not inside it. The audience comes from the client itself, while the other
 * fields come from the caller, who must have signed matching values beforehand.
 */
#include "VelmoraVault/Directory/DirectoryClient.h"
#include "VelmoraVault/Directory/ReportReason.h"
#include "VelmoraVault/Support/Base64.h"

#include <nlohmann/json.hpp>

namespace velmora {

// Both posts send `at` as the caller gives it: the signature covers that text.

void DirectoryClient::block(const std::string& locator, const std::string& askerLocator, bool blocked,
                            const std::string& at, const Bytes& signature, std::stop_token stop) const
{
    // One record serves both directions: `blocked` false is sent as a value, not by leaving the
    // member out.
    const nlohmann::json body = {
        {"block",
         {{"audience", audience()},
          {"locator", locator},
          {"asker_locator", askerLocator},
          {"blocked", blocked},
          {"at", at}}},
        {"signature", base64URLString(signature)},
    };
    post("api/marks/" + segment(locator) + "/ask-blocks", body, {}, stop);
}

void DirectoryClient::report(const std::string& reporterLocator, const std::string& reportedLocator,
                             ReportReason reason, const std::string& requestID, const std::string& documentCode,
                             const std::string& at, const Bytes& signature, std::stop_token stop) const
{
    const nlohmann::json body = {
        {"report",
         {{"audience", audience()},
          {"reporter_locator", reporterLocator},
          {"reported_locator", reportedLocator},
          {"reason", std::string(rawValue(reason))},
          {"request_id", requestID},
          {"document_code", documentCode},
          {"at", at}}},
        {"signature", base64URLString(signature)},
    };
    // The path names the reporter; the reported locator travels in the body alone.
    post("api/marks/" + segment(reporterLocator) + "/reports", body, {}, stop);
}

} // namespace velmora
