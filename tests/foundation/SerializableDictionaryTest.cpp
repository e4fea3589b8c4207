/*
 * Writes a dictionary as two parallel JSON arrays, reads it back, and feeds it repeated keys and
 * arrays of unequal length. Also checks the list helpers for shuffling, searching and picking a
 * random element.
 */
#include <gtest/gtest.h>

#include "foundation/utils/ListExtensions.h"
#include "foundation/utils/SerializableDictionary.h"
#include "platform/core/JsonRecord.h"

using ZephyrUtils::SerializableDictionary;

namespace {

TEST(SerializableDictionary, JsonFormRoundTripsInInsertionOrder) {
    SerializableDictionary<std::string, int> map;
    map.Add("b", 2);
    map.Add("a", 1);
    // The order is that of insertion, not of the keys: "b" was added first and stays first.
    EXPECT_EQ(Platform::ToJson(map), R"({"m_keys":["b","a"],"m_values":[2,1]})");
    SerializableDictionary<std::string, int> back;
    ASSERT_TRUE(Platform::FromJsonOverwrite(R"({"m_keys":["b","a"],"m_values":[2,1]})", back));
    EXPECT_EQ(back.Keys(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(back.At("a"), 1);
    EXPECT_FALSE(back.HasSerializedArrays()) << "the arrays are released after reading";
}

TEST(SerializableDictionary, DeserializeEdgeCases) {
    SerializableDictionary<std::string, int> map;
    ASSERT_TRUE(Platform::FromJsonOverwrite(R"({"m_keys":["a","a"],"m_values":[1,2]})", map));
    EXPECT_EQ(map.Count(), 1u);
    EXPECT_EQ(map.At("a"), 2) << "a repeated key takes the later value";
    // Unequal arrays are not a read error: the call still returns true, and the entry from the
    // previous read stays.
    ASSERT_TRUE(Platform::FromJsonOverwrite(R"({"m_keys":["x"],"m_values":[1,2]})", map));
    EXPECT_EQ(map.Keys(), (std::vector<std::string>{"a"})) << "mismatched arrays leave the map alone";
    // Called again with no new arrays to apply, it must keep the existing entry and not clear the
    // map.
    map.OnAfterDeserialize();
    EXPECT_EQ(map.Count(), 1u);
    EXPECT_THROW(map.Add("a", 5), std::invalid_argument);
    EXPECT_THROW((void)map.At("zz"), std::out_of_range);
}

TEST(ListExtensions, ShuffleKeepsElementsAndIndexOfIsIdentity) {
    Platform::Random::InitState(7);
    std::vector<int> v{1, 2, 3, 4, 5, 6, 7, 8};
    ZephyrUtils::ListExtensions::Shuffle(v);
    std::vector<int> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    // Sorting undoes the shuffle, so equality proves that nothing was lost or doubled, whatever
    // order came out.
    EXPECT_EQ(sorted, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    // Both values are 1, so a search by value would find index 0. Getting 1 shows that the
    // pointers themselves are compared.
    int x = 1, y = 1;
    std::vector<int*> ptrs{&x, &y};
    EXPECT_EQ(ZephyrUtils::ListExtensions::IndexOf(ptrs, &y), 1);
    EXPECT_EQ(ZephyrUtils::ListExtensions::IndexOf(ptrs, static_cast<int*>(nullptr)), -1);
    // The result refers to an element, so the list must not change while it is in use.
    const int& even =
        ZephyrUtils::ListExtensions::GetRandomElement<int>(v, [](const int& e) { return e % 2 == 0; });
    EXPECT_EQ(even % 2, 0);
}

}  // namespace
