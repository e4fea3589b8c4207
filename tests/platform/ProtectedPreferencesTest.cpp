/*
 * Checks a layer over the plain preference store that saves a check with the values it writes and
 * gives a value back only if that check fits. The check depends on a secret, either passed in or
 * kept in a file that is created when absent. Tests write through the layer, alter the closed
 * database or the secret, then reopen and expect the key to read as missing with one warning. The
 * plain store is used alongside to show that the row itself is still there.
 */
#include "platform/prefs/ProtectedPreferences.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <functional>

#include "platform/core/Console.h"
#include "tests/platform/RawSqlite.h"
#include "tests/support/TempDir.h"

using namespace Platform;
using TestSupport::RawExec;
using TestSupport::ReadFileBytes;
using TestSupport::WriteFileBytes;
namespace fs = std::filesystem;

namespace {

// Nineteen bytes: the leading NUL, 15 ASCII characters and 3 for the check mark. Without the
// length the string would be empty.
const std::string kOddText("\0nul, \"quotes\", ✓", 19);

class ProtectedPreferencesFile : public ::testing::Test {
protected:
    TestSupport::TempDir _dir;
    fs::path _file = _dir / "prefs.db";
    fs::path _secretFile = _dir / "prefs.secret";
};

// Gives two lowercase digits per byte, high half first, so 'a' (0x61) becomes "61". Taking bytes
// as unsigned char keeps both indexes within 0 to 15, even above 0x7f.
std::string Hex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST_F(ProtectedPreferencesFile, ValuesVerifyAcrossRelaunchWithTheSecretFile) {
    LogCapture log;
    {
        auto store = PreferenceStore::Open(_file);
        ProtectedPreferences prefs(*store, _secretFile);
        prefs.SetInt("CurrencyAmount", 1250);
        prefs.SetLong("Ticks", INT64_MIN + 3);
        prefs.SetFloat("Ratio", std::bit_cast<float>(0x7fc00123u));
        prefs.SetBool("Vibration", true);
        prefs.SetString("Name", kOddText);
        prefs.SetInt("Gone", 1);
        prefs.DeleteKey("Gone");
    }
    struct stat info {};
    ASSERT_EQ(::stat(_secretFile.c_str(), &info), 0);
    // st_mode also holds the file type, which the mask drops before the permissions are compared.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);

    auto store = PreferenceStore::Open(_file);
    ProtectedPreferences prefs(*store, _secretFile);
    EXPECT_TRUE(prefs.HasKey("CurrencyAmount"));
    EXPECT_EQ(prefs.GetInt("CurrencyAmount"), 1250);
    EXPECT_EQ(prefs.GetLong("Ticks"), INT64_MIN + 3);
    EXPECT_EQ(std::bit_cast<uint32_t>(prefs.GetFloat("Ratio")), 0x7fc00123u);
    EXPECT_TRUE(prefs.GetBool("Vibration"));
    EXPECT_EQ(prefs.GetString("Name"), kOddText);
    EXPECT_FALSE(prefs.HasKey("Gone"));
    EXPECT_FALSE(prefs.HasKey("Never"));
    // The plain store sees the same keys and values, and nothing else.
    EXPECT_EQ(store->Keys(),
              (std::vector<std::string>{"CurrencyAmount", "Name", "Ratio", "Ticks", "Vibration"}));
    EXPECT_EQ(store->GetInt("CurrencyAmount"), 1250);
    EXPECT_EQ(log.Entries().size(), 0u);

    // Read as another type: zero and a warning, though the value itself is genuine.
    EXPECT_EQ(prefs.GetFloat("CurrencyAmount"), 0.0f);
    EXPECT_EQ(log.Count(LogType::Warning, "'CurrencyAmount'"), 1u);
    // A wrong type fails just that read. The key still counts as present because its check fits.
    EXPECT_TRUE(prefs.HasKey("CurrencyAmount"));

    // Deleting through the plain store shows at once in prefs, so prefs must not answer from
    // values of its own.
    store->DeleteAll();
    EXPECT_FALSE(prefs.HasKey("CurrencyAmount"));
    EXPECT_EQ(prefs.GetInt("CurrencyAmount"), 0);
}

struct Tamper {
    const char* name;
    std::function<void(const fs::path&)> apply;
};

// Each entry runs with no store open, while CurrencyAmount and PlayerLevel both hold 5. The last
// one writes the same 5 again, and it must still read as missing because it did not go through the
// protected layer.
const std::vector<Tamper> kTampering = {
    {"value edited",
     [](const fs::path& f) {
         ASSERT_EQ(RawExec(f, "UPDATE prefs SET value = 999999 WHERE key = 'CurrencyAmount'"), "");
     }},
    {"check removed",
     [](const fs::path& f) {
         ASSERT_EQ(RawExec(f, "UPDATE prefs SET tag = NULL WHERE key = 'CurrencyAmount'"), "");
     }},
    {"check cut short",
     [](const fs::path& f) {
         // On a blob, substr counts bytes from 1, so 31 of the 32 remain. A correct beginning must
         // not be enough.
         ASSERT_EQ(RawExec(f, "UPDATE prefs SET tag = substr(tag, 1, 31) WHERE key = 'CurrencyAmount'"), "");
     }},
    {"check replaced",
     [](const fs::path& f) {
         ASSERT_EQ(RawExec(f, "UPDATE prefs SET tag = zeroblob(32) WHERE key = 'CurrencyAmount'"), "");
     }},
    {"check of another key with the same value",
     [](const fs::path& f) {
         // Both keys hold the int 5, so only the key name differs and the check has to depend on
         // it.
         ASSERT_EQ(RawExec(f,
                           "UPDATE prefs SET tag = (SELECT tag FROM prefs WHERE key = 'PlayerLevel') "
                           "WHERE key = 'CurrencyAmount'"),
                   "");
     }},
    {"type changed",
     [](const fs::path& f) {
         // The value and its check stay as written, so the check has to cover the type number too.
         ASSERT_EQ(RawExec(f, "UPDATE prefs SET type = 3 WHERE key = 'CurrencyAmount'"), "");
     }},
    {"written through the plain store",
     [](const fs::path& f) { PreferenceStore::Open(f)->SetInt("CurrencyAmount", 5); }},
};

TEST_F(ProtectedPreferencesFile, TamperedValueReadsAsMissingWithOneWarning) {
    const std::string secret = "a fixed secret for this test, 32b";
    for (const Tamper& tamper : kTampering) {
        SCOPED_TRACE(tamper.name);
        {
            auto store = PreferenceStore::Open(_file);
            // The cases share one database file, so rows left by the previous case are cleared
            // first.
            store->DeleteAll();
            ProtectedPreferences prefs(*store, secret);
            prefs.SetInt("CurrencyAmount", 5);
            prefs.SetInt("PlayerLevel", 5);
        }
        tamper.apply(_file);

        LogCapture log;
        auto store = PreferenceStore::Open(_file);
        ProtectedPreferences prefs(*store, secret);
        EXPECT_FALSE(prefs.HasKey("CurrencyAmount"));
        EXPECT_EQ(prefs.GetInt("CurrencyAmount"), 0);
        EXPECT_EQ(prefs.GetLong("CurrencyAmount"), 0);
        EXPECT_TRUE(store->HasKey("CurrencyAmount")) << "the edited row itself is left alone";
        EXPECT_EQ(prefs.GetInt("PlayerLevel"), 5) << "other keys still verify";
        ASSERT_EQ(log.Entries().size(), 1u);
        EXPECT_EQ(log.Count(LogType::Warning, "'CurrencyAmount'"), 1u);
        EXPECT_EQ(log.Entries()[0].text.find(secret), std::string::npos);
        // The first 8 hex digits stand for 4 bytes of the secret: "a fi" gives "61206669". The
        // warning may contain neither these nor the plain text.
        EXPECT_EQ(log.Entries()[0].text.find(Hex(secret).substr(0, 8)), std::string::npos);

        // Writing the default again (what the stat store does) makes it valid once more.
        prefs.SetInt("CurrencyAmount", 0);
        EXPECT_TRUE(prefs.HasKey("CurrencyAmount"));
        // prefs works on the store destroyed here and can't be used after this line, so a new one
        // is built below.
        store.reset();
        store = PreferenceStore::Open(_file);
        EXPECT_TRUE(ProtectedPreferences(*store, secret).HasKey("CurrencyAmount"));
        EXPECT_EQ(log.Entries().size(), 1u);
    }
}

TEST_F(ProtectedPreferencesFile, LostOrOtherSecretMakesValuesReadAsMissing) {
    std::string original;
    {
        auto store = PreferenceStore::Open(_file);
        ProtectedPreferences prefs(*store, _secretFile);
        prefs.SetInt("CurrencyAmount", 10);
        prefs.SetString("Name", "x");
        original = ReadFileBytes(_secretFile);
    }
    LogCapture log;
    {
        auto store = PreferenceStore::Open(_file);
        // Wrapped in std::string so that it is taken as the secret itself, not as the path of a
        // secret file.
        ProtectedPreferences other(*store, std::string("some other secret"));
        EXPECT_FALSE(other.HasKey("CurrencyAmount"));
        EXPECT_EQ(other.GetString("Name"), "");
    }
    EXPECT_EQ(log.Count(LogType::Warning, "'CurrencyAmount'"), 1u);
    EXPECT_EQ(log.Count(LogType::Warning, "'Name'"), 1u);

    // The secret file is gone: a new one is made, old values read as missing, new ones verify.
    fs::remove(_secretFile);
    log.Clear();
    {
        auto store = PreferenceStore::Open(_file);
        ProtectedPreferences prefs(*store, _secretFile);
        EXPECT_FALSE(prefs.HasKey("CurrencyAmount"));
        EXPECT_EQ(prefs.GetInt("CurrencyAmount"), 0);
        EXPECT_EQ(store->GetInt("CurrencyAmount"), 10) << "the stored value is not destroyed";
        // Writing again saves a check made with the new secret. Reading 11 after the reopening
        // below also needs that secret to have reached its file.
        prefs.SetInt("CurrencyAmount", 11);
    }
    EXPECT_EQ(log.Count(LogType::Warning, "'CurrencyAmount'"), 1u);
    EXPECT_EQ(ReadFileBytes(_secretFile).size(), 32u);
    EXPECT_NE(ReadFileBytes(_secretFile), original);
    {
        auto store = PreferenceStore::Open(_file);
        EXPECT_EQ(ProtectedPreferences(*store, _secretFile).GetInt("CurrencyAmount"), 11);
    }

    // A damaged secret file is kept aside and replaced.
    WriteFileBytes(_secretFile, "short");
    log.Clear();
    {
        auto store = PreferenceStore::Open(_file);
        ProtectedPreferences prefs(*store, _secretFile);
        // The 11 was written under the secret that has just been replaced, so it no longer
        // verifies.
        EXPECT_FALSE(prefs.HasKey("CurrencyAmount"));
    }
    EXPECT_EQ(log.Count(LogType::Warning, "moved to " + _secretFile.string() + ".corrupt-"), 1u);
    EXPECT_EQ(ReadFileBytes(_secretFile).size(), 32u);
    bool kept = false;
    // The end of the new name isn't known here, so the folder is searched for a matching name that
    // also holds the five original bytes.
    for (const auto& entry : fs::directory_iterator(_dir.Path()))
        kept = kept || (entry.path().filename().string().rfind("prefs.secret.corrupt-", 0) == 0 &&
                        ReadFileBytes(entry.path()) == "short");
    EXPECT_TRUE(kept);
}

TEST(ProtectedPreferencesMemory, ProtectsOverAnInMemoryStore) {
    auto store = PreferenceStore::OpenInMemory();
    ProtectedPreferences prefs(*store, std::string("secret"));
    prefs.SetInt("PlayerLevel", 3);
    EXPECT_EQ(prefs.GetInt("PlayerLevel"), 3);
    LogCapture log;
    store->SetInt("PlayerLevel", 30);
    // The same key verified earlier in this session. It must fail now, so a lookup can't rely on a
    // previous result.
    EXPECT_FALSE(prefs.HasKey("PlayerLevel"));
    EXPECT_EQ(log.Count(LogType::Warning, "'PlayerLevel'"), 1u);
}

}  // namespace
