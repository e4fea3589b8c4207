/*
 * Exercises a typed key-value store kept in a SQLite file, mostly by writing through one instance,
 * closing it and reading the same path through a new one. The fixture supplies a temporary folder
 * and the path of a database not yet created. Damage cases are plain functions that leave
 * something unusable at that path, and one loop puts them all through the same expectations.
 * LogCapture surrounds the steps under test, so the exact entry counts carry meaning. The last
 * test swaps the process-wide store and has to put the earlier one back.
 */
#include "platform/prefs/PreferenceStore.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>

#include "platform/core/Console.h"
#include "tests/platform/RawSqlite.h"
#include "tests/support/TempDir.h"

using namespace Platform;
using TestSupport::RawExec;
using TestSupport::ReadFileBytes;
using TestSupport::WriteFileBytes;
namespace fs = std::filesystem;

namespace {

// Members are initialized in declaration order, so _dir has to stay above _file, whose initializer
// joins a name onto it. GoogleTest builds a new fixture for each test, so no file carries over.
class PreferenceStoreFile : public ::testing::Test {
protected:
    TestSupport::TempDir _dir;
    fs::path _file = _dir / "prefs.db";

    /// Closes the store (if any) and opens the same file again, as the next launch would.
    std::unique_ptr<PreferenceStore> Relaunch(std::unique_ptr<PreferenceStore>& store) {
        // Callers assign the result to the same pointer. Without this reset the old connection
        // would still be open while Open runs, and would close only at that assignment.
        store.reset();
        return PreferenceStore::Open(_file);
    }

    /// Files in the folder whose name starts with `prefix`.
    std::vector<fs::path> FilesStartingWith(const std::string& prefix) const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(_dir.Path()))
            if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
        std::sort(found.begin(), found.end());
        return found;
    }
};

// Kept as bit patterns because a float comparison can't tell 0 from -0 and finds a NaN unequal to
// itself. The bits that come back are compared instead.
const std::vector<uint32_t> kFloatBits = {
    0x00000000,  // 0
    0x80000000,  // -0
    0x3dcccccd,  // 0.1f
    0x00000001,  // smallest subnormal
    0x7f7fffff,  // largest finite
    0x7f800000,  // +inf
    0xff800000,  // -inf
    0x7fc00123,  // quiet NaN with payload
    0xffa00001,  // negative signalling NaN
};

// The length 11 keeps both NUL bytes: 3 for "nul", 1, 6 for "inside", 1. Built from the literal
// alone, that string would end after "nul". The last entry is 100,003 bytes long.
const std::vector<std::string> kTexts = {
    "",
    "plain",
    "it's \"quoted\"'); DROP TABLE prefs; --",
    std::string("nul\0inside\0", 11),
    "Ünïcödé ✓ 🎮 日本語",
    "\xff\xfe\x80 not utf-8",
    std::string(100000, 'x') + "end",
};

const std::vector<std::string> kOddKeys = {"key with 'quote\"", "ключ 🎮", std::string("k\0ey", 4), "'; --",
                                           ""};

TEST_F(PreferenceStoreFile, TypedValuesComeBackExactlyAfterRelaunch) {
    LogCapture log;
    auto store = PreferenceStore::Open(_file);
    ASSERT_EQ(store->File(), _file);
    const std::vector<int> ints = {0, 1, -1, INT_MIN, INT_MAX};
    const std::vector<int64_t> longs = {0, -1, INT64_MIN, INT64_MAX, int64_t(1) << 40};
    auto write = [&] {
        for (size_t i = 0; i < ints.size(); ++i) store->SetInt("i" + std::to_string(i), ints[i]);
        for (size_t i = 0; i < longs.size(); ++i) store->SetLong("l" + std::to_string(i), longs[i]);
        for (size_t i = 0; i < kFloatBits.size(); ++i)
            store->SetFloat("f" + std::to_string(i), std::bit_cast<float>(kFloatBits[i]));
        for (size_t i = 0; i < kTexts.size(); ++i) store->SetString("s" + std::to_string(i), kTexts[i]);
        for (size_t i = 0; i < kOddKeys.size(); ++i) store->SetInt(kOddKeys[i], static_cast<int>(i) + 100);
        store->SetBool("yes", true);
        store->SetBool("no", false);
    };
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        // The fallback 7 is not among the stored ints, longs or floats, so a lost row can't pass
        // for a stored value.
        for (size_t i = 0; i < ints.size(); ++i)
            EXPECT_EQ(store->GetInt("i" + std::to_string(i), 7), ints[i]);
        for (size_t i = 0; i < longs.size(); ++i)
            EXPECT_EQ(store->GetLong("l" + std::to_string(i), 7), longs[i]);
        for (size_t i = 0; i < kFloatBits.size(); ++i)
            EXPECT_EQ(std::bit_cast<uint32_t>(store->GetFloat("f" + std::to_string(i), 7.0f)), kFloatBits[i])
                << "float #" << i;
        for (size_t i = 0; i < kTexts.size(); ++i)
            EXPECT_EQ(store->GetString("s" + std::to_string(i), "fallback"), kTexts[i]) << "text #" << i;
        for (size_t i = 0; i < kOddKeys.size(); ++i)
            EXPECT_EQ(store->GetInt(kOddKeys[i]), static_cast<int>(i) + 100);
        EXPECT_TRUE(store->GetBool("yes"));
        EXPECT_FALSE(store->GetBool("no", true));
        EXPECT_EQ(store->TypeOf("i0"), PrefType::Int);
        EXPECT_EQ(store->TypeOf("l0"), PrefType::Long);
        EXPECT_EQ(store->TypeOf("f0"), PrefType::Float);
        EXPECT_EQ(store->TypeOf("s0"), PrefType::String);
        EXPECT_EQ(store->TypeOf("no"), PrefType::Bool);
        EXPECT_EQ(store->TypeOf("missing"), std::nullopt);
        // 5 ints, 5 longs, 9 floats, 7 texts, 5 odd keys and the two bools make 33, so no two keys
        // were merged and none were added.
        EXPECT_EQ(store->Keys().size(),
                  ints.size() + longs.size() + kFloatBits.size() + kTexts.size() + kOddKeys.size() + 2);
    };
    write();
    check("same session");
    store = Relaunch(store);
    check("after relaunch");
    // The message after << is evaluated only when the comparison fails, which means an entry
    // exists, so front() is not called on an empty list.
    EXPECT_EQ(log.Entries().size(), 0u) << log.Entries().front().text;
}

TEST_F(PreferenceStoreFile, MissingKeyReadsFallbackAndWrongTypeWarnsOnce) {
    auto store = PreferenceStore::Open(_file);
    store->SetInt("int", 5);
    store->SetFloat("float", 2.5f);
    store->SetLong("long", 6);
    store->SetBool("bool", true);
    store->SetString("string", "text");

    LogCapture log;
    EXPECT_EQ(store->GetInt("absent"), 0);
    EXPECT_EQ(store->GetFloat("absent"), 0.0f);
    EXPECT_EQ(store->GetLong("absent"), 0);
    EXPECT_FALSE(store->GetBool("absent"));
    EXPECT_EQ(store->GetString("absent"), "");
    EXPECT_EQ(store->GetInt("absent", 9), 9);
    EXPECT_EQ(store->GetString("absent", "dflt"), "dflt");
    EXPECT_FALSE(store->HasKey("absent"));
    EXPECT_EQ(log.Entries().size(), 0u);

    // Every key read with every other type gives the fallback and one warning naming the key.
    const std::map<std::string, std::function<bool(const std::string&)>> readers = {
        {"int", [&](const std::string& k) { return store->GetInt(k, -3) == -3; }},
        {"float", [&](const std::string& k) { return store->GetFloat(k, -3.0f) == -3.0f; }},
        {"long", [&](const std::string& k) { return store->GetLong(k, -3) == -3; }},
        {"bool", [&](const std::string& k) { return store->GetBool(k, true) == true; }},
        {"string", [&](const std::string& k) { return store->GetString(k, "fb") == "fb"; }},
    };
    // Five stored types times four other readers gives 20 mismatched reads. For instance, "int"
    // holds 5, and GetFloat on it must give the fallback -3.0f, not a converted 5.0f.
    for (const auto& [stored, unused] : readers) {
        for (const auto& [readAs, read] : readers) {
            if (stored == readAs) continue;
            // Cleared for each pair, otherwise earlier warnings about the same key would add to
            // the count.
            log.Clear();
            EXPECT_TRUE(read(stored)) << stored << " read as " << readAs;
            EXPECT_EQ(log.Count(LogType::Warning, "'" + stored + "'"), 1u) << stored << " read as " << readAs;
            EXPECT_EQ(log.Entries().size(), 1u);
        }
        EXPECT_TRUE(store->HasKey(stored));
    }
}

TEST_F(PreferenceStoreFile, OverwriteDeleteAndDeleteAllLastAcrossRelaunch) {
    auto store = PreferenceStore::Open(_file);
    store->SetInt("a", 1);
    store->SetInt("b", 2);
    store->SetInt("c", 3);
    store->SetString("c", "now text");
    store->DeleteKey("b");
    store->DeleteKey("never there");
    store = Relaunch(store);
    EXPECT_EQ(store->Keys(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(store->TypeOf("c"), PrefType::String);
    EXPECT_EQ(store->GetString("c"), "now text");

    store->DeleteAll();
    EXPECT_TRUE(store->Keys().empty());
    store = Relaunch(store);
    EXPECT_TRUE(store->Keys().empty());
    EXPECT_FALSE(store->HasKey("a"));
    store->SetInt("a", 4);  // still usable after DeleteAll
    store = Relaunch(store);
    EXPECT_EQ(store->GetInt("a"), 4);
}

TEST_F(PreferenceStoreFile, BatchIsCommittedWhenTheOutermostBatchCloses) {
    auto store = PreferenceStore::Open(_file);
    store->SetInt("before", 1);
    {
        // Only the closing of outer may commit. When inner closes, the write of "b" and the delete
        // of "before" stay pending together with "a".
        PreferenceStore::Batch outer(*store);
        store->SetInt("a", 1);
        {
            PreferenceStore::Batch inner(*store);
            store->SetInt("b", 2);
            store->DeleteKey("before");
        }
        EXPECT_EQ(store->GetInt("b"), 2);  // visible in this session at once
        // Another connection (as a second launch would) sees nothing of the batch yet.
        auto other = PreferenceStore::Open(_file);
        // Finding "before" here shows that the delete is held back like the writes. Being declared
        // after outer, this second connection is destroyed first and is closed by the time the
        // batch commits.
        EXPECT_EQ(other->Keys(), (std::vector<std::string>{"before"}));
    }
    auto other = PreferenceStore::Open(_file);
    EXPECT_EQ(other->Keys(), (std::vector<std::string>{"a", "b"}));
    other.reset();

    { PreferenceStore::Batch empty(*store); }  // a batch without writes is fine
    store = Relaunch(store);
    EXPECT_EQ(store->GetInt("a"), 1);
    EXPECT_EQ(store->GetInt("b"), 2);
}

TEST(PreferenceStoreMemory, WorksWithoutAFile) {
    LogCapture log;
    auto store = PreferenceStore::OpenInMemory();
    EXPECT_TRUE(store->File().empty());
    {
        PreferenceStore::Batch batch(*store);
        store->SetFloat("f", 1.5f);
        store->SetString("s", std::string("a\0b", 3));
    }
    EXPECT_EQ(store->GetFloat("f"), 1.5f);
    EXPECT_EQ(store->GetString("s"), std::string("a\0b", 3));
    store->DeleteKey("f");
    EXPECT_EQ(store->Keys(), (std::vector<std::string>{"s"}));
    store->DeleteAll();
    EXPECT_TRUE(store->Keys().empty());
    EXPECT_EQ(log.Entries().size(), 0u);
}

/// A store with enough rows to span many pages.
void MakeLargeStore(const fs::path& file) {
    auto store = PreferenceStore::Open(file);
    // Declared after store, so it is destroyed first and commits while the store is still open.
    PreferenceStore::Batch batch(*store);
    // The letters start over after 'z': i = 25 gives 'z', i = 26 gives 'a'. The values come to
    // 200,000 bytes, about 49 pages of 4096 bytes.
    for (int i = 0; i < 200; ++i)
        store->SetString("key" + std::to_string(i), std::string(1000, 'a' + i % 26));
}

// The file keeps its size as long as the patch ends within it. An offset beyond the end makes
// replace throw std::out_of_range before anything is written back.
void Overwrite(const fs::path& file, size_t offset, std::string_view bytes) {
    std::string data = ReadFileBytes(file);
    data.replace(offset, bytes.size(), bytes);
    WriteFileBytes(file, data);
}

struct DamageCase {
    const char* name;
    std::function<void(const fs::path&)> make;
};

const std::vector<DamageCase> kDamage = {
    {"random bytes",
     [](const fs::path& f) {
         std::string bytes(5000, '\0');
         // A fixed seed gives the same bytes on every run. The state wraps modulo 2^32 and its top
         // byte is used: the first step gives 3554416254, so the first byte is 0xd3.
         uint32_t x = 12345;
         for (char& c : bytes) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
         WriteFileBytes(f, bytes);
     }},
    {"a text file",
     [](const fs::path& f) { WriteFileBytes(f, "these are not the preferences you are looking for\n"); }},
    {"truncated to half",
     [](const fs::path& f) {
         MakeLargeStore(f);
         fs::resize_file(f, fs::file_size(f) / 2);
     }},
    {"truncated inside the header",
     [](const fs::path& f) {
         MakeLargeStore(f);
         // SQLite's header is 100 bytes long, so 60 keeps the magic string at its start but cuts
         // off later fields.
         fs::resize_file(f, 60);
     }},
    {"magic overwritten",
     [](const fs::path& f) {
         MakeLargeStore(f);
         Overwrite(f, 0, "SQLite format 2");
     }},
    {"page size damaged",
     [](const fs::path& f) {
         MakeLargeStore(f);
         // SQLite keeps the page size at offset 16 as a big-endian 16-bit number. 0x1234 is 4660,
         // which is not a power of two as the format requires.
         Overwrite(f, 16, "\x12\x34");
     }},
    {"b-tree page damaged",
     [](const fs::path& f) {
         MakeLargeStore(f);
         // With pages of 4096 bytes this is the start of page 2, so the header and the schema root
         // on page 1 stay whole. A b-tree page begins with its type byte, and 0xee is no valid
         // type.
         Overwrite(f, 4096, std::string(64, '\xee'));
     }},
    {"a folder in its place", [](const fs::path& f) { fs::create_directory(f); }},
    {"another program's database",
     [](const fs::path& f) { ASSERT_EQ(RawExec(f, "CREATE TABLE scores(name TEXT, points INTEGER)"), ""); }},
    {"same table name, other columns",
     [](const fs::path& f) {
         ASSERT_EQ(RawExec(f,
                           "CREATE TABLE prefs(key TEXT, value TEXT); PRAGMA application_id=1114795600;"
                           "PRAGMA user_version=1;"),
                   "");
     }},
    {"unknown version",
     [](const fs::path& f) {
         // The temporary store is destroyed at the end of this statement, so the file is closed
         // before RawExec changes it.
         PreferenceStore::Open(f)->SetInt("x", 1);
         ASSERT_EQ(RawExec(f, "PRAGMA user_version=7"), "");
     }},
    {"extra trigger",
     [](const fs::path& f) {
         PreferenceStore::Open(f)->SetInt("x", 1);
         // The table is genuine here, but the trigger would empty it after an insert, so an added
         // schema object alone must make the file unusable.
         ASSERT_EQ(RawExec(f, "CREATE TRIGGER t AFTER INSERT ON prefs BEGIN DELETE FROM prefs; END"), "");
     }},
};

TEST_F(PreferenceStoreFile, UnusableFileIsMovedAsideAndAFreshStoreStarts) {
    for (const DamageCase& damage : kDamage) {
        SCOPED_TRACE(damage.name);
        for (const auto& entry : fs::directory_iterator(_dir.Path())) fs::remove(entry.path());
        damage.make(_file);
        // Leftover companion files would be moved aside too and break the count of one below.
        // Removing a file that isn't there is not an error.
        fs::remove(_file.string() + "-wal");
        fs::remove(_file.string() + "-shm");
        const std::string original = ReadFileBytes(_file);

        LogCapture log;
        auto store = PreferenceStore::Open(_file);
        const auto aside = FilesStartingWith("prefs.db.corrupt-");
        // A failed ASSERT leaves the test, which keeps aside[0] below from indexing an empty list.
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(ReadFileBytes(aside[0]) == original) << "the old file is kept unchanged";
        ASSERT_EQ(log.Entries().size(), 1u);
        EXPECT_EQ(log.Entries()[0].type, LogType::Warning);
        EXPECT_NE(log.Entries()[0].text.find("moved to " + aside[0].string()), std::string::npos)
            << log.Entries()[0].text;

        EXPECT_EQ(store->File(), _file);
        EXPECT_TRUE(store->Keys().empty());
        store->SetInt("fresh", 42);
        store = Relaunch(store);
        EXPECT_EQ(store->GetInt("fresh"), 42);
        EXPECT_EQ(log.Entries().size(), 1u) << "the fresh store opens cleanly";
    }
}

TEST_F(PreferenceStoreFile, CompanionFilesMoveWithTheFileAndNothingIsOverwritten) {
    WriteFileBytes(_file, "garbage one");
    WriteFileBytes(_file.string() + "-wal", "old log");
    WriteFileBytes(_file.string() + "-shm", "old index");
    LogCapture log;
    auto store = PreferenceStore::Open(_file);
    // When the last connection closes, SQLite normally removes the -wal and -shm files, so the
    // second move has just the database to take: 3 files and then 1 make the 4 counted below.
    store.reset();
    WriteFileBytes(_file, "garbage two");  // damaged again within the same second
    store = PreferenceStore::Open(_file);
    EXPECT_EQ(log.Count(LogType::Warning, "moved to"), 2u);

    const auto aside = FilesStartingWith("prefs.db.corrupt-");
    // Contents are compared because the end of each new name isn't known here. If both moves chose
    // the same name, one garbage text would be lost.
    std::set<std::string> contents;
    for (const auto& p : aside) contents.insert(ReadFileBytes(p));
    EXPECT_TRUE(contents.count("garbage one"));
    EXPECT_TRUE(contents.count("garbage two"));
    EXPECT_TRUE(contents.count("old log")) << "the -wal file went with its database";
    EXPECT_TRUE(contents.count("old index"));
    EXPECT_EQ(aside.size(), 4u);
}

// SQLite accepts a zero-length file as a new, empty database, so neither a warning nor a move may
// result.
TEST_F(PreferenceStoreFile, EmptyFileIsAFreshStoreNotDamage) {
    WriteFileBytes(_file, "");
    LogCapture log;
    auto store = PreferenceStore::Open(_file);
    store->SetInt("x", 1);
    store = Relaunch(store);
    EXPECT_EQ(store->GetInt("x"), 1);
    EXPECT_EQ(log.Entries().size(), 0u);
    EXPECT_TRUE(FilesStartingWith("prefs.db.corrupt-").empty());
}

TEST_F(PreferenceStoreFile, UndecodableRowsAreSkippedWithAWarningEach) {
    auto store = PreferenceStore::Open(_file);
    store->SetInt("good", 5);
    store->SetString("text", "kept");
    store.reset();
    // Columns are key, type, value, tag. The rows to be skipped have an unknown type 9, text under
    // type 1, 2^40 as an int (beyond INT_MAX), 5 as a bool, a real number under type 2, and NULL
    // as a string. The last row is valid although the store didn't write it.
    ASSERT_EQ(RawExec(_file,
                      "INSERT INTO prefs VALUES ('badtype', 9, 1, NULL);"
                      "INSERT INTO prefs VALUES ('intastext', 1, 'abc', NULL);"
                      "INSERT INTO prefs VALUES ('intrange', 1, 1099511627776, NULL);"
                      "INSERT INTO prefs VALUES ('bool5', 4, 5, NULL);"
                      "INSERT INTO prefs VALUES ('floatreal', 2, 1.5, NULL);"
                      "INSERT INTO prefs VALUES ('strnull', 5, NULL, NULL);"
                      "INSERT INTO prefs VALUES ('handtext', 5, 'typed by hand', NULL);"),
              "");
    LogCapture log;
    store = PreferenceStore::Open(_file);
    EXPECT_EQ(store->Keys(), (std::vector<std::string>{"good", "handtext", "text"}));
    EXPECT_EQ(store->GetInt("good"), 5);
    EXPECT_EQ(store->GetString("handtext"), "typed by hand");
    for (const char* bad : {"badtype", "intastext", "intrange", "bool5", "floatreal", "strnull"})
        EXPECT_EQ(log.Count(LogType::Warning, "'" + std::string(bad) + "'"), 1u) << bad;
    EXPECT_EQ(log.Entries().size(), 6u);
    EXPECT_TRUE(FilesStartingWith("prefs.db.corrupt-").empty()) << "bad rows do not condemn the file";

    store->DeleteKey("badtype");   // removes the row it could not read
    store->SetInt("intrange", 3);  // replaces it
    log.Clear();
    store = Relaunch(store);
    // Of the six bad rows one was deleted and one replaced by a valid int, which leaves four to
    // warn about.
    EXPECT_EQ(log.Entries().size(), 4u);
    EXPECT_EQ(store->GetInt("intrange"), 3);
}

TEST_F(PreferenceStoreFile, TheFileAndItsWalFilesAreForTheUserAlone) {
    auto mode = [](const fs::path& f) { return fs::status(f).permissions() & fs::perms::all; };
    auto store = PreferenceStore::Open(_file);
    store->SetString("gmDeviceId", "5f0c1d2e");
    // The companion files are there while a connection is open, so their modes are checked before
    // the reset below.
    ASSERT_TRUE(fs::exists(_file.string() + "-wal")) << "open in WAL mode";
    for (const char* suffix : {"", "-wal", "-shm"})
        EXPECT_EQ(mode(_file.string() + suffix), fs::perms(0600)) << suffix;
    // A store made world-readable (by an older version) is put back.
    store.reset();
    fs::permissions(_file, fs::perms(0644));
    store = Relaunch(store);
    EXPECT_EQ(store->GetString("gmDeviceId"), "5f0c1d2e");
    EXPECT_EQ(mode(_file), fs::perms(0600));
}

TEST_F(PreferenceStoreFile, MissingFoldersAreCreated) {
    const fs::path deep = _dir / "a" / "b" / "prefs.db";
    LogCapture log;
    // Neither "a" nor "b" exists yet. The temporary store closes at the end of the statement, so
    // the next line has to read from disk.
    PreferenceStore::Open(deep)->SetBool("x", true);
    EXPECT_TRUE(PreferenceStore::Open(deep)->GetBool("x"));
    EXPECT_EQ(log.Entries().size(), 0u);
}

TEST(Prefs, GetBeforeInstallWarnsOnceAndUsesMemory) {
    // Takes out whatever store is installed so that Get finds none. It is given back at the end
    // because tests in the same process share it.
    auto previous = Prefs::Install(nullptr);
    {
        LogCapture log;
        PreferenceStore& first = Prefs::Get();
        first.SetInt("x", 1);
        // The second Get returns the store made by the first, so x is found and no second warning
        // appears.
        EXPECT_EQ(Prefs::Get().GetInt("x"), 1);
        EXPECT_EQ(log.Count(LogType::Warning), 1u);
        EXPECT_TRUE(first.File().empty());

        auto installed = PreferenceStore::OpenInMemory();
        PreferenceStore* raw = installed.get();
        auto fallback = Prefs::Install(std::move(installed));
        // Install hands back ownership of the store it replaces. Holding it in fallback keeps the
        // reference first valid.
        EXPECT_EQ(fallback.get(), &first);
        EXPECT_EQ(&Prefs::Get(), raw);
        // The returned owner is a temporary, so the store behind raw is destroyed at the end of
        // this line and raw must not be dereferenced afterwards.
        EXPECT_EQ(Prefs::Install(nullptr).get(), raw);
        EXPECT_EQ(log.Count(LogType::Warning), 1u);
    }
    Prefs::Install(std::move(previous));
}

}  // namespace
