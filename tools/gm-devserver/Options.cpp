/*
 * Turns the command-line arguments and a set of defaults into the options the server starts with,
 * and builds the --help text from the same defaults. Defaults::FromEnvironment comes first, since
 * ParseCommandLine and HelpText both take its result. ParseCommandLine collects the options in one
 * pass, then has the fault settings checked as a whole, then fills in a missing game id or secret
 * key from a config file. The first problem ends parsing with an Error worded for the user;
 * nothing is printed or started here.
 */
#include "tools/gm-devserver/Options.h"

#include <cstdlib>
#include <optional>
#include <system_error>

#include "tools/gm-devserver/Endpoints.h"
#include "tools/gm-devserver/Form.h"
#include "tools/gm-devserver/Settings.h"

namespace GmDevServer {

namespace fs = std::filesystem;
using Platform::Error;
using Platform::Result;

// The first usable base wins: an absolute XDG path, then $HOME, then the system's temporary
// folder. A relative $XDG_DATA_HOME is passed over, because it would tie the data folder to the
// directory the program is started from: "data" with a home of "/home/u" gives
// /home/u/.local/share/Brawnfield/gm-devserver. The folder is only named here, not created.
fs::path DefaultDataDir(const char* xdgDataHome, const char* home) {
    fs::path base;
    if (xdgDataHome && *xdgDataHome && fs::path(xdgDataHome).is_absolute())
        base = xdgDataHome;
    else if (home && *home)
        base = fs::path(home) / ".local" / "share";
    else
        base = fs::temp_directory_path();
    return base / "Brawnfield" / "gm-devserver";
}

// Only the data folder follows the environment at run time; the other three paths come from macros
// compiled into the program.
Defaults Defaults::FromEnvironment() {
    Defaults defaults;
    // getenv gives null for an unset variable, which DefaultDataDir treats like an empty one.
    defaults.dataDir = DefaultDataDir(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    defaults.settingsFile = fs::path(GM_DEVSERVER_SOURCE_DIR) / "settings.json";
    defaults.gameConfig = GM_DEVSERVER_GAME_CONFIG;
    defaults.shippedConfig = fs::path(GM_DEVSERVER_SOURCE_DIR) / "config.json";
    return defaults;
}

namespace {

// Both bounds are inclusive. Text that is no integer and a number out of range give the same
// nullopt, so callers have one case to report: with 0..65535, "65535" passes and "65536" does not.
// Callers that cast the result to int pass bounds that fit one.
std::optional<int64_t> Whole(const std::string& text, int64_t min, int64_t max) {
    const auto value = ParseInteger(text);
    if (!value || *value < min || *value > max) return std::nullopt;
    return value;
}

}  // namespace

// Options may come in any order. When one is repeated the last value counts, except for
// --cert-host and --fail-only, which add to their lists.
Result<CommandLine> ParseCommandLine(std::span<const std::string> args, const Defaults& defaults) {
    CommandLine line;
    ServerOptions& options = line.server;
    options.dataDir = defaults.dataDir;
    options.settingsFile = defaults.settingsFile;
    // These stay empty until their option is seen, so that "not given" can be told from any value;
    // the credentials step below depends on it.
    std::optional<fs::path> configFile;
    std::optional<int64_t> gameId;
    std::optional<std::string> secretKey;
    // The rate field holds a number either way, so this flag is what tells CheckFaults whether the
    // user asked for one.
    bool rateGiven = false;

    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        // Accepts "--name=value" as well as "--name value". The split is at the first '=', so
        // "--secret-key=a=b" gives the value "a=b". The name is cut down to the part before it,
        // which the comparisons below and the error texts use.
        if (const size_t equals = name.find('='); name.starts_with("--") && equals != std::string::npos) {
            inlineValue = name.substr(equals + 1);
            name.resize(equals);
        }
        // Takes the option's value from after the '=' or else from the next argument, whatever
        // that looks like. The second case moves i forward so the loop does not read the value as
        // an option; a branch must therefore call this once only and keep the result. Gives
        // nullopt when the arguments have run out.
        auto value = [&]() -> std::optional<std::string> {
            if (inlineValue) return inlineValue;
            if (i + 1 < args.size()) return args[++i];
            return std::nullopt;
        };
        auto needs = [&](const char* what) { return Error{name + " needs " + what}; };

        // Does not stop the loop: a mistake in another argument is still reported instead of the
        // help.
        if (name == "--help" || name == "-h") {
            line.help = true;
        } else if (name == "--http") {
            options.https = false;
        } else if (name == "--garbage") {
            options.faults.garbage = true;
        } else if (name == "--port") {
            const auto text = value();
            // Port 0 is a valid choice, so a missing or bad number has to be nullopt rather than
            // 0.
            const auto port = text ? Whole(*text, 0, 65535) : std::nullopt;
            if (!port) return needs("a port number 0..65535 (0 picks a free one)");
            options.port = static_cast<int>(*port);
        } else if (name == "--host") {
            const auto text = value();
            if (!text || text->empty()) return needs("an address such as 127.0.0.1");
            options.host = *text;
        } else if (name == "--data-dir" || name == "--settings" || name == "--config") {
            // The three path options share one value() call, and the name then picks the target.
            // None of the paths is checked for existence here.
            const auto text = value();
            if (!text || text->empty()) return needs("a path");
            if (name == "--data-dir") options.dataDir = *text;
            if (name == "--settings") options.settingsFile = *text;
            if (name == "--config") configFile = fs::path(*text);
        } else if (name == "--cert-host") {
            const auto text = value();
            if (!text || text->empty()) return needs("a host name or IP address");
            options.certificateHosts.push_back(*text);
        } else if (name == "--game-id") {
            const auto text = value();
            // The upper bound keeps the id within 32 bits although it is held in 64.
            gameId = text ? Whole(*text, 1, std::numeric_limits<int32_t>::max()) : std::nullopt;
            if (!gameId) return needs("a whole number above 0");
        } else if (name == "--secret-key") {
            secretKey = value();
            if (!secretKey || secretKey->empty()) return needs("a text");
        } else if (name == "--fail-status") {
            const auto text = value();
            // These bounds only keep the number small enough for the cast; the fault settings as a
            // whole go through CheckFaults after the loop.
            const auto status = text ? Whole(*text, 0, 999) : std::nullopt;
            if (!status) return needs("an HTTP status such as 500");
            options.faults.failStatus = static_cast<int>(*status);
        } else if (name == "--fail-rate") {
            const auto text = value();
            // Only the number format is checked at this point, not the range.
            const auto rate = text ? ParseDecimal(*text) : std::nullopt;
            if (!rate) return needs("a share between 0 and 1, such as 0.3");
            options.faults.failRate = *rate;
            rateGiven = true;
        } else if (name == "--delay-ms") {
            const auto text = value();
            const auto delay = text ? Whole(*text, 0, std::numeric_limits<int32_t>::max()) : std::nullopt;
            if (!delay) return needs("a number of milliseconds");
            options.faults.delayMs = static_cast<int>(*delay);
        } else if (name == "--fail-only") {
            const auto text = value();
            if (!text || text->empty()) return needs("endpoint names separated by commas");
            // Splits at commas and drops empty pieces: "a,,b" gives "a" and "b". The condition is
            // <= because start may equal the size after a trailing comma; that last round finds an
            // empty piece, adds nothing and moves start past the end.
            for (size_t start = 0; start <= text->size();) {
                size_t end = text->find(',', start);
                if (end == std::string::npos) end = text->size();
                if (end > start) options.faults.endpoints.push_back(text->substr(start, end - start));
                start = end + 1;
            }
        } else {
            // No branch has called value() on this path, so args[i] is still the option itself, as
            // the user typed it.
            return Error{"unknown option " + args[i] + " (see --help)"};
        }
    }
    // Leaves before the checks below, so --help works without a readable config file. The
    // credentials in the result are then not filled in.
    if (line.help) return line;

    // Has to wait until all options are read, since the settings are judged together and in any
    // order given. The checked settings that come back replace the parsed ones.
    auto faults = CheckFaults(options.faults, rateGiven);
    if (!faults) return Error{faults.ErrorMessage()};
    options.faults = std::move(*faults);

    // With both values on the command line no config file is opened, not even one named by
    // --config.
    if (!gameId || !secretKey) {
        std::error_code error;
        // A file named by --config is used without an existence test, so a mistyped path is left
        // to ReadGameCredentials instead of silently giving way to a default. The error code keeps
        // fs::exists from throwing; a failed lookup counts as "not there".
        const fs::path file = configFile                               ? *configFile
                              : fs::exists(defaults.gameConfig, error) ? defaults.gameConfig
                                                                       : defaults.shippedConfig;
        auto credentials = ReadGameCredentials(file);
        if (!credentials) return Error{"config: " + credentials.ErrorMessage()};
        // Each value is filled in only if the command line left it out: --game-id 7 with a file
        // holding id 3 and a key gives id 7 and the file's key. The file is then still named as
        // the source.
        if (!gameId) gameId = credentials->gameId;
        if (!secretKey) secretKey = credentials->secretKey;
        line.credentialsFrom = file.string();
        // A file can be read well and still lack one of the two, so each is tested again.
        if (!gameId) return Error{"no game id: " + file.string() + " has none; give --game-id"};
        if (!secretKey)
            return Error{"no secret key: " + file.string() + " has none; give --secret-key or --config"};
    } else {
        line.credentialsFrom = "command line";
    }
    // Both are set by now: either the command line gave them or the branch above returned an
    // error.
    options.gameId = *gameId;
    options.secretKey = *secretKey;
    return line;
}

// The endpoint list and the default paths are filled in from the program's own values. Port,
// limits, status codes and table columns are plain text here and must be edited by hand when they
// change elsewhere.
std::string HelpText(const Defaults& defaults) {
    std::string endpoints;
    for (const auto& name : EndpointNames())
        endpoints += std::string(endpoints.empty() ? "" : ", ") + "/" + std::string(name);
    // The text is a chain of raw strings joined around the inserted values. A piece that opens
    // with R"() starts with a literal ')' closing the "(default " before it. A ')' directly
    // followed by a double quote would end a piece early, so the help text must not contain that
    // pair.
    return R"(gm-devserver: a local GM tracker server for development and end-to-end tests.

Run it from the repository with   tools/gm-devserver/run [options]   (builds it first when needed),
or start the built program        build/default/bin/gm-devserver [options]

It answers every endpoint the game's GM client calls:
  )" + endpoints +
           R"(
assigns player ids (one per device id, kept across restarts) and A/B-test groups, hands out game settings,
remote settings and a quality setting from a settings file, and stores every report it accepts in SQLite.
Point the game's tracker address at the base URL printed at start (https://127.0.0.1:8443 by default) and
make its HTTPS client trust ca.pem from the data folder.

Options
  --port N            port to listen on (default 8443; 0 picks a free one)
  --host ADDR         address to bind (default 127.0.0.1; 0.0.0.0 to reach it from a phone, with --cert-host)
  --http              plain HTTP instead of HTTPS
  --cert-host NAME    an extra host name or IP address for the server certificate (repeatable)
  --data-dir DIR      data folder (default )" +
           defaults.dataDir.string() + R"()
                      holds ca.pem (trust this), ca-key.pem, server.pem, server-key.pem and reports.sqlite;
                      the certificates are made on first start and reused afterwards
  --settings FILE     what the handshake hands out (default )" +
           defaults.settingsFile.string() + R"()
                      {"gameSettings": {...}, "settings": {...}, "qualitySetting": 10,
                       "abTest": {"abTestId": 1, "groupCount": 2}}
                      read again whenever the file changes
  --config FILE       JSON file with the game's GM credentials: the first "gameId"/"_gameId" and
                      "secretKey"/"_secretKey" found at any depth. Default: the game's own config
                      )" +
           defaults.gameConfig.string() + R"( when it exists,
                      else )" +
           defaults.shippedConfig.string() + R"(
  --game-id N         game id to accept (overrides the config)
  --secret-key KEY    secret key to accept (overrides the config; other local users can see command
                      lines, so prefer --config)
  --help              this text

Every request must carry the right "secretKey" and "gameId"; the secret key is never logged or stored.

Fault injection (the request is then neither checked nor stored, as if the server were down)
  --fail-status CODE  answer with this HTTP status (400..599) and {"ServerReturnCode":-1}
  --fail-rate R       only this share of the requests fails (0..1, drawn per request; default 1;
                      alone it means --fail-status 500)
  --garbage           answer with a body that is not JSON (status 200 unless --fail-status is given)
  --delay-ms N        wait N ms before answering every request in scope (failing or not)
  --fail-only NAMES   limit the faults above to these endpoints, separated by commas (updateSessionDataSuccess)
Faults can be switched at run time on the dashboard (below), or through /_control, served to
loopback clients only:
  curl --cacert ca.pem https://127.0.0.1:8443/_control                      (GET: current faults)
  curl --cacert ca.pem https://127.0.0.1:8443/_control -d '{"failStatus":500,"failRate":0.3}'
  curl --cacert ca.pem https://127.0.0.1:8443/_control -d '{"reset":true}'
  keys: "failStatus", "failRate", "garbage", "delayMs", "endpoints" (list of names), "reset" (true: clear first)

Replies
  JSON objects that start with "ServerReturnCode": 0 success; 1 wrong secret key or game id (HTTP 403);
  2 malformed request (400); 3 unknown player (404); 4 unknown endpoint (404); -1 server failure (500).
  Errors carry a "Message". /initialize answers "playerId", "abTestId"/"abTestGroup" (when in a test),
  "gameSettings" and "settings" (strings holding JSON objects), "qualitySetting", "serverTime" (Unix ms).

Database (reports.sqlite; query it with sqlite3 while the server runs)
  players   one row per device: player_id, device_id, ab_test_id, ab_test_group, device details
  reports   one row per accepted request: kind (endpoint name), path, player_id, fields (the form as
            JSON, without the secret key), received_at (UTC)
  sessions  one row per play session: player_id, session_key, duration, impressions, confirmed_at
            (set by /updateSessionDataSuccess); legacy /updateSession rows carry the ad counts instead
  progress  one row per reported step: player_id, step_name, step_count, step_duration, status
  sqlite3 reports.sqlite 'SELECT player_id, SUM(duration) FROM sessions GROUP BY player_id'
  sqlite3 reports.sqlite "SELECT received_at, fields FROM reports WHERE kind = 'payment'"

Dashboard (loopback clients only, like /_control)
  Open the base URL itself in a browser, https://127.0.0.1:8443/ by default (import ca.pem into the
  browser, or accept its warning; with --http there is none). It shows the players (device, A/B group,
  attribution, advertiser id, push token), sessions with their ads, progress per level, payments,
  attribution, push tokens and every request since the start with its fields decoded, updated live;
  a player's id links to all their rows (#player=ID); the fault switches are those of /_control.
  The page is plain HTML, CSS and JavaScript built into the program; it loads nothing from elsewhere.
  The JSON it reads (GET; every table newest first, "player=ID" keeps one player's rows, "limit=N"
  up to 5000, default 200 or, with a player, 5000):
    /_api/summary       "version" (moves with every request and fault change), counts, faults
    /_api/players       device, A/B test and group, advertiser id, push token, attribution, play time
    /_api/sessions      duration, ads (summed, and the impression list), received and confirmed times
    /_api/progress      per player and step ("GameStart", "L001"...): attempts, seconds, completed
    /_api/payments  /_api/attribution  /_api/push-tokens     those reports with their fields
    /_api/requests      every tracker request since the start, refused ones too ("after=ID": newer only)
    /_api/faults        as GET /_control; POST changes the faults as POST /_control does
  Only requests naming this server in their Host header are answered (a site whose own name
  resolves to 127.0.0.1 reads nothing), and changes sent from another site's page are refused.
  The secret key never appears on the page or in the JSON: the "secretKey" field reads (hidden).

Each request gives one log line on stderr: method, path, status, time taken and its key fields
(the dashboard's reads of /_api/ only when they fail).
)";
}

}  // namespace GmDevServer
