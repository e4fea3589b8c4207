/*
 * Turns the launcher's argument list into one Options value or one error message, and holds the
 * help text. ParseOptions reads the arguments once from left to right, sends numeric text through
 * ParseNumber and ParseSize, and returns at the first bad argument, even when --help came before
 * it. Rules that tie options together run after the loop, because options may come in any order.
 * Parsing only fills the result: printing, choosing a display and starting the game are left to
 * main.
 */
#include "app/Options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>

namespace Brawnfield::App {

namespace {
// Succeeds only when the whole text is one number. from_chars stops at the first character it
// cannot use, so "12abc" parses as 12 with "abc" left over, and the end pointer check refuses it.
// Empty text, leading spaces, a leading plus and values too large for T fail as well. Use `out`
// only after true: in the "12abc" case it has already been written.
template <class T>
bool ParseNumber(std::string_view text, T& out) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// "540x1170": both sides whole numbers from 1 to 16384.
bool ParseSize(std::string_view text, int& width, int& height) {
    // Splits at the first 'x', lower case only. In "540x1170x2" the height text becomes "1170x2",
    // which ParseNumber refuses.
    const size_t x = text.find('x');
    if (x == std::string_view::npos) return false;
    // Parsed into locals so that the caller's width and height stay untouched unless both sides
    // are valid.
    int w = 0, h = 0;
    // For "540x" the second substr starts exactly at the end of the text, which is allowed and
    // gives an empty view, so the parse fails instead of substr throwing.
    if (!ParseNumber(text.substr(0, x), w) || !ParseNumber(text.substr(x + 1), h)) return false;
    if (w < 1 || h < 1 || w > 16384 || h > 16384) return false;
    width = w;
    height = h;
    return true;
}
}  // namespace

// Kept in step with the code by hand. An option added to ParseOptions needs its entry here, and a
// changed default has to be changed here too: the bot skill of 1 is set in Options, the 3 levels
// without a display in main.
std::string UsageText() {
    return "Usage: brawnfield [options]\n"
           "\n"
           "Plays Brawnfield in a window. Without a display it plays headless with the bot.\n"
           "\n"
           "Options:\n"
           "  --headless          run without a window, on a virtual clock, as fast as possible; the\n"
           "                      bot plays (nobody can touch it) unless --frames ends the run\n"
           "  --offscreen         draw every frame without a window, on a virtual clock; the bot\n"
           "                      plays unless --frames or --screenshot ends the run\n"
           "  --autoplay          let a bot touch, steer and play on\n"
           "  --bot-skill S       how well the bot plays, from 0 (picks the wrong doors, loses) to 1\n"
           "                      (the default: picks what the obstacles ahead need)\n"
           "  --levels N          quit after N levels; 0 = no limit (the default; 3 where there is\n"
           "                      no display)\n"
           "  --frames N          quit after N frames (or capture frame N with --screenshot)\n"
           "  --screenshot FILE   render offscreen and write frame N (see --frames) as PNG\n"
           "  --data-dir DIR      keep the saved game in DIR (default: ~/.local/share/Brawnfield)\n"
           "  --config FILE       JSON file whose keys override resources/config/game.json\n"
           "  --resources DIR     the resources folder (default: the one installed with the program, else\n"
           "                      the source tree's)\n"
           "  --scene PATH        load this scene file of the resources (e.g. Scenes/RenderDemo)\n"
           "  --level NAME        play only the level Levels/Level_NAME, over and over (e.g. 4, the\n"
           "                      finale, or Creative, where F2 cycles the environment presets)\n"
           "  --window WxH        window size in screen points (default: phone-shaped, fitted to\n"
           "                      the display)\n"
           "  --offline           behave as if there were no network\n"
           "  --seed N            seed of the random generator: same seed, same run (default: drawn from\n"
           "                      the system; every level line names it)\n"
           "  --log-level LEVEL   print log lines from LEVEL up: debug, info, warning (default) or error\n"
           "  --verbose           the same as --log-level debug\n"
           "  --debug-panel       open the debug panel at start (backquote or F1 toggles it)\n"
           "  --check-levels      build every level of the level list headless, print its length, its\n"
           "                      pieces and its problems, and quit (exit code 1 when a level has an\n"
           "                      error)\n"
           "  --mute              no sound (the configuration's audio.muted does the same)\n"
           "  --record-audio FILE mix the sound on the game's clock into FILE (a WAV) instead of playing "
           "it,\n"
           "                      with the list of what played when in FILE's name + .cues.tsv; works\n"
           "                      headless too\n"
           "  --record FILE       record the run into FILE: the saved game it starts from, every frame's\n"
           "                      length, input and network reply (a tester's bug report)\n"
           "  --replay FILE       play a recording again, exactly, in a fresh data folder (--data-dir names\n"
           "                      it, by default a temporary one); prints the game's state hash at its end.\n"
           "                      Headless, offscreen or --screenshot (default: the last frame); in a "
           "window\n"
           "                      at the recorded pace. The seed, settings and bot are the recording's\n"
           "  --verify            with --replay: check the state at the recorded checkpoints and name the\n"
           "                      frame where the run diverged (exit status 3 when it did)\n"
           "  --partial           with --replay: also play a recording that stops without its end (the game\n"
           "                      crashed or was killed while recording), as far as it goes\n"
           "  --help              show this text\n";
}

// Expects the arguments without the program name, as main passes them. The result holds either
// options with an empty error or no options with a message. A repeated option overwrites the
// earlier one, so "--frames 5 --frames 9" gives 9, and of --verbose and --log-level the last one
// counts.
ParseResult ParseOptions(const std::vector<std::string>& args) {
    Options o;
    // botSkill defaults to 1, so its value cannot show whether "--bot-skill 1" was given; the
    // --replay check below needs to know.
    bool botSkillGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the option's value and moves `i` past it, so the loop does
        // not read it again as an option. The text is taken as it stands, which lets "--levels -5"
        // reach the number check. At the end of the list it returns false and leaves `out` alone.
        auto value = [&](std::string& out) -> bool {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        // New for each argument: when a value is missing, the messages below show '' and not the
        // value of an earlier option.
        std::string v;
        if (a == "--help" || a == "-h")
            o.help = true;
        else if (a == "--headless")
            o.headless = true;
        else if (a == "--offscreen")
            o.offscreen = true;
        else if (a == "--autoplay")
            o.autoplay = true;
        else if (a == "--offline")
            o.offline = true;
        else if (a == "--verbose")
            o.logLevel = Platform::LogLevel::Debug;
        else if (a == "--debug-panel")
            o.debugPanel = true;
        else if (a == "--check-levels")
            o.checkLevels = true;
        else if (a == "--mute")
            o.mute = true;
        else if (a == "--verify")
            o.verify = true;
        else if (a == "--partial")
            o.partial = true;
        else if (a == "--log-level") {
            if (!value(v)) return {std::nullopt, "--log-level needs a level: debug, info, warning or error"};
            const auto level = Platform::ParseLogLevel(v);
            if (!level)
                return {std::nullopt, "--log-level is debug, info, warning or error, not '" + v + "'"};
            o.logLevel = *level;
        } else if (a == "--window") {
            // value must run first, as it fills `v` for ParseSize.
            if (!value(v) || !ParseSize(v, o.windowWidth, o.windowHeight))
                return {std::nullopt, "--window needs a size like 540x1170, got '" + v + "'"};
        } else if (a == "--levels" || a == "--frames" || a == "--seed") {
            if (!value(v)) return {std::nullopt, a + " needs a number"};
            bool ok = false;
            if (a == "--seed") {
                // The seed is unsigned 64-bit, so from_chars accepts no minus sign and "-1" fails
                // here without a range check.
                ok = ParseNumber(v, o.seed);
                // 0 is a valid seed, so a separate flag has to say that one was given.
                o.hasSeed = ok;
            } else {
                int n = 0;
                // "-5" parses and is refused by the sign test; "3000000000" does not fit an int
                // and fails in ParseNumber.
                ok = ParseNumber(v, n) && n >= 0;
                // Stored before `ok` is tested, which does no harm because an error return drops
                // `o`. "--levels 0" leaves the optional set to 0, which differs from unset:
                // without a display, main fills in 3 only when it is unset.
                if (a == "--levels")
                    o.levels = n;
                else
                    o.frames = n;
            }
            if (!ok) return {std::nullopt, a + " needs a non-negative whole number, got '" + v + "'"};
        } else if (a == "--level") {
            // A name, not a path: it only ever picks a file of the resources' Levels folder.
            const bool name =
                value(v) && !v.empty() && v.size() <= 64 && std::all_of(v.begin(), v.end(), [](char c) {
                    // isalnum is undefined for negative values other than EOF, and a plain char
                    // can be negative for non-ASCII bytes, hence the cast.
                    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
                });
            if (!name)
                return {std::nullopt,
                        "--level needs a level name (letters, digits, _ and -), e.g. 4, got '" + v + "'"};
            o.level = v;
        } else if (a == "--bot-skill") {
            if (!value(v)) return {std::nullopt, a + " needs a number from 0 to 1"};
            float skill = 0.0f;
            // Written as a negated range so that "nan", which from_chars accepts for a float, is
            // refused: both comparisons are false for it.
            if (!ParseNumber(v, skill) || !(skill >= 0.0f && skill <= 1.0f))
                return {std::nullopt, a + " needs a number from 0 to 1, got '" + v + "'"};
            o.botSkill = skill;
            botSkillGiven = true;
        } else if (a == "--data-dir" || a == "--config" || a == "--screenshot" || a == "--resources" ||
                   a == "--scene" || a == "--record-audio" || a == "--record" || a == "--replay") {
            // An empty path is refused because later code reads an empty string as "not given".
            // The chain below falls through to `resources`, so a path option added to the
            // condition above needs its own arm, or its value would land there.
            if (!value(v) || v.empty()) return {std::nullopt, a + " needs a path"};
            (a == "--data-dir"       ? o.dataDir
             : a == "--config"       ? o.configFile
             : a == "--screenshot"   ? o.screenshot
             : a == "--scene"        ? o.scene
             : a == "--record-audio" ? o.recordAudio
             : a == "--record"       ? o.record
             : a == "--replay"       ? o.replay
                                     : o.resources) = v;
        } else {
            return {std::nullopt, "unknown option '" + a + "' (see --help)"};
        }
    }
    if (o.verify && o.replay.empty())
        return {std::nullopt, "--verify checks a replay: give --replay FILE too"};
    // Names the first conflict in the order of this chain, one per run. `levels` is tested for
    // presence, not value, so "--levels 0" conflicts too. Options outside the chain, such as
    // --headless, --frames and --data-dir, stay allowed with a replay.
    if (!o.replay.empty()) {
        // What the recorded run was given, it is given again: nothing may change it.
        const char* fixed = !o.record.empty()       ? "--record"
                            : o.hasSeed             ? "--seed"
                            : !o.configFile.empty() ? "--config"
                            : o.autoplay            ? "--autoplay"
                            : o.offline             ? "--offline"
                            : o.levels              ? "--levels"
                            : !o.scene.empty()      ? "--scene"
                            : botSkillGiven         ? "--bot-skill"
                            : !o.level.empty()      ? "--level"
                                                    : nullptr;
        if (fixed)
            return {std::nullopt, std::string(fixed) +
                                      " cannot go with --replay: a replay plays the run as it was recorded"};
    }
    // A replay's screenshot shows its last frame unless --frames names another.
    if (!o.screenshot.empty() && o.frames == 0 && o.replay.empty()) o.frames = 1;
    // A screenshot without a replay leaves here with `frames` at 1 or more, so main does not
    // switch the bot on for it.
    return {o, {}};
}

}  // namespace Brawnfield::App
