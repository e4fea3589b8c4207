// gm-devserver's set-up: form decoding, command line, settings file, certificates and TLS trust.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include "tests/tools/DevServerFixture.h"
#include "tools/gm-devserver/Certificate.h"
#include "tools/gm-devserver/Form.h"
#include "tools/gm-devserver/Options.h"
#include "tools/gm-devserver/Settings.h"

using namespace DevServerTesting;
using namespace GmDevServer;
using nlohmann::json;

namespace {

// Pairs are compared by index, so the parser has to keep the order of the text and must not sort
// or group by name.
TEST(GmDevServerForm, DecodesPercentEscapesAndPlusInOrder) {
    // Splitting at "&" and "=" comes before decoding, which is why %26%3D%25 can end up as the
    // plain value "&=%". A bare plus turns into a space while %2B stays a plus, so "x+y%20z%2B1"
    // reads "x y z+1". The empty piece between the two ampersands adds no pair, and "flag" without
    // "=" gets an empty value.
    auto form = ParseForm("b=x+y%20z%2B1&a=%26%3D%25&empty=&flag&&c=%C3%A9");
    ASSERT_TRUE(form.Ok()) << form.ErrorMessage();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"b", "x y z+1"}, {"a", "&=%"}, {"empty", ""}, {"flag", ""}, {"c", "\xC3\xA9"}};
    // Stops the test on a wrong count, because the loop below indexes the form by the expected
    // size.
    ASSERT_EQ(form->size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*form)[i].name, expected[i].first);
        EXPECT_EQ((*form)[i].value, expected[i].second);
    }
    EXPECT_TRUE(ParseForm("").Ok());

    // A repeat is found however far apart the two are and however each was written.
    for (const char* broken :
         {"a=%", "a=%4", "a=%G0", "a=1%", "=value", "a=1&a=2", "%zz=1", "ab=1&x=2&y&a%62=3"}) {
        // In the last text %62 decodes to "b", so "a%62" repeats the first name "ab". Names
        // therefore have to be compared after decoding, and not just with their neighbour.
        SCOPED_TRACE(broken);
        EXPECT_FALSE(ParseForm(broken).Ok());
    }
}

TEST(GmDevServerForm, NumbersAreStrictDecimalText) {
    // An optional without a value never equals a number, so these lines also check that parsing
    // succeeded.
    EXPECT_EQ(ParseInteger("42"), 42);
    EXPECT_EQ(ParseInteger("-7"), -7);
    EXPECT_EQ(ParseDecimal("1.2"), 1.2);
    EXPECT_EQ(ParseDecimal("10"), 10.0);
    // The last text has twenty digits and exceeds 64 bits. It has to give no value, not a wrapped
    // or clamped one. "1.0" is refused although its value is whole.
    for (const char* bad : {"", " 1", "1 ", "+1", "1.0", "0x10", "1e3", "99999999999999999999"})
        EXPECT_FALSE(ParseInteger(bad).has_value()) << bad;
    // The C library's strtod would accept "1e3", "inf", "nan" and the leading space, so the parser
    // has to be stricter than that.
    for (const char* bad : {"", "1,5", "1e3", "inf", "nan", "1.2.3", " 1"})
        EXPECT_FALSE(ParseDecimal(bad).has_value()) << bad;
}

class GmDevServerOptions : public ::testing::Test {
protected:
    // Only the shipped config is written. The game config is just a path until a test creates it,
    // so by default the credentials come from the shipped file.
    void SetUp() override {
        defaults.dataDir = temp.Path() / "data";
        defaults.settingsFile = temp.Path() / "settings.json";
        defaults.gameConfig = temp.Path() / "game.json";
        defaults.shippedConfig = temp.Path() / "shipped.json";
        WriteText(defaults.shippedConfig, R"({"gameId": 1, "secretKey": "shipped-secret"})");
    }
    // Takes the arguments without a program name; an empty list is a valid command line.
    Platform::Result<CommandLine> Parse(std::vector<std::string> args) {
        return ParseCommandLine(args, defaults);
    }

    TempDir temp;
    Defaults defaults;
};

TEST_F(GmDevServerOptions, DefaultsAndEveryOption) {
    auto line = Parse({});
    ASSERT_TRUE(line.Ok()) << line.ErrorMessage();
    EXPECT_EQ(line->server.port, 8443);
    EXPECT_EQ(line->server.host, "127.0.0.1");
    EXPECT_TRUE(line->server.https);
    EXPECT_EQ(line->server.dataDir, defaults.dataDir);
    EXPECT_EQ(line->server.settingsFile, defaults.settingsFile);
    EXPECT_EQ(line->server.gameId, 1);
    EXPECT_EQ(line->server.secretKey, "shipped-secret");
    EXPECT_EQ(line->server.faults, FaultSettings{});

    line = Parse({"--port",
                  "0",
                  "--host=0.0.0.0",
                  "--http",
                  "--data-dir",
                  "/d",
                  "--settings",
                  "/s.json",
                  "--cert-host",
                  "gm.lan",
                  "--game-id",
                  "5",
                  "--secret-key",
                  "k",
                  "--fail-status",
                  "503",
                  "--fail-rate",
                  "0.3",
                  "--garbage",
                  "--delay-ms",
                  "250",
                  "--fail-only",
                  "updateSession,/performance"});
    ASSERT_TRUE(line.Ok()) << line.ErrorMessage();
    // This reference points into `line`, so it may only be used until `line` is assigned again
    // below.
    const ServerOptions& o = line->server;
    EXPECT_EQ(o.port, 0);
    EXPECT_EQ(o.host, "0.0.0.0");
    EXPECT_FALSE(o.https);
    EXPECT_EQ(o.dataDir, "/d");
    EXPECT_EQ(o.settingsFile, "/s.json");
    EXPECT_EQ(o.certificateHosts, std::vector<std::string>{"gm.lan"});
    EXPECT_EQ(o.gameId, 5);
    EXPECT_EQ(o.secretKey, "k");
    EXPECT_EQ(line->credentialsFrom, "command line");
    EXPECT_EQ(o.faults.failStatus, 503);
    EXPECT_DOUBLE_EQ(o.faults.failRate, 0.3);
    EXPECT_TRUE(o.faults.garbage);
    EXPECT_EQ(o.faults.delayMs, 250);
    // The list is split at commas and a leading slash is dropped, so "/performance" and
    // "performance" mean the same endpoint.
    EXPECT_EQ(o.faults.endpoints, (std::vector<std::string>{"updateSession", "performance"}));

    line = Parse({"--fail-rate", "0.25"});
    ASSERT_TRUE(line.Ok());
    EXPECT_EQ(line->server.faults.failStatus, 500);  // a rate alone fails with 500

    EXPECT_TRUE(Parse({"--help"})->help);
    // The help is searched for fragments only, so its wording and layout can change freely, but an
    // option added to the parser should be added to this list as well.
    const std::string help = HelpText(defaults);
    for (const char* option : {"--port", "--host", "--http", "--cert-host", "--data-dir", "--settings",
                               "--config", "--game-id", "--secret-key", "--fail-status", "--fail-rate",
                               "--garbage", "--delay-ms", "--fail-only", "/_control", "ca.pem",
                               "reports.sqlite", "tools/gm-devserver/run", "build/default/bin/gm-devserver"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

TEST_F(GmDevServerOptions, RefusesBadValues) {
    // Covers a value of the wrong type, one out of range (70000 is above the highest port, 65535),
    // an option with its value left off, and an unknown option. The last case names a config that
    // does not exist: that is an error, whereas a missing default game config just leads on to the
    // shipped one.
    const std::vector<std::vector<std::string>> cases = {
        {"--port", "x"},      {"--port", "70000"},
        {"--port"},           {"--fail-status", "200"},
        {"--fail-rate", "2"}, {"--fail-rate", "a"},
        {"--delay-ms", "-1"}, {"--fail-only", "nope"},
        {"--game-id", "0"},   {"--secret-key", ""},
        {"--bogus"},          {"--config", (defaults.dataDir / "none.json").string()},
    };
    for (const auto& args : cases) {
        auto line = Parse(args);
        EXPECT_FALSE(line.Ok()) << args[0];
        // The check above does not end the test, so this guard keeps the error message from being
        // read from a successful result.
        if (!line.Ok()) {
            EXPECT_FALSE(line.ErrorMessage().empty());
        }
    }
}

TEST_F(GmDevServerOptions, CredentialsComeFromTheGameConfigWhenItExists) {
    // The game's config may nest them and use its editor field names.
    WriteText(defaults.gameConfig,
              R"({"scene": {"ZepGmController": {"_gameId": "42", "_secretKey": "game-secret"}}})");
    // The credentials sit two objects deep and the id is a string, "42", which has to arrive as
    // the number 42. The game config now exists and wins over the shipped one.
    auto line = Parse({});
    ASSERT_TRUE(line.Ok()) << line.ErrorMessage();
    EXPECT_EQ(line->server.gameId, 42);
    EXPECT_EQ(line->server.secretKey, "game-secret");
    EXPECT_EQ(line->credentialsFrom, defaults.gameConfig.string());

    // An option replaces only its own field: the key changes while the id 42 still comes from the
    // game config.
    line = Parse({"--secret-key", "override"});
    ASSERT_TRUE(line.Ok());
    EXPECT_EQ(line->server.gameId, 42);
    EXPECT_EQ(line->server.secretKey, "override");

    // A config named on the command line wins over the game config, which still exists at this
    // point. Keys that are not credentials, such as "trackerUrl", do no harm.
    const fs::path other = temp.Path() / "other.json";
    WriteText(other, R"({"gm": {"gameId": 9, "secretKey": "other-secret", "trackerUrl": "x"}})");
    line = Parse({"--config", other.string()});
    ASSERT_TRUE(line.Ok());
    EXPECT_EQ(line->server.gameId, 9);
    EXPECT_EQ(line->server.secretKey, "other-secret");

    for (const char* broken : {R"({"gameId": 3})", R"({"gameId": "three", "secretKey": "s"})",
                               R"({"secretKey": 5, "gameId": 1})", "{"}) {
        // The broken texts are a missing key, an id that is no number, a key of the wrong type and
        // invalid JSON. Each must fail even though the game config still holds usable credentials:
        // a named config has no fallback.
        WriteText(other, broken);
        line = Parse({"--config", other.string()});
        EXPECT_FALSE(line.Ok()) << broken;
    }
}

// An absolute data home is used as it is. Empty, null (what getenv gives for an unset variable)
// and relative values all fall back to .local/share under the home directory; the XDG rules call
// for relative paths to be ignored.
TEST(GmDevServerDataDir, FollowsXdgDataHome) {
    EXPECT_EQ(DefaultDataDir("/xdg", "/home/u"), fs::path("/xdg/Brawnfield/gm-devserver"));
    EXPECT_EQ(DefaultDataDir("", "/home/u"), fs::path("/home/u/.local/share/Brawnfield/gm-devserver"));
    EXPECT_EQ(DefaultDataDir(nullptr, "/home/u"), fs::path("/home/u/.local/share/Brawnfield/gm-devserver"));
    EXPECT_EQ(DefaultDataDir("relative", "/home/u"),
              fs::path("/home/u/.local/share/Brawnfield/gm-devserver"));
}

TEST(GmDevServerSettings, ParsesWarnsAndRefuses) {
    std::vector<std::string> warnings;
    // The line arrives as a view, so the sink stores a copy that outlives the call.
    const LogSink log = [&](std::string_view line) { warnings.emplace_back(line); };
    auto settings =
        ParseSettings(R"({"_comment": "x", "gameSettings": {"trackProgress": "yes", "colour": 1, "_note": 2},
        "settings": {"b": 2, "a": 1}, "qualitySetting": 12, "abTest": {"abTestId": 4, "groupCount": 3}, "extra": 1})",
                      log);
    ASSERT_TRUE(settings.Ok()) << settings.ErrorMessage();
    // Names that start with an underscore are notes and vanish without a warning. The value of the
    // wrong type and the unknown "colour" are both reported, yet still passed on unchanged.
    EXPECT_EQ(settings->gameSettingsJson, R"({"trackProgress":"yes","colour":1})");
    EXPECT_EQ(settings->remoteSettingsJson, R"({"b":2,"a":1})");  // the file's order
    // 12 is outside the range and causes a warning, but the value is kept as written.
    EXPECT_EQ(settings->qualitySetting, 12);
    ASSERT_TRUE(settings->abTest.has_value());
    EXPECT_EQ(settings->abTest->abTestId, 4);
    EXPECT_EQ(settings->abTest->groupCount, 3);
    // Stops on a wrong count, because the next lines index the list and rely on the warnings
    // following the order of the file.
    ASSERT_EQ(warnings.size(), 4u);  // wrong type, unknown game setting, quality outside 1..10, unknown key
    EXPECT_NE(warnings[0].find("trackProgress"), std::string::npos);
    EXPECT_NE(warnings[1].find("colour"), std::string::npos);

    settings = ParseSettings("{}", log);
    ASSERT_TRUE(settings.Ok());
    EXPECT_EQ(settings->gameSettingsJson, "{}");
    // Parts that are left out stay without a value, so they can be told from parts that were set.
    EXPECT_FALSE(settings->qualitySetting.has_value());
    EXPECT_FALSE(settings->abTest.has_value());

    for (const char* broken :
         {"[]", "{", R"({"gameSettings": "{}"})", R"({"settings": [1]})", R"({"qualitySetting": 7.5})",
          R"({"abTest": {"abTestId": 0, "groupCount": 2}})",
          R"({"abTest": {"abTestId": 1, "groupCount": 0}})"}) {
        // A wrong shape is an error where an odd value was only a warning: quality 12 passes, 7.5
        // does not. Zero is refused for both the test id and the group count.
        EXPECT_FALSE(ParseSettings(broken, log).Ok()) << broken;
    }
}

// Gives only the permission bits, without the file type, so the result compares directly with
// values like 0600. The struct starts zeroed: a file that cannot be examined gives 0, which
// matches none of the modes expected here.
mode_t Mode(const fs::path& file) {
    struct stat info {};
    ::stat(file.c_str(), &info);
    return info.st_mode & 0777;
}

// The steps share one directory and build on each other, so their order matters: each call to
// EnsureCertificates meets the files the step before left behind.
TEST(GmDevServerCertificates, CreatedOnceReusedAndRepairedFromTheKeptCa) {
    TempDir temp;
    std::vector<std::string> log;
    const LogSink sink = [&](std::string_view line) { log.emplace_back(line); };
    auto files = EnsureCertificates(temp.Path(), {}, sink);
    ASSERT_TRUE(files.Ok()) << files.ErrorMessage();
    EXPECT_EQ(Mode(files->caKey), 0600u);
    EXPECT_EQ(Mode(files->serverKey), 0600u);
    EXPECT_EQ(log.size(), 2u);  // a CA and a server certificate
    // Reads the four files anew on each call. The indexes used below are 0 for the CA certificate,
    // 1 for the CA key, 2 for the server certificate and 3 for the server key.
    auto contents = [&] {
        return std::vector<std::string>{ReadText(files->caCertificate), ReadText(files->caKey),
                                        ReadText(files->serverCertificate), ReadText(files->serverKey)};
    };
    const auto first = contents();
    for (const auto& text : first) EXPECT_NE(text.find("-----BEGIN"), std::string::npos);

    // Emptied so that the check below proves the second call issued nothing.
    log.clear();
    ASSERT_TRUE(EnsureCertificates(temp.Path(), {}, sink).Ok());
    EXPECT_EQ(contents(), first);
    EXPECT_TRUE(log.empty());

    // A lost server certificate, or one that lacks a host, is reissued from the same CA.
    fs::remove(files->serverCertificate);
    ASSERT_TRUE(EnsureCertificates(temp.Path(), {}, sink).Ok());
    auto now = contents();
    // The CA has to survive the repair, because clients that already trust its certificate would
    // otherwise refuse the server.
    EXPECT_EQ(now[0], first[0]);
    EXPECT_NE(now[2], first[2]);
    const std::vector<std::string> extra = {"gm.lan"};
    // The certificate from the step before does not name gm.lan, so asking for that host forces a
    // new one. Asking again with the same host, below, must change nothing.
    ASSERT_TRUE(EnsureCertificates(temp.Path(), extra, sink).Ok());
    EXPECT_EQ(contents()[0], first[0]);
    EXPECT_NE(contents()[2], now[2]);
    now = contents();
    ASSERT_TRUE(EnsureCertificates(temp.Path(), extra, sink).Ok());
    EXPECT_EQ(contents(), now);

    // A key file copied in with loose rights is tightened; a broken CA is replaced with a new one.
    ::chmod(files->serverKey.c_str(), 0644);
    ASSERT_TRUE(EnsureCertificates(temp.Path(), extra, sink).Ok());
    EXPECT_EQ(Mode(files->serverKey), 0600u);
    WriteText(files->caCertificate, "not a certificate");
    ASSERT_TRUE(EnsureCertificates(temp.Path(), {}, sink).Ok());
    EXPECT_NE(contents()[0], first[0]);
    EXPECT_NE(contents()[0], "not a certificate");
    // `now` still holds the files signed by the old CA. A server certificate with that signature
    // could not be verified against the new CA, so it has to be replaced along with it.
    EXPECT_NE(contents()[2], now[2]);
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class GmDevServerTls : public DevServerTest {};

TEST_F(GmDevServerTls, ClientsTrustingCaPemConnectWithFullVerificationAndOthersAreRefused) {
    const std::string port = std::to_string(server->Port());
    const std::string body = EncodeForm(Framed(Device("device-tls")));
    // Address and CA file are the only things that vary between the requests, so a different
    // outcome can only come from the certificate check.
    auto request = [&](const std::string& url, const fs::path& ca) {
        CurlRequest r;
        r.url = url;
        r.body = body;
        r.caFile = ca;
        return r;
    };

    for (const std::string host : {"127.0.0.1", "localhost"}) {
        const HttpReply reply =
            Send(request("https://" + host + ":" + port + "/initialize", server->CaCertificate()));
        EXPECT_EQ(reply.code, CURLE_OK) << host << ": " << curl_easy_strerror(reply.code);
        EXPECT_EQ(reply.status, 200) << host;
    }

    // Another CA, a host name the certificate does not name, and the system's trust store all fail.
    TempDir other;
    // Made in a directory of its own, this CA has a different key and cannot vouch for the
    // server's certificate.
    auto otherFiles = EnsureCertificates(other.Path(), {}, [](std::string_view) {});
    ASSERT_TRUE(otherFiles.Ok());
    HttpReply reply = Send(request("https://127.0.0.1:" + port + "/initialize", otherFiles->caCertificate));
    EXPECT_EQ(reply.code, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(reply.code);

    CurlRequest renamed = request("https://gm.example:" + port + "/initialize", server->CaCertificate());
    // Points the made-up name at the loopback address without DNS. The connection itself then
    // works, so the failure comes from the name check and not from a failed lookup.
    renamed.resolveTo = "gm.example:" + port + ":127.0.0.1";
    reply = Send(renamed);
    EXPECT_EQ(reply.code, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(reply.code);

    reply = Send(request("https://127.0.0.1:" + port + "/initialize", {}));
    // The exact error can depend on the machine's trust store, so any failure counts. Status 0
    // shows that no HTTP answer came back.
    EXPECT_NE(reply.code, CURLE_OK);
    EXPECT_EQ(reply.status, 0);

    EXPECT_EQ(Count("reports"), "2");  // only the two trusted requests got through
}

/// Sends raw bytes over TCP and gives the one response the server answers with (head and body).
std::string RawExchange(int port, const std::string& bytes) {
    // A bare socket is used because an HTTP client library would not send a malformed request.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Limits each read to five seconds, so a silent server ends the loop instead of hanging the
    // test.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Stays empty when connecting or sending fails, and the caller's check of the status line then
    // fails.
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size())) {
        // The connection stays open (keep-alive): read the head, then as many bytes as it announces.
        char buffer[4096];
        // Until the head is complete the size is unknown; npos is larger than any answer, so the
        // loop keeps reading.
        size_t wanted = std::string::npos;
        for (ssize_t n; answer.size() < wanted && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
            answer.append(buffer, static_cast<size_t>(n));
            // Searches everything received so far, because the head may be split over several
            // reads. The length only counts if it stands before the blank line, so the same words
            // in a body are not mistaken for the header. With the head ending at 80 and a length
            // of 25, the answer is complete at 80 + 4 + 25 = 109 bytes.
            const size_t head = answer.find("\r\n\r\n");
            const size_t length = answer.find("Content-Length: ");
            if (head != std::string::npos && length != std::string::npos && length < head)
                wanted = head + 4 + std::stoul(answer.substr(length + 16));
        }
    }
    ::close(fd);
    return answer;
}

TEST_F(GmDevServerTls, PlainHttpModeServesTheSameProtocolAndAnswersBrokenHttpWithJson) {
    auto options = Options();
    options.https = false;
    StartServer(options);
    EXPECT_TRUE(server->CaCertificate().empty());
    // Searching backwards from position 0 can only match at the start, so this is a prefix check.
    ASSERT_EQ(server->BaseUrl().rfind("http://127.0.0.1:", 0), 0u) << server->BaseUrl();
    EXPECT_GT(Initialize("device-http"), 0);

    const std::string answer = RawExchange(server->Port(), "THIS IS NOT HTTP\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << answer;
    // The 4 skips the blank line after the head. Parsing without exceptions gives a discarded
    // value for bad JSON, which the object check below then reports.
    const json body = json::parse(answer.substr(answer.find("\r\n\r\n") + 4), nullptr, false);
    ASSERT_TRUE(body.is_object()) << answer;
    EXPECT_EQ(body["ServerReturnCode"], 2);
    EXPECT_TRUE(Logged("bad HTTP request"));
    // The same device has to get the same answer twice, and the malformed request must not have
    // disturbed the server.
    EXPECT_EQ(Initialize("device-http"), Initialize("device-http"));  // still serving
}

TEST(GmDevServerStart, RefusesABrokenSetupWithAClearMessage) {
    TempDir temp;
    WriteText(temp.Path() / "good.json", "{}");
    WriteText(temp.Path() / "broken.json", R"({"settings": 1})");
    // Builds options that are complete except for the settings file, so each case differs from a
    // working set-up in one point. Port 0 lets the system pick a free port.
    auto options = [&](const std::string& settings) {
        ServerOptions o;
        o.port = 0;
        o.dataDir = temp.Path() / "data";
        o.settingsFile = temp.Path() / settings;
        o.gameId = 1;
        o.secretKey = "s";
        o.log = [](std::string_view) {};
        return o;
    };
    auto started = Server::Start(options("missing.json"));
    ASSERT_FALSE(started.Ok());
    EXPECT_NE(started.ErrorMessage().find("missing.json"), std::string::npos);
    started = Server::Start(options("broken.json"));
    ASSERT_FALSE(started.Ok());
    EXPECT_NE(started.ErrorMessage().find("\"settings\" must be a JSON object"), std::string::npos);
    auto noKey = options("good.json");
    // The settings file is good here, so the refusal can only come from the empty key.
    noKey.secretKey.clear();
    EXPECT_FALSE(Server::Start(noKey).Ok());

    auto running = Server::Start(options("good.json"));
    ASSERT_TRUE(running.Ok()) << running.ErrorMessage();
    // The data directory is open to its owner only.
    EXPECT_EQ(Mode(temp.Path() / "data"), 0700u);
    auto samePort = options("good.json");
    // Port() gives the port actually bound, not the 0 that was asked for. `running` has to stay
    // alive until the end, or the port would be free again and the second start would succeed.
    samePort.port = (*running)->Port();
    started = Server::Start(samePort);
    ASSERT_FALSE(started.Ok());
    EXPECT_NE(started.ErrorMessage().find("--port"), std::string::npos);
}

}  // namespace
