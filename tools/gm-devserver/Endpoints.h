#pragma once
// The GM tracker endpoints: what each one checks, stores and answers.
//
// Every request is a form POST whose first three fields are "clientApiVersion", "secretKey" and "gameId",
// in this order; the secret key and game id must match the server's. Every reply is a JSON object that
// starts with "ServerReturnCode":
//    0  success (HTTP 200)
//    1  wrong secret key or game id (HTTP 403)
//    2  malformed request: not a form, a field missing or of the wrong form (HTTP 400)
//    3  unknown "playerId" (HTTP 404)
//    4  unknown endpoint (HTTP 404)
//   -1  the server failed (storage error, HTTP 500; or an injected fault with its own status)
// Error replies carry a "Message" that says what was wrong. Nothing is stored for a refused request.
//
// Success replies (only what the client reads, plus nothing else):
//   /initialize        "playerId" (number), "abTestId" and "abTestGroup" (numbers, only when the player is
//                      in an A/B test), "gameSettings" and "settings" (strings holding JSON objects),
//                      "qualitySetting" (number, only when configured), "serverTime" (Unix milliseconds)
//   /updatePlayerAppsFlyerAttributes
//                      "refSource", "refCampaign", "refAdGroup", "refCreative", each only when it can be
//                      taken from the conversion data: "media_source" (or "Organic" when "af_status" is
//                      Organic), "campaign", "adset" (or "af_adset"), "af_ad"
//   /updateSessionData "Keys": the session keys of the request, all of them accepted
//   /updateSessionDataSuccess
//                      "Keys": the confirmed keys (keys the server never received are left out and logged)
//   every other one    nothing beyond "ServerReturnCode"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace GmDevServer {

class Store;
class SettingsSource;

enum ReturnCode : int {
    kSuccess = 0,
    kBadCredentials = 1,
    kMalformedRequest = 2,
    kUnknownPlayer = 3,
    kUnknownEndpoint = 4,
    kServerFailure = -1,
};

/// The endpoint names (without the slash), in the order the client's code introduces them.
std::span<const std::string_view> EndpointNames();
/// Whether `name` (without the slash) is an endpoint.
bool IsEndpoint(std::string_view name);

/// What the tracker takes from AppsFlyer conversion data (JSON object text): "refSource",
/// "refCampaign", "refAdGroup", "refCreative" in this order, each only when it can be taken (see
/// the top of this file); null when the data is not a JSON object.
using Attribution = std::vector<std::pair<std::string, std::string>>;
std::optional<Attribution> AttributionOf(std::string_view conversionData);

/// A {"ServerReturnCode": code, "Message": message} body.
std::string ErrorBody(int code, std::string_view message);

struct Reply {
    int status = 200;     ///< HTTP status
    std::string body;     ///< JSON text
    std::string summary;  ///< key fields for the request's log line; never holds the secret key
};

struct Credentials {
    int64_t gameId = 0;
    std::string secretKey;
};

class Endpoints {
public:
    /// `store` and `settings` are not owned and must outlive this.
    Endpoints(Store& store, SettingsSource& settings, Credentials credentials);
    /// Checks the frame and the fields of a form body for `endpoint`, stores what it accepts, and replies.
    Reply Handle(std::string_view endpoint, std::string_view body) const;

private:
    Store& _store;
    SettingsSource& _settings;
    Credentials _credentials;
};

}  // namespace GmDevServer
