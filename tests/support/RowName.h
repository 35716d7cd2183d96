#pragma once

#include <string>

namespace valdrune::fixture {

// Names each row of a parameterised test after the `name` field of its case.
struct RowName {
    template <typename Info> std::string operator()(const Info& row) const { return row.param.name; }
};

} // namespace valdrune::fixture
