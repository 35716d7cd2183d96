#include "RecordLayout.h"

#include <limits>

namespace valdrune {

namespace {

constexpr std::int64_t Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t Min = std::numeric_limits<std::int64_t>::min();

} // namespace

std::int64_t RecordBaseForSlot(std::int64_t slotNumber) {
    if (slotNumber > Max / RecordStride) {
        return Max;
    }
    if (slotNumber < Min / RecordStride) {
        return Min;
    }
    return slotNumber * RecordStride;
}

std::int64_t FieldOffset(std::int64_t recordBase, Field field) {
    // The field offset is always positive, so only the top can overflow.
    const auto f = static_cast<std::int64_t>(field);
    return recordBase > Max - f ? Max : recordBase + f;
}

} // namespace valdrune
