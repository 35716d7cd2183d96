/*
 * Builds JSON values as trees and turns them into text. Object() and Array() start an empty
 * container, Set() and Push() add children to it, and Dump() walks the tree through DumpTo(),
 * which appends to one string and passes each level its depth. Keys and string values both go
 * through JsonString(), so escaping is decided in one place.
 */
#include "Json.h"

#include "Utf8.h"

#include <cstdio>

namespace valdrune::cli {

Json::Json(std::optional<std::string_view> text) {
    if (text) {
        kind_ = Kind::String;
        text_ = *text;
    }
}

Json Json::Object() {
    Json value;
    value.kind_ = Kind::Object;
    return value;
}

Json Json::Array() {
    Json value;
    value.kind_ = Kind::Array;
    return value;
}

// DumpTo() pairs keys_[i] with items_[i], so both must grow together. A key set twice is not
// replaced: both members are written.
Json& Json::Set(std::string_view key, Json value) {
    keys_.emplace_back(key);
    items_.push_back(std::move(value));
    return *this;
}

// For arrays only: it adds no key, and DumpTo() reads one for each item of an object.
Json& Json::Push(Json value) {
    items_.push_back(std::move(value));
    return *this;
}

std::string Json::Dump() const {
    std::string out;
    DumpTo(out, 0);
    out += '\n';
    return out;
}

void Json::DumpTo(std::string& out, int depth) const {
    switch (kind_) {
    case Kind::Null:
        out += "null";
        return;
    case Kind::Bool:
        out += number_ != 0 ? "true" : "false";
        return;
    case Kind::Number:
        out += std::to_string(number_);
        return;
    case Kind::String:
        out += JsonString(text_);
        return;
    case Kind::Array:
    case Kind::Object:
        break;
    }
    const bool object = kind_ == Kind::Object;
    out += object ? '{' : '[';
    if (items_.empty()) {
        out += object ? '}' : ']';
        return;
    }
    // One nested container, even an empty one, puts every item on its own line.
    bool flat = true;
    for (const Json& item : items_) {
        flat = flat && item.IsScalar();
    }
    // At depth 0 the items get two spaces and the closing bracket none.
    const std::string indent(static_cast<std::size_t>(depth + 1) * 2, ' ');
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (i > 0) {
            out += flat ? ", " : ",";
        }
        if (!flat) {
            out += '\n';
            out += indent;
        }
        if (object) {
            out += JsonString(keys_[i]);
            out += ": ";
        }
        items_[i].DumpTo(out, depth + 1);
    }
    if (!flat) {
        out += '\n';
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
    }
    out += object ? '}' : ']';
}

std::string JsonString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t at = 0; at < text.size();) {
        const CodePoint c = DecodeUtf8(text, at);
        if (!c.valid) {
            out += "\\ufffd";
        } else if (c.value == '"') {
            out += "\\\"";
        } else if (c.value == '\\') {
            out += "\\\\";
        } else if (c.value == '\n') {
            out += "\\n";
        } else if (c.value == '\r') {
            out += "\\r";
        } else if (c.value == '\t') {
            out += "\\t";
        } else if (c.value < 0x20 || c.value == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c.value));
            out += escaped;
        } else {
            out.append(text.substr(at, c.length));
        }
        at += c.length;
    }
    out += '"';
    return out;
}

} // namespace valdrune::cli
