/*
 * Checks that DbRecordMap walks its set fields in field-id order, whatever order they were set in,
 * and grows past its reserved size. After clear, find and forEach see nothing, while get still
 * creates a fresh entry with no value.
 */
#include "tracking/DbRecordMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(DbRecordMapTest, FieldsGivenInAnyOrderAreWalkedInIdOrderUntilCleared) {
    DbRecordMap fields;
    fields.reserve(3);
    fields.get(DbTimesSeen)->set("1", 7, 0);
    fields.get(DbModeSCountry)->set("Italy", 7, 0);
    fields.get(DbCountry)->set("Italy", 7, 0);
    fields.get(DbRegistration)->set("I-ABCD", 8, 0);  // one more than reserved
    std::vector<std::string> walked;
    fields.forEach(
        [&](int field, const TimedText& value) { walked.push_back(dbFieldKey(field) + ("=" + value.value)); });
    // Set in the order SEE, MC, CY, RG but walked in field-id order.
    EXPECT_EQ(walked, (std::vector<std::string>{"MC=Italy", "CY=Italy", "RG=I-ABCD", "SEE=1"}));
    EXPECT_EQ(fields.find(DbType), nullptr);

    fields.clear();
    EXPECT_EQ(fields.find(DbModeSCountry), nullptr);
    int count = 0;
    fields.forEach([&](int, const TimedText&) { ++count; });
    EXPECT_EQ(count, 0);
    ASSERT_NE(fields.get(DbModeSCountry), nullptr);
    EXPECT_FALSE(fields.find(DbModeSCountry)->hasValue());
}
