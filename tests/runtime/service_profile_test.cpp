/*
 * Loads attach records into a ServiceProfile and checks which alerts and how much text it keeps. A
 * record that carries an alert list replaces the whole table, even with nothing usable in it,
 * while a record without the list leaves the table alone. Incomplete entries are skipped, and
 * overlong texts and tables are cut instead of refused.
 */
#include "runtime/service_profile.h"

#include "tests/support/attach_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vemo {
namespace {

using testing::AttachRecord;
using Bytes = std::vector<std::uint8_t>;
using testing::ListedAlert;

TEST(ServiceProfile, AlertListKeepsCompleteEntriesInOrder)
{
    ServiceProfile profile;
    // The entry without a name is dropped and the one behind it is still taken, so the count is 2.
    // A flag of 0 does not make an entry incomplete.
    const std::vector<ListedAlert> alerts = {{0x00030005, 1, "first"}, {6, 1, nullptr}, {7, 0, "third"}};
    profile.replaceFrom(AttachRecord("x", &alerts).view());
    ASSERT_EQ(profile.alertCount(), 2u);
    ASSERT_TRUE(profile.findAlert(5));
    // Looking up 5 finds the id 0x00030005: the 3 in its upper half plays no part in the match.
    EXPECT_EQ(profile.findAlert(5)->id, 0x00030005u);
    EXPECT_STREQ(profile.findAlert(5)->name, "first");
    EXPECT_FALSE(profile.findAlert(6));
    ASSERT_TRUE(profile.findAlert(7));
    EXPECT_EQ(profile.findAlert(7)->enabled, 0u);
    // Without field 1004 the table stays; a list without entries empties it.
    profile.replaceFrom(AttachRecord("y", nullptr).view());
    EXPECT_EQ(profile.alertCount(), 2u);
    const std::vector<ListedAlert> none;
    profile.replaceFrom(AttachRecord("z", &none).view());
    EXPECT_EQ(profile.alertCount(), 0u);
}

TEST(ServiceProfile, OverlongTextsAndTablesAreCut)
{
    ServiceProfile profile;
    const std::string longName(700, 'n');
    const std::string longTask(400, 't');
    std::vector<ListedAlert> alerts;
    for (std::uint32_t i = 0; i < 40; ++i) alerts.push_back({i, 1, longName.c_str()});
    profile.replaceFrom(AttachRecord(longTask.c_str(), &alerts).view());
    // Of ids 0 to 39 the first 30 stay, so 29 is the last one found.
    EXPECT_EQ(profile.alertCount(), 30u);
    ASSERT_TRUE(profile.findAlert(29));
    EXPECT_FALSE(profile.findAlert(30));
    // Of 700 characters 511 stay, and of the task name's 400 below 255 stay.
    EXPECT_EQ(std::strlen(profile.findAlert(0)->name), 511u);
    char task[kTaskNameSize];
    profile.copyTaskName(task);
    EXPECT_EQ(std::strlen(task), 255u);
}

TEST(ServiceProfile, ShortIdOrFlagMakesEntryIncomplete)
{
    RecordBuilder* entry = CreateRecord(2, 0, 0);
    // Two bytes where the id needs a 32-bit value. The field is present, so it is the length that
    // makes the entry incomplete.
    AddField(entry, 1001, "ab", 2);
    AddU32Field(entry, 1002, 1);
    AddStringField(entry, 1003, "short id");
    const Bytes e = testing::TakeRecord(FinishRecord(entry));
    RecordBuilder* list = CreateRecord(1, 0, 0);
    // The records are nested: the finished entry becomes a field of the list, and the finished
    // list a field of the attach record.
    AddField(list, 1001, e.data(), static_cast<std::uint32_t>(e.size()));
    const Bytes l = testing::TakeRecord(FinishRecord(list));
    RecordBuilder* b = CreateRecord(kAttachCommand, 0, 0);
    AddField(b, tag::attach::kAlertList, l.data(), static_cast<std::uint32_t>(l.size()));
    const Bytes attachRecord = testing::TakeRecord(FinishRecord(b));
    ServiceProfile profile;
    const std::vector<ListedAlert> one = {{5, 1, "one"}};
    // Loads one valid alert first, so the 0 at the end comes from the replacement and not from an
    // empty start.
    profile.replaceFrom(AttachRecord("x", &one).view());
    ASSERT_EQ(profile.alertCount(), 1u);
    profile.replaceFrom(ViewRecord(attachRecord.data(), attachRecord.size()));
    EXPECT_EQ(profile.alertCount(), 0u);
}

}  // namespace
}  // namespace vemo
