#pragma once

// A small JSON value for the --json outputs: objects keep their keys in the
// order they were set, and Dump() always produces valid UTF-8 JSON, whatever
// bytes the strings hold.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace valdrune::cli {

class Json {
public:
    Json() = default; // null
    Json(std::nullptr_t) {}
    Json(bool value) : kind_(Kind::Bool), number_(value ? 1 : 0) {}
    Json(int value) : kind_(Kind::Number), number_(value) {}
    Json(std::int64_t value) : kind_(Kind::Number), number_(value) {}
    Json(std::size_t value) : kind_(Kind::Number), number_(static_cast<std::int64_t>(value)) {}
    Json(std::string_view text) : kind_(Kind::String), text_(text) {}
    Json(const char* text) : kind_(Kind::String), text_(text) {}
    Json(const std::string& text) : kind_(Kind::String), text_(text) {}
    // A string, or null when there is none.
    Json(std::optional<std::string_view> text);

    static Json Object();
    static Json Array();

    // Adds a member to an object, or an element to an array.
    Json& Set(std::string_view key, Json value);
    Json& Push(Json value);

    // The value as JSON text with two-space indentation; a container that
    // holds only numbers, strings and nulls stays on one line.
    std::string Dump() const;

private:
    enum class Kind { Null, Bool, Number, String, Array, Object };

    void DumpTo(std::string& out, int depth) const;
    bool IsScalar() const { return kind_ != Kind::Array && kind_ != Kind::Object; }

    Kind kind_ = Kind::Null;
    std::int64_t number_ = 0;
    std::string text_;
    std::vector<std::string> keys_; // an object's keys, parallel to items_
    std::vector<Json> items_;
};

// `text` as a JSON string literal, quotes included. Bytes that are not UTF-8
// become U+FFFD.
std::string JsonString(std::string_view text);

} // namespace valdrune::cli
