#pragma once
// List helpers of the game, drawing from the engine's random generator.

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "platform/core/Random.h"

namespace ZephyrUtils {

struct ListExtensions {
    /// Up to 100 random draws for an element that satisfies `predicate`; otherwise (or
    /// without a predicate) the element at one more random index. The list must not be empty.
    template <class T>
    static const T& GetRandomElement(const std::vector<T>& list,
                                     const std::function<bool(const T&)>& predicate = {}) {
        return GetRandomElement(list, 0, static_cast<int>(list.size()), predicate);
    }
    /// The same over indices [startIndex, endIndex).
    template <class T>
    static const T& GetRandomElement(const std::vector<T>& list, int startIndex, int endIndex,
                                     const std::function<bool(const T&)>& predicate = {}) {
        if (predicate) {
            for (int attempt = 0; attempt < 100; ++attempt) {
                const T& candidate = list[static_cast<size_t>(Platform::Random::Range(startIndex, endIndex))];
                if (predicate(candidate)) return candidate;
            }
        }
        return list[static_cast<size_t>(Platform::Random::Range(startIndex, endIndex))];
    }
    /// For i from 0 to count - 2, swaps element i with a random one in [i, count).
    template <class T>
    static void Shuffle(std::vector<T>& list) {
        const int count = static_cast<int>(list.size());
        for (int i = 0; i < count - 1; ++i) {
            const int j = Platform::Random::Range(i, count);
            std::swap(list[static_cast<size_t>(i)], list[static_cast<size_t>(j)]);
        }
    }
    /// Index of the first element that is the very same object as `o`, or -1.
    template <class T>
    static int IndexOf(const std::vector<T*>& list, const T* o) {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] == o) return static_cast<int>(i);
        return -1;
    }
};

}  // namespace ZephyrUtils
