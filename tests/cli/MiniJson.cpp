/*
 * Turns JSON text into a tree of JsonValue nodes and gives type-checked access to that tree.
 * ParseJson runs one Parser over the text, and Value calls itself for nested arrays and objects
 * while a shared byte position moves forward. A syntax error throws std::runtime_error, so a
 * caller never gets half a tree. The accessors throw the same type for a wrong type, a missing key
 * or an index out of range, so a test that looks up something absent stops there instead of
 * reading a default.
 */
#include "MiniJson.h"

#include <cmath>
#include <cstdlib>

namespace valdrune::test {

namespace {

// A recursive-descent parser in which each method starts at at_ and leaves it just past what it
// consumed. It reads a document once, since at_ is never reset.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    JsonValue Document() {
        JsonValue value = Value();
        Space();
        // One value must fill the whole text. This also catches what Number leaves behind: in "01"
        // it stops after the 0, and the 1 fails here.
        if (at_ != text_.size()) {
            Fail("text after the value");
        }
        return value;
    }

private:
    // The byte reported is where reading stopped, which can be just past the offending character,
    // as with a bad hex digit.
    [[noreturn]] void Fail(const std::string& what) const {
        throw std::runtime_error("JSON: " + what + " at byte " + std::to_string(at_));
    }

    void Space() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) {
            ++at_;
        }
    }

    // Moves at_ only on a match, so calls can be chained as alternatives. It skips no white space
    // and matches a bare prefix: "nullx" passes as null here, and the x fails in whatever reads
    // next.
    bool Take(std::string_view word) {
        if (text_.substr(at_, word.size()) == word) {
            at_ += word.size();
            return true;
        }
        return false;
    }

    void Expect(char c) {
        Space();
        if (at_ >= text_.size() || text_[at_] != c) {
            Fail(std::string("expected '") + c + "'");
        }
        ++at_;
    }

    JsonValue Value() {
        Space();
        if (at_ >= text_.size()) {
            Fail("unexpected end");
        }
        JsonValue value;
        const char c = text_[at_];
        if (c == '{') {
            value.type = JsonValue::Type::Object;
            ++at_;
            Space();
            if (Take("}")) {
                return value;
            }
            // A comma commits to another member, so "{"a":1,}" fails in String. Key and item are
            // pushed in step, because operator[] pairs keys[i] with items[i]. Duplicate keys are
            // all kept.
            do {
                Space();
                value.keys.push_back(String());
                Expect(':');
                value.items.push_back(Value());
                Space();
            } while (Take(","));
            Expect('}');
        } else if (c == '[') {
            value.type = JsonValue::Type::Array;
            ++at_;
            Space();
            if (Take("]")) {
                return value;
            }
            do {
                value.items.push_back(Value());
                Space();
            } while (Take(","));
            Expect(']');
        } else if (c == '"') {
            value.type = JsonValue::Type::String;
            value.text = String();
        } else if (Take("null")) {
        } else if (Take("true")) {
            value.type = JsonValue::Type::Bool;
            value.boolean = true;
        } else if (Take("false")) {
            value.type = JsonValue::Type::Bool;
        } else {
            value.type = JsonValue::Type::Number;
            value.number = Number();
        }
        return value;
    }

    // Scans by the JSON grammar first, since strtod alone would also accept forms such as "+1",
    // "0x10" or "inf". Value sends any unrecognised character here, so "bad value" is also the
    // error for a stray word or the "]" after a trailing comma.
    double Number() {
        const std::size_t start = at_;
        const auto digits = [&] {
            const std::size_t from = at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
                ++at_;
            }
            return at_ - from;
        };
        Take("-");
        if (Take("0")) {
        } else if (digits() == 0) {
            Fail("bad value");
        }
        if (Take(".") && digits() == 0) {
            Fail("bad fraction");
        }
        // The "|| true" makes the sign optional while still letting digits() run: "1e5" and "1e-5"
        // pass, "1e+" fails.
        if ((Take("e") || Take("E")) && (Take("+") || Take("-") || true) && digits() == 0) {
            Fail("bad exponent");
        }
        // The copy supplies the terminating null that strtod needs and a string_view lacks.
        return std::strtod(std::string(text_.substr(start, at_ - start)).c_str(), nullptr);
    }

    // Encodes a code point as UTF-8: 0xE9 becomes C3 A9. String has already joined or rejected
    // surrogates, so none arrives here.
    static void Append(std::string& out, std::uint32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    std::uint32_t Hex4() {
        if (at_ + 4 > text_.size()) {
            Fail("short \\u escape");
        }
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = text_[at_++];
            value <<= 4;
            if (h >= '0' && h <= '9') {
                value |= static_cast<std::uint32_t>(h - '0');
            } else if (h >= 'a' && h <= 'f') {
                value |= static_cast<std::uint32_t>(h - 'a' + 10);
            } else if (h >= 'A' && h <= 'F') {
                value |= static_cast<std::uint32_t>(h - 'A' + 10);
            } else {
                Fail("bad \\u escape");
            }
        }
        return value;
    }

    // One UTF-8 encoded code point, checked, copied to `out`.
    void Utf8(std::string& out) {
        const auto lead = static_cast<unsigned char>(text_[at_]);
        // Continuation bytes and the leads C0 and C1 get length 0. Leads from F5 up get 3 here and
        // are turned away by the next test.
        const std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
        if (length == 0 || lead >= 0xF5 || at_ + length > text_.size()) {
            Fail("invalid UTF-8");
        }
        // The mask keeps the lead's payload bits: for E2 82 AC it is 0x0F, leaving 2, and the loop
        // then builds 0x82 and 0x20AC.
        std::uint32_t value = lead & (0x7Fu >> length);
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text_[at_ + i]);
            if ((next & 0xC0) != 0x80) {
                Fail("invalid UTF-8");
            }
            value = (value << 6) | (next & 0x3Fu);
        }
        // The least value each length may carry, which rejects overlong forms such as E0 80 80.
        const std::uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            Fail("invalid UTF-8");
        }
        out.append(text_.substr(at_, length));
        at_ += length;
    }

    std::string String() {
        if (at_ >= text_.size() || text_[at_] != '"') {
            Fail("expected a string");
        }
        ++at_;
        std::string out;
        while (true) {
            if (at_ >= text_.size()) {
                Fail("unterminated string");
            }
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return out;
            }
            if (c < 0x20) {
                Fail("raw control character in a string");
            }
            if (c >= 0x80) {
                Utf8(out);
                continue;
            }
            ++at_;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (at_ >= text_.size()) {
                Fail("unterminated escape");
            }
            const char e = text_[at_++];
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                std::uint32_t value = Hex4();
                if (value >= 0xD800 && value <= 0xDBFF) {
                    if (!Take("\\u")) {
                        Fail("lone surrogate");
                    }
                    const std::uint32_t low = Hex4();
                    if (low < 0xDC00 || low > 0xDFFF) {
                        Fail("lone surrogate");
                    }
                    value = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
                } else if (value >= 0xDC00 && value <= 0xDFFF) {
                    Fail("lone surrogate");
                }
                Append(out, value);
                break;
            }
            default:
                Fail("bad escape");
            }
        }
    }

    // A view, not a copy, so the caller's text must outlive the parser.
    std::string_view text_;
    // Never exceeds text_.size(); Take relies on that, since substr throws for a start past the
    // end.
    std::size_t at_ = 0;
};

} // namespace

const JsonValue& JsonValue::operator[](std::string_view key) const {
    if (type != Type::Object) {
        throw std::runtime_error("JSON: not an object, looking for " + std::string(key));
    }
    // With duplicate keys the first one wins.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key) {
            return items[i];
        }
    }
    throw std::runtime_error("JSON: no member " + std::string(key));
}

const JsonValue& JsonValue::operator[](std::size_t index) const {
    if (type != Type::Array || index >= items.size()) {
        throw std::runtime_error("JSON: no element " + std::to_string(index));
    }
    return items[index];
}

// Judges the value, not the spelling: 3.0 and 1e2 pass, 2.5 throws. Number yields a double, so
// integers beyond 2^53 may already be rounded.
std::int64_t JsonValue::Int() const {
    if (type != Type::Number || std::floor(number) != number) {
        throw std::runtime_error("JSON: not an integer");
    }
    return static_cast<std::int64_t>(number);
}

const std::string& JsonValue::Str() const {
    if (type != Type::String) {
        throw std::runtime_error("JSON: not a string");
    }
    return text;
}

JsonValue ParseJson(std::string_view text) {
    return Parser(text).Document();
}

} // namespace valdrune::test
