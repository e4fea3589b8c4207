/*
 * Checks that records survive a trip through JSON text and that bad text gives a useful error. A
 * record lists its members in Fields(), and the order of those calls fixes the key order in the
 * expected text. The tests then pass records through ToJson, FromJson and FromJsonOverwrite.
 */
#include <gtest/gtest.h>

#include "platform/core/JsonRecord.h"

using namespace Platform;

namespace {

enum class Status { Failed = 0, Done = 1 };

struct Step {
    std::string stepName;
    int stepCount = 0;
    float stepDuration = 0.0f;
    Status status = Status::Failed;
    void Fields(FieldVisitor& f) {
        f.Field("stepName", stepName);
        f.Field("stepCount", stepCount);
        f.Field("stepDuration", stepDuration);
        f.Field("status", status);
    }
};

struct Log {
    std::vector<Step> ProgressList;
    std::optional<std::vector<std::string>> tags;
    void Fields(FieldVisitor& f) {
        f.Field("ProgressList", ProgressList);
        f.Field("tags", tags);
    }
};

TEST(JsonRecord, WritesCompactInFieldOrderAndReadsBack) {
    Log log;
    // The enum is expected as its number, 37.0f keeps its ".0", and 0.1f must not show the digits
    // it gains when widened to double.
    log.ProgressList.push_back({"L001", 1, 37.0f, Status::Done});
    log.ProgressList.push_back({"say \"hi\"\n", 2, 0.1f, Status::Failed});
    const std::string json = ToJson(log);
    EXPECT_EQ(json,
              R"({"ProgressList":[{"stepName":"L001","stepCount":1,"stepDuration":37.0,"status":1},)"
              R"({"stepName":"say \"hi\"\n","stepCount":2,"stepDuration":0.1,"status":0}],"tags":null})");
    auto back = FromJson<Log>(json);
    ASSERT_TRUE(back) << back.ErrorMessage();
    ASSERT_EQ(back->ProgressList.size(), 2u);
    EXPECT_EQ(back->ProgressList[1].stepName, "say \"hi\"\n");
    EXPECT_EQ(back->ProgressList[1].stepDuration, 0.1f);
    EXPECT_EQ(back->ProgressList[0].status, Status::Done);
    EXPECT_FALSE(back->tags.has_value());
}

TEST(JsonRecord, BadTextIsAnErrorWithLocation) {
    auto bad = FromJson<Log>(R"({"ProgressList":[{"stepCount":"x"}]})");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.ErrorMessage().find("/ProgressList/0/stepCount"), std::string::npos) << bad.ErrorMessage();
    EXPECT_FALSE(FromJson<Log>("{not json"));
    // The number exceeds even a double's range, so parsing itself fails. Column 18 is where it
    // starts: brace 1, quoted key 2 to 15, colon 16, space 17.
    const auto huge = FromJson<Step>(R"({"stepDuration": -1e400})", "stored step");
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.ErrorMessage(),
              "stored step: not valid JSON at line 1, column 18: number overflow parsing '-1e400'");
    // Overwriting touches just the keys present in the text.
    Step keep{"kept", 5, 1.0f, Status::Done};
    ASSERT_TRUE(FromJsonOverwrite(R"({"stepCount":6})", keep));
    EXPECT_EQ(keep.stepName, "kept");
    EXPECT_EQ(keep.stepCount, 6);
}

}  // namespace
