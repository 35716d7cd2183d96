// Every field of the core's field table reaches every output that is made
// from it: show and its JSON, list's JSON members and, for a field with a
// column, its text; set writes it by its name and diff names it. One row
// per field, so that a field added to the table is checked at once.

#include "CliHarness.h"
#include "RecordLayout.h"

#include <algorithm>
#include <sstream>

namespace valdrune::test {
namespace {

// A value no table holds, in slot 2, so that an id shows as its number.
constexpr int Marked = 201;
constexpr int Slot = 2;

class FieldOutputTest : public CliTest, public ::testing::WithParamInterface<FieldInfo> {
protected:
    // The sample with `Marked` in this row's field of slot 2.
    std::string MarkedSave() const {
        Bytes bytes = sample;
        bytes[Offset()] = Marked;
        return Put("marked.data", bytes);
    }
    std::size_t Offset() const { return fixture::OffsetInSlot(Slot, static_cast<int>(GetParam().field)); }

    // The member of a slot's JSON object that holds this field's value.
    static const Json& Member(const Json& slot, const FieldInfo& info) {
        const Json& member = slot.at(std::string(info.jsonKey));
        if (info.shown != Shown::Skill) {
            return member;
        }
        const auto k = std::find(SkillFields.begin(), SkillFields.end(), info.field) - SkillFields.begin();
        return member.at(static_cast<std::size_t>(k)).at("id");
    }
};

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

TEST_P(FieldOutputTest, ShowHasItsRowAndItsJsonMembers) {
    const FieldInfo& info = GetParam();
    const std::string save = MarkedSave();
    const CliResult text = Run({"show", save, std::to_string(Slot)});
    ASSERT_EQ(text.status, 0) << text.err;
    bool found = false;
    for (const std::string& line : fixture::Lines(text.out)) {
        std::istringstream words(line);
        std::string name, label, offset, value;
        words >> name >> label >> offset >> value;
        if (name == info.name) {
            found = true;
            EXPECT_EQ(label, info.label);
            EXPECT_EQ(offset, std::to_string(Offset()));
            EXPECT_TRUE(value.starts_with(std::to_string(Marked))) << line;
        }
    }
    EXPECT_TRUE(found) << text.out;

    const CliResult json = Run({"show", save, std::to_string(Slot), "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const Json root = ParseJson(json.out);
    EXPECT_EQ(Member(root, info).get<int>(), Marked);
    const Json& fields = root.at("fields");
    const auto it = std::find_if(fields.begin(), fields.end(), [&](const Json& f) {
        return f.at("field").get<std::string>() == info.name;
    });
    ASSERT_NE(it, fields.end());
    EXPECT_EQ(it->at("value").get<int>(), Marked);
}

TEST_P(FieldOutputTest, ListHasItsJsonMemberAndItsColumn) {
    const FieldInfo& info = GetParam();
    const std::string save = MarkedSave();
    const CliResult json = Run({"list", save, "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const Json root = ParseJson(json.out);
    const Json& slot = root.at("slots").at(2);
    ASSERT_EQ(slot.at("slot").get<int>(), Slot);
    EXPECT_EQ(Member(slot, info).get<int>(), Marked);

    if (info.listPlace == 0) {
        return;
    }
    const CliResult before = Run({"list", samplePath});
    const CliResult after = Run({"list", save});
    ASSERT_EQ(after.status, 0) << after.err;
    const std::vector<std::string> a = fixture::Lines(before.out);
    const std::vector<std::string> b = fixture::Lines(after.out);
    ASSERT_EQ(a.size(), b.size());
    const std::string_view head = info.shown == Shown::Character ? NameLabel : info.label;
    EXPECT_NE(b[0].find(std::string(head)), std::string::npos) << b[0];
    // The header, then slots 0, 1 and 2: only slot 2's words changed (the
    // columns may widen or narrow).
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i == 3) {
            EXPECT_NE(Words(a[i]), Words(b[i]));
            const std::vector<std::string> words = Words(b[i]);
            EXPECT_TRUE(std::any_of(words.begin(), words.end(), [](const std::string& w) {
                return w.find(std::to_string(Marked)) != std::string::npos;
            })) << b[i];
        } else {
            EXPECT_EQ(Words(a[i]), Words(b[i])) << i;
        }
    }
}

TEST_P(FieldOutputTest, SetWritesItByNameAndDiffNamesIt) {
    const FieldInfo& info = GetParam();
    const std::string out = dir.file("set.data");
    const CliResult set = Run(
        {"set", samplePath, "--slot", std::to_string(Slot), std::string(info.name) + "=7", "--output", out});
    ASSERT_EQ(set.status, 0) << set.err;
    Bytes expected = sample;
    expected[Offset()] = 7;
    EXPECT_EQ(fixture::ReadFile(out), expected);

    const CliResult diff = Run({"diff", samplePath, MarkedSave()});
    EXPECT_EQ(diff.status, 1) << diff.err;
    const std::vector<std::string> lines = fixture::Lines(diff.out);
    ASSERT_EQ(lines.size(), 2u) << diff.out;
    std::istringstream words(lines[1]);
    std::string slot, name, label, offset;
    words >> slot >> name >> label >> offset;
    EXPECT_EQ(slot, std::to_string(Slot));
    EXPECT_EQ(name, info.name);
    EXPECT_EQ(label, info.label);
    EXPECT_EQ(offset, std::to_string(Offset()));
}

INSTANTIATE_TEST_SUITE_P(EveryField, FieldOutputTest, ::testing::ValuesIn(Fields),
                         [](const ::testing::TestParamInfo<FieldInfo>& row) {
                             return std::string(row.param.name);
                         });

} // namespace
} // namespace valdrune::test
