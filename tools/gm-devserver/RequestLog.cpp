/*
 * Keeps a bounded history of requests that several threads may add to and read. Add redacts,
 * decodes and finds the player on its own copy, and takes the mutex only to number the entry,
 * store it and drop old ones. Readers take the same mutex and get copies, so no reference into the
 * queue escapes.
 */
#include "tools/gm-devserver/RequestLog.h"

#include "tools/gm-devserver/Form.h"
#include "tools/gm-devserver/Json.h"

namespace GmDevServer {

namespace {

constexpr std::string_view kHidden = "(hidden)";

// Add charges this sum and subtracts it again on removal, so a stored entry must not change, or
// _bytes would drift.
size_t TextBytes(const LoggedRequest& entry) {
    return entry.method.size() + entry.path.size() + entry.summary.size() + entry.fieldsJson.size() +
           entry.formError.size() + entry.reply.size() + entry.receivedAt.size() + 64;
}

}  // namespace

RequestLog::RequestLog(std::string secretKey) : _secretKey(std::move(secretKey)) {}

std::string RequestLog::Redacted(std::string text) const {
    // An empty key would match at every position and the loop would never end.
    if (_secretKey.empty()) return text;
    for (size_t at = text.find(_secretKey); at != std::string::npos; at = text.find(_secretKey, at)) {
        text.replace(at, _secretKey.size(), kHidden);
        // Steps over the inserted text; a key such as "hid" would otherwise be found inside it
        // again and again.
        at += kHidden.size();
    }
    return text;
}

int64_t RequestLog::Add(LoggedRequest entry, std::string_view body) {
    entry.bodyBytes = body.size();
    entry.path = Redacted(std::move(entry.path));
    entry.summary = Redacted(std::move(entry.summary));
    entry.reply = Redacted(std::move(entry.reply));
    if (!body.empty()) {
        auto form = ParseForm(body);
        if (form) {
            for (auto& field : *form) {
                if (field.name == "secretKey") {
                    field.value = kHidden;
                    continue;
                }
                // Redaction comes before the cut, which could otherwise split the key and leave
                // its first part readable.
                field.value = Redacted(std::move(field.value));
                if (field.value.size() > kMaxFieldBytes) {
                    const size_t size = field.value.size();
                    field.value.resize(kMaxFieldBytes);
                    field.value += "... (" + std::to_string(size) + " bytes in all)";
                }
                if (!entry.playerId && field.name == "playerId") entry.playerId = ParseInteger(field.value);
            }
            // FormToJson leaves the key out; here the field shows, with its value hidden.
            std::string json = "{";
            size_t kept = 0;
            for (const auto& field : *form) {
                // Tested before each field, so the last one kept may run past the limit.
                if (json.size() > kMaxFormBytes) break;
                if (json.size() > 1) json += ',';
                json += JsonString(field.name) + ':' + JsonString(field.value);
                ++kept;
            }
            if (kept < form->size())
                json +=
                    ",\"...\":" + JsonString(std::to_string(form->size() - kept) + " more fields not kept");
            entry.fieldsJson = json + '}';
        } else {
            entry.formError = Redacted(form.ErrorMessage());
        }
    }

    // A confirmation names its player in its session keys ("<player id>_<time>,...").
    if (!entry.playerId && !entry.fieldsJson.empty() && body.find("keys=") != std::string_view::npos) {
        // Parsed afresh, because the fields above may have been cut: "42_1700,42_1800" gives
        // player 42.
        if (auto form = ParseForm(body); form)
            if (const std::string* keys = FindField(*form, "keys"))
                entry.playerId = ParseInteger(std::string_view(*keys).substr(0, keys->find('_')));
    }
    // A handshake names its player only in the reply.
    if (!entry.playerId && entry.reply.find("\"playerId\"") != std::string::npos) {
        // With exceptions off, a reply cut short parses to a discarded value, which is no object.
        const auto reply = nlohmann::json::parse(entry.reply, nullptr, false);
        if (reply.is_object() && reply.contains("playerId") && reply["playerId"].is_number_integer())
            entry.playerId = reply["playerId"].get<int64_t>();
    }

    std::lock_guard lock(_mutex);
    // Numbered under the lock, so ids rise along the queue; Since relies on that.
    entry.id = ++_lastId;
    _bytes += TextBytes(entry);
    _entries.push_back(std::move(entry));
    // An entry larger than kMaxBytes by itself is dropped at once too, though its id is still
    // returned.
    while (!_entries.empty() && (_entries.size() > kMaxEntries || _bytes > kMaxBytes)) {
        _bytes -= TextBytes(_entries.front());
        _entries.pop_front();
    }
    return _lastId;
}

std::vector<LoggedRequest> RequestLog::Since(int64_t afterId, std::optional<int64_t> playerId,
                                             size_t limit) const {
    std::vector<LoggedRequest> out;
    std::lock_guard lock(_mutex);
    // Walks back from the newest and stops at the first id not above afterId: with ids 1 to 5 and
    // afterId 3 it gives 5, 4.
    for (auto it = _entries.rbegin(); it != _entries.rend() && it->id > afterId && out.size() < limit; ++it)
        if (!playerId || it->playerId == playerId) out.push_back(*it);
    return out;
}

// Counts dropped entries too; 0 before the first request.
int64_t RequestLog::LastId() const {
    std::lock_guard lock(_mutex);
    return _lastId;
}

size_t RequestLog::Size() const {
    std::lock_guard lock(_mutex);
    return _entries.size();
}

}  // namespace GmDevServer
