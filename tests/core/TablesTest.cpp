/*
 * Checks the fixed skill and roster tables at their first and last ids and just past them, so a
 * row added or lost shows at once. Skills are also looked up from text to id, which works only
 * while their texts differ. The tests share no state and can run in any order.
 */
#include "Tables.h"

#include "RowName.h"

#include <gtest/gtest.h>
#include <set>

namespace valdrune {
namespace {

TEST(SkillTable, EndsAndJustPast) {
    EXPECT_EQ(SkillText(0), "空");
    EXPECT_EQ(SkillText(16), "夹击");
    EXPECT_EQ(SkillText(23), "造化弄人");
    EXPECT_EQ(SkillText(24), std::nullopt);
    EXPECT_EQ(SkillText(255), std::nullopt);
    EXPECT_EQ(SkillText(-1), std::nullopt);
}

// With two equal texts, the lookup from text to id could give back only one of their ids.
TEST(SkillTable, TextsAreDistinct) {
    const std::set<std::string_view> texts(SkillTable.begin(), SkillTable.end());
    EXPECT_EQ(texts.size(), 24u);
}

TEST(SkillTable, EveryTextLooksUpItsOwnId) {
    for (int id = 0; id < 24; ++id) {
        // Every id from 0 to 23 has a text, so the optional can be dereferenced here.
        EXPECT_EQ(SkillIdForText(*SkillText(id)), id);
    }
}

struct Lookup {
    const char* name;
    friend void PrintTo(const Lookup& row, std::ostream* out) { *out << row.name; }
    std::string_view text;
    // The id the text has to give, or nullopt when it is no skill.
    std::optional<int> id;
};

class SkillLookupTest : public ::testing::TestWithParam<Lookup> {};

TEST_P(SkillLookupTest, MatchesWholeTextsOnly) {
    EXPECT_EQ(SkillIdForText(GetParam().text), GetParam().id);
}

// Near misses must not match: spaces are not trimmed and prefixes not completed. EmbeddedNul gives
// its length, 6 bytes for two characters plus the NUL, because a plain literal would end at the
// NUL and match.
INSTANTIATE_TEST_SUITE_P(Texts, SkillLookupTest,
                         ::testing::Values(Lookup{"Exact", "连舞", 2}, Lookup{"Empty", "空", 0},
                                           Lookup{"Last", "造化弄人", 23},
                                           Lookup{"NothingChosen", "未选", std::nullopt},
                                           Lookup{"LeadingSpace", " 连舞", std::nullopt},
                                           Lookup{"TrailingSpace", "连舞 ", std::nullopt},
                                           Lookup{"FullWidthSpace", "连舞　", std::nullopt},
                                           Lookup{"Prefix", "二连", std::nullopt},
                                           Lookup{"Longer", "二连击击", std::nullopt},
                                           Lookup{"EmptyText", "", std::nullopt},
                                           Lookup{"EmbeddedNul", std::string_view("连舞\0", 7), std::nullopt},
                                           Lookup{"InvalidUtf8", "\xE8\xBF", std::nullopt}),
                         fixture::RowName{});

TEST(RosterTable, EndsAndJustPast) {
    // Stops the test before an empty entry would be dereferenced.
    ASSERT_TRUE(RosterEntry(0));
    EXPECT_EQ(RosterEntry(0)->name, "未登陆人物");
    EXPECT_EQ(RosterEntry(0)->weaponClass, "不详");
    ASSERT_TRUE(RosterEntry(16));
    EXPECT_EQ(RosterEntry(16)->name, "Halvie");
    EXPECT_EQ(RosterEntry(16)->weaponClass, "魔/杖");
    ASSERT_TRUE(RosterEntry(20));
    EXPECT_EQ(RosterEntry(20)->name, "Vossk");
    EXPECT_EQ(RosterEntry(20)->weaponClass, "杖");
    EXPECT_FALSE(RosterEntry(21));
    EXPECT_FALSE(RosterEntry(255));
    EXPECT_FALSE(RosterEntry(-1));
}

TEST(RosterTable, ClassTexts) {
    std::set<std::string_view> classes;
    for (const RosterRow& row : RosterTable) {
        classes.insert(row.weaponClass);
    }
    // The combined class is a text of its own and is not split into its two halves.
    EXPECT_EQ(classes, (std::set<std::string_view>{"不详", "剑", "枪", "杖", "弓", "斧", "魔", "魔/杖"}));
}

} // namespace
} // namespace valdrune
