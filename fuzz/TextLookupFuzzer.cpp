// Arbitrary bytes as a skill text and as stored ids: the lookups are exact,
// total and consistent with each other.

#include "Tables.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

using namespace valdrune;

// Holds the text-to-id and id-to-text lookups against SkillTable and against each other, and
// aborts on the first mismatch so that libFuzzer keeps the input; empty input is tried as a text
// only.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto id = SkillIdForText(text);
    bool inTable = false;
    for (std::string_view entry : SkillTable) {
        inTable = inTable || entry == text;
    }
    if (id.has_value() != inTable || (id && (*id < 0 || *id > 23 || SkillText(*id) != text))) {
        std::fprintf(stderr, "skill lookup is not exact\n");
        std::abort();
    }
    if (size >= 1) {
        // A signed byte times an unsigned one reaches ids on both sides of the tables, from -32640
        // to 32385: bytes 0xFF 0x02 give -2.
        const int stored = static_cast<std::int8_t>(data[0]) * (size >= 2 ? data[1] : 1);
        const auto skill = SkillText(stored);
        const auto roster = RosterEntry(stored);
        // Id 21, for example, must have a skill but no roster entry.
        if (skill.has_value() != (stored >= 0 && stored <= 23) ||
            roster.has_value() != (stored >= 0 && stored <= 20) ||
            (skill && SkillIdForText(*skill) != stored)) {
            std::fprintf(stderr, "id lookup out of step with its table\n");
            std::abort();
        }
    }
    return 0;
}
