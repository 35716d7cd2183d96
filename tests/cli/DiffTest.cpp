// diff: the fields that differ, slot by slot; exit status like diff(1):
// 0 no differences, 1 differences, 2 trouble.

#include "CliHarness.h"

namespace valdrune::test {
namespace {

// Two paths with the same bytes: the comparison goes by content, so the copy's other name must not
// count as a difference. Finding nothing is still reported in a line on standard output.
TEST_F(CliTest, DiffOfIdenticalSavesExitsZero) {
    const std::string copy = Put("copy.data", sample);
    const CliResult result = Run({"diff", samplePath, copy});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "两个存档的字段没有不同。\n");
    EXPECT_EQ(result.err, "");
}

// Fourteen rows are expected, eleven of them from the preset in slot 4, because none of the
// sample's values there equals the preset's. Rows run by slot and, within a slot, by offset.
TEST_F(CliTest, DiffListsEveryChangedFieldByName) {
    Bytes changed = WithPreset(sample, 4);
    // The second argument is the field's offset in slot 0, and each later slot lies 66 bytes
    // further on: 395 stays 395 here, 365 in slot 7 becomes 365 + 7 * 66 = 827, and 398 in slot
    // 100 becomes 6998.
    changed[fixture::OffsetInSlot(0, 395)] = 3;    // Skill1: 二连击 -> 行云流水
    changed[fixture::OffsetInSlot(7, 365)] = 2;    // CharacterId: 25 -> Mossaly
    changed[fixture::OffsetInSlot(100, 398)] = 99; // Skill4: 一击脱离 -> outside the table
    const std::string other = Put("other.data", changed);
    const CliResult result = Run({"diff", samplePath, other});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "");
    // Ids print with their table text, or with a note when the table lacks them; plain values
    // print as numbers alone. Padding counts a Chinese character as two cells, so the columns
    // depend on display width, not on bytes.
    EXPECT_EQ(result.out, "槽位  字段         含义    偏移  A               B\n"
                          "   0  Skill1       特技一   395  1 二连击        3 行云流水\n"
                          "   4  LifeA        生命     615  101             255\n"
                          "   4  LifeB        生命     617  110             255\n"
                          "   4  Level        等级     618  20              1\n"
                          "   4  Strength     力       619  17              45\n"
                          "   4  Magic        魔       620  4               45\n"
                          "   4  Speed        速       621  22              45\n"
                          "   4  Action       行动     622  7               255\n"
                          "   4  Defence      守       623  9               45\n"
                          "   4  Technique    技       624  19              45\n"
                          "   4  Luck         运       625  16              45\n"
                          "   4  Resistance   抗       626  6               45\n"
                          "   7  CharacterId  人物     827  25（表中没有）  2 Mossaly（枪）\n"
                          " 100  Skill4       特技四  6998  10 一击脱离     99（表中没有）\n");
}

TEST_F(CliTest, DiffJsonGivesTheSameDifferences) {
    Bytes changed = sample;
    // One change has table texts and the other has none, to cover both shapes of entry: Skill2 of
    // slot 2 goes from 12 to 15, and Level of slot 50 from 40 to 41.
    changed[fixture::OffsetInSlot(2, 396)] = 15;
    changed[fixture::OffsetInSlot(50, 354)] = 41;
    const std::string other = Put("other.data", changed);
    const CliResult result = Run({"diff", "--json", samplePath, other});
    EXPECT_EQ(result.status, 1);
    const Json root = ParseJson(result.out);
    EXPECT_EQ(root.at("a").at("file").get<std::string>(), samplePath);
    EXPECT_EQ(root.at("b").at("file").get<std::string>(), other);
    EXPECT_FALSE(root.at("same").get<bool>());
    const Json& d = root.at("differences");
    // An assertion rather than an expectation, so that a shorter list ends the test before the
    // indexing below.
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d.at(0).at("slot").get<std::int64_t>(), 2);
    EXPECT_EQ(d.at(0).at("field").get<std::string>(), "Skill2");
    EXPECT_EQ(d.at(0).at("offset").get<std::int64_t>(), 528);
    EXPECT_EQ(d.at(0).at("a").get<std::int64_t>(), 12);
    EXPECT_EQ(d.at(0).at("b").get<std::int64_t>(), 15);
    EXPECT_EQ(d.at(0).at("aText").get<std::string>(), "统帅");
    EXPECT_EQ(d.at(0).at("bText").get<std::string>(), "韧性");
    EXPECT_EQ(d.at(1).at("slot").get<std::int64_t>(), 50);
    EXPECT_EQ(d.at(1).at("field").get<std::string>(), "Level");
    EXPECT_EQ(d.at(1).at("offset").get<std::int64_t>(), 3654);
    EXPECT_EQ(d.at(1).at("a").get<std::int64_t>(), 40);
    EXPECT_EQ(d.at(1).at("b").get<std::int64_t>(), 41);
    EXPECT_EQ(d.at(1).size(), 5u) << "a plain value has no texts";
    EXPECT_EQ(root.at("onlyInA").size(), 0u);
    EXPECT_EQ(root.at("onlyInB").size(), 0u);
    EXPECT_EQ(root.at("otherBytesDiffering").get<std::int64_t>(), 0);

    const Json same = ParseJson(Run({"diff", "--json", samplePath, samplePath}).out);
    EXPECT_TRUE(same.at("same").get<bool>());
    EXPECT_EQ(same.at("differences").size(), 0u);
}

TEST_F(CliTest, DiffNamesTheSlotsOnlyOneSaveHolds) {
    // Slot 39 ends its skills at 398 + 39 * 66 = 2972, inside the 3000 bytes. Slot 40 has LifeA at
    // 2991 but would need CharacterId at 3005, so a slot that is cut off counts as not held.
    const std::string shorter = Put("short.data", fixture::BuildSave(fixture::SampleCharacters(), 3000));
    const CliResult result = Run({"diff", samplePath, shorter});
    // A slot held by one save alone is enough for status 1, even with no differing field in the
    // slots both hold.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "只有 A 含有槽位 40–100。\n"
                          "两个文件长度不同：A 8192 字节，B 3000 字节。\n");
    // Swapping the saves must move the list to the other side. The option also comes after the
    // paths here, where the test above puts it before them.
    const CliResult reversed = Run({"diff", shorter, samplePath, "--json"});
    EXPECT_EQ(reversed.status, 1);
    const Json root = ParseJson(reversed.out);
    EXPECT_EQ(root.at("onlyInA").size(), 0u);
    ASSERT_EQ(root.at("onlyInB").size(), 61u);
    EXPECT_EQ(root.at("onlyInB").at(0).get<std::int64_t>(), 40);
    EXPECT_EQ(root.at("onlyInB").at(60).get<std::int64_t>(), 100);
    EXPECT_EQ(root.at("b").at("slotsHeld").get<std::int64_t>(), 101);
    EXPECT_EQ(root.at("a").at("slotsHeld").get<std::int64_t>(), 40);
}

TEST_F(CliTest, DiffCountsOtherBytesWithoutCallingTheSavesDifferent) {
    Bytes changed = sample;
    // Flipping all eight bits makes the byte differ whatever value the sample has there.
    changed[10] ^= 0xFF;                            // before the first record
    changed[fixture::OffsetInSlot(3, 352)] ^= 0xFF; // the unnamed byte between LifeA and LifeB
    const std::string other = Put("other.data", changed);
    const CliResult result = Run({"diff", samplePath, other});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "两个存档的字段没有不同。\n字段以外另有 2 个字节不同。\n");
}

} // namespace
} // namespace valdrune::test
