// A writer process is killed with SIGKILL at random points, over and over, while it writes
// single values, batches and protected values. After every kill the store must open cleanly
// and hold exactly the state after the writer's last reported commit, or after the one that
// was in flight: never a mix, never a half batch, never a value without its check.
//
// The writer is a fork of the test process. That is only safe while the process has a single
// thread, which holds for this test program (ctest runs each test in its own process, and
// no test here starts threads); the child uses only its own store and ends with _exit.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <random>

#include "platform/core/Console.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/prefs/ProtectedPreferences.h"
#include "tests/support/TempDir.h"

using namespace Platform;
namespace fs = std::filesystem;

namespace {

const std::string kSecret = "kill test secret";
using State = std::map<std::string, std::string>;  // key -> "<type>:<value>"

std::string Text(uint64_t gen) {
    // Lengths up to a few pages, so some commits span several pages of the log.
    return "gen " + std::to_string(gen) + " " +
           std::string((gen * 7919) % 9000, static_cast<char>('a' + gen % 26));
}

/// What write number `gen` does, applied to the store (and, through `state`, to the model).
void Apply(uint64_t gen, PreferenceStore* store, ProtectedPreferences* prot, State* state) {
    const int g = static_cast<int>(gen);
    auto set = [&](const std::string& key, const std::string& value) {
        if (state) (*state)[key] = value;
    };
    switch (gen % 4) {
        case 0: {  // a batch over every key
            std::optional<PreferenceStore::Batch> batch;
            if (store) batch.emplace(*store);
            if (store) store->SetInt("int", g);
            set("int", "i:" + std::to_string(g));
            if (store) store->SetLong("long", -static_cast<int64_t>(gen) << 20);
            set("long", "l:" + std::to_string(-static_cast<int64_t>(gen) << 20));
            const float f = static_cast<float>(gen) / 3.0f;
            if (store) store->SetFloat("float", f);
            set("float", "f:" + std::to_string(std::bit_cast<uint32_t>(f)));
            if (store) store->SetBool("bool", gen % 8 == 0);
            set("bool", std::string("b:") + (gen % 8 == 0 ? "1" : "0"));
            if (store) store->SetString("text", Text(gen));
            set("text", "s:" + Text(gen));
            if (prot) prot->SetInt("coins", g);
            set("coins", "p:" + std::to_string(g));
            break;
        }
        case 1:
            if (store) store->SetInt("int", g);
            set("int", "i:" + std::to_string(g));
            break;
        case 2:
            if (store) store->SetString("text", Text(gen));
            set("text", "s:" + Text(gen));
            break;
        case 3:
            if (gen % 8 == 3) {
                if (prot) prot->SetInt("coins", g);
                set("coins", "p:" + std::to_string(g));
            } else {
                if (store) store->DeleteKey("long");
                if (state) state->erase("long");
            }
            break;
    }
}

State Snapshot(const fs::path& file) {
    auto store = PreferenceStore::Open(file);
    ProtectedPreferences prot(*store, kSecret);
    State state;
    for (const std::string& key : store->Keys()) {
        std::string& v = state[key];
        if (key == "coins") {
            v = prot.HasKey(key) ? "p:" + std::to_string(prot.GetInt(key)) : "p:unverified";
            continue;
        }
        switch (*store->TypeOf(key)) {
            case PrefType::Int:
                v = "i:" + std::to_string(store->GetInt(key));
                break;
            case PrefType::Long:
                v = "l:" + std::to_string(store->GetLong(key));
                break;
            case PrefType::Float:
                v = "f:" + std::to_string(std::bit_cast<uint32_t>(store->GetFloat(key)));
                break;
            case PrefType::Bool:
                v = std::string("b:") + (store->GetBool(key) ? "1" : "0");
                break;
            case PrefType::String:
                v = "s:" + store->GetString(key);
                break;
        }
    }
    return state;
}

std::string Describe(const State& state) {
    std::string out;
    for (const auto& [k, v] : state) out += k + "=" + v.substr(0, 24) + " ";
    return out;
}

[[noreturn]] void RunWriter(const fs::path& file, uint64_t firstGen, int reportFd) {
    auto store = PreferenceStore::Open(file);
    ProtectedPreferences prot(*store, kSecret);
    for (uint64_t gen = firstGen; gen < firstGen + 1000000; ++gen) {
        Apply(gen, store.get(), &prot, nullptr);
        // Reported only once the write has returned, that is, once it is committed.
        if (::write(reportFd, &gen, sizeof gen) != sizeof gen) break;
    }
    _exit(0);
}

bool ReadReport(int fd, uint64_t& gen) {
    size_t got = 0;
    while (got < sizeof gen) {
        const ssize_t n = ::read(fd, reinterpret_cast<char*>(&gen) + got, sizeof gen - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

void CopyStore(const fs::path& from, const fs::path& to) {
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(to.string() + suffix);
    for (const char* suffix : {"", "-wal"})
        if (fs::exists(from.string() + suffix)) fs::copy_file(from.string() + suffix, to.string() + suffix);
}

TEST(PreferenceStoreKill, EveryKillLeavesTheOldOrTheNewState) {
    TestSupport::TempDir dir;
    const fs::path file = dir / "prefs.db";
    const fs::path copy = dir / "check.db";
    const char* seedText = std::getenv("BRAWN_KILL_SEED");
    const unsigned seed =
        seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : std::random_device{}();
    SCOPED_TRACE("BRAWN_KILL_SEED=" + std::to_string(seed));
    std::mt19937 rng(seed);

    constexpr int kRounds = 150;
    uint64_t committed = 0;  // the last write known to be in the file
    State model;             // the store's content after write `committed`
    uint64_t promised = 0;
    int inFlightLanded = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int target = static_cast<int>(rng() % 30);  // writes to wait for; 0 kills during start-up
        const auto delay = static_cast<useconds_t>(rng() % 400);
        promised += static_cast<uint64_t>(target);

        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            RunWriter(file, committed + 1, fds[1]);
        }
        ::close(fds[1]);
        uint64_t last = committed, gen = 0;
        bool open = true;
        for (int seen = 0; seen < target && (open = ReadReport(fds[0], gen)); ++seen) last = gen;
        if (delay) ::usleep(delay);
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        while (open && ReadReport(fds[0], gen)) last = gen;
        ::close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer ended on its own";

        State old = model;
        for (uint64_t g = committed + 1; g <= last; ++g) Apply(g, nullptr, nullptr, &old);
        State next = old;
        Apply(last + 1, nullptr, nullptr, &next);

        // Most rounds check a copy, so the next writer starts on the log exactly as the killed
        // one left it (and recovers it); every tenth round checks (and cleanly closes) the file.
        const bool checkOriginal = round % 10 == 9;
        if (!checkOriginal) CopyStore(file, copy);
        LogCapture log;
        const State found = Snapshot(checkOriginal ? file : copy);
        EXPECT_EQ(log.Entries().size(), 0u) << log.Entries().front().text;
        if (found == old) {
            committed = last;
            model = std::move(old);
        } else if (found == next) {
            committed = last + 1;
            model = std::move(next);
            ++inFlightLanded;
        } else {
            FAIL() << "after write " << last << " the store holds " << Describe(found) << "\nexpected "
                   << Describe(old) << "\nor       " << Describe(next);
        }
    }
    EXPECT_GE(committed, promised);
    RecordProperty("writes", std::to_string(committed));
    RecordProperty("in_flight_landed", inFlightLanded);
}

}  // namespace
