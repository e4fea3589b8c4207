/*
 * Expands numbered holes in one left-to-right pass over the pattern. Arguments arrive already
 * turned into text and are appended without being scanned again, so braces inside an argument stay
 * as they are.
 */
#include "platform/core/Format.h"

namespace Platform::detail {

std::string FormatImpl(std::string_view pattern, const std::string* args, size_t count) {
    std::string out;
    out.reserve(pattern.size() + 16);
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // Doubled braces are tested before holes, so "{{0}}" yields "{0}" and not an argument.
        if (c == '{' && i + 1 < pattern.size() && pattern[i + 1] == '{') {
            out += '{';
            ++i;
        } else if (c == '}' && i + 1 < pattern.size() && pattern[i + 1] == '}') {
            out += '}';
            ++i;
        } else if (c == '{') {
            size_t j = i + 1, index = 0;
            bool digits = false;
            while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') {
                index = index * 10 + static_cast<size_t>(pattern[j] - '0');
                ++j;
                digits = true;
            }
            // With one argument, "{1}" and "{x}" fail here: only the brace is copied and the scan
            // resumes right after it.
            if (digits && j < pattern.size() && pattern[j] == '}' && index < count) {
                out += args[index];
                i = j;
            } else {
                out += c;
            }
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace Platform::detail
