#pragma once

// Just enough of a JSON reader to check the program's --json output: it
// refuses anything that is not strict JSON (RFC 8259) in valid UTF-8.

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace valdrune::test {

class JsonValue {
public:
    enum class Type { Null, Bool, Number, String, Array, Object };

    Type type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::vector<std::string> keys; // in the order they appear, parallel to items for an object

    bool IsNull() const { return type == Type::Null; }
    // Member `key` of an object; throws when there is none.
    const JsonValue& operator[](std::string_view key) const;
    const JsonValue& operator[](std::size_t index) const;
    std::size_t size() const { return items.size(); }
    std::int64_t Int() const;
    const std::string& Str() const;
};

// Throws std::runtime_error with the position of the first fault.
JsonValue ParseJson(std::string_view text);

} // namespace valdrune::test
