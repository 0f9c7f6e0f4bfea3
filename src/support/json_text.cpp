#include "json_text.hpp"

#include <cstdio>
#include <vector>

#include "error.hpp"
#include "safe_text.hpp"
#include "utf8.hpp"

namespace quorb {
namespace {

struct Style {
    int indent;  // < 0: one line
    bool ascii_only;
    // DEL, the C1 controls and the bidirectional formatting characters as \u escapes
    // too: a terminal acts on C1 controls, and a direction override shows a name
    // reversed. The text still reads back as the same characters.
    bool escape_invisible = false;
};

// `value` must fit in four hex digits: the six characters and the terminator then take seven of
// the eight bytes. Larger code points have to be split by the caller.
void append_escape(std::string& out, unsigned value) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", value);
    out += buf;
}

void write_string(std::string& out, const std::string& text, const Style& style) {
    out += '"';
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        auto cp = next_code_point(text, pos);
        if (!cp) {  // never produced by the JSON reader; keep the output valid
            cp = 0xFFFD;
            pos = start + 1;
        }
        switch (*cp) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\b':
                out += "\\b";
                continue;
            case '\f':
                out += "\\f";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            default:
                break;
        }
        if (*cp < 0x20 || (style.escape_invisible && is_control_or_bidi(*cp))) {
            append_escape(out, *cp);
        } else if (style.ascii_only && *cp > 0x7E) {
            if (*cp > 0xFFFF) {
                const char32_t v = *cp - 0x10000;
                append_escape(out, 0xD800 + (v >> 10));
                append_escape(out, 0xDC00 + (v & 0x3FF));
            } else {
                append_escape(out, *cp);
            }
        } else if (*cp < 0x80) {
            out += static_cast<char>(*cp);
        } else {
            out.append(text, start, pos - start);
        }
    }
    out += '"';
}

// Only for styles with an indent of zero or more, as a negative one would turn into a huge count;
// write_value checks `pretty` before each call. Indent 2 at depth 2 gives four spaces.
void newline(std::string& out, const Style& style, int depth) {
    out += '\n';
    out.append(static_cast<std::size_t>(style.indent * depth), ' ');
}

// `depth` is the level of the value's own brackets; its contents go one level deeper. An array of
// 1 and 2 is written as [1, 2] on one line, while the indented form puts each element on its own
// line and leaves no space after the comma.
void write_value(std::string& out, const Json& value, const Style& style, int depth) {
    const bool pretty = style.indent >= 0;
    if (value.is_object()) {
        if (value.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first) out += pretty ? "," : ", ";
            first = false;
            if (pretty) newline(out, style, depth + 1);
            write_string(out, key, style);
            out += ": ";
            write_value(out, member, style, depth + 1);
        }
        if (pretty) newline(out, style, depth);
        out += '}';
    } else if (value.is_array()) {
        if (value.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += pretty ? "," : ", ";
            first = false;
            if (pretty) newline(out, style, depth + 1);
            write_value(out, element, style, depth + 1);
        }
        if (pretty) newline(out, style, depth);
        out += ']';
    } else if (value.is_string()) {
        write_string(out, value.get_ref<const std::string&>(), style);
    } else {
        out += value.dump();  // numbers, booleans, null
    }
}

std::string write(const Json& value, Style style) {
    std::string out;
    write_value(out, value, style, 0);
    return out;
}

}  // namespace

std::string to_stored_json(const Json& value) {
    return write(value, {2, true});
}
std::string to_display_json(const Json& value) {
    return write(value, {2, false, true});
}
std::string to_record_line(const Json& value) {
    return write(value, {-1, false});
}

namespace {

// nlohmann's DOM builder with the limits checked as each value arrives. (Its callback
// parser would do, but it scans the whole parent array at the end of every object,
// which makes a history of n records cost n² steps.)
class LimitedDomParser : public nlohmann::detail::json_sax_dom_parser<Json> {
  public:
    using Base = nlohmann::detail::json_sax_dom_parser<Json>;
    // The limits are kept by reference and must outlive the parser.
    LimitedDomParser(Json& root, const JsonLimits& limits) : Base(root), limits_(limits) {}

    // entry() and open() either throw or return true, so the && only puts the check ahead of the
    // base call. sax_parse is a template over the handler's type, which is why these methods need
    // not be virtual.
    bool null() { return entry() && Base::null(); }
    bool boolean(bool v) { return entry() && Base::boolean(v); }
    bool number_integer(number_integer_t v) { return entry() && Base::number_integer(v); }
    bool number_unsigned(number_unsigned_t v) { return entry() && Base::number_unsigned(v); }
    bool number_float(number_float_t v, const string_t& s) {
        return entry() && Base::number_float(v, s);
    }
    bool string(string_t& v) { return entry() && Base::string(v); }
    bool binary(binary_t& v) { return entry() && Base::binary(v); }

    bool start_object(std::size_t n) { return open() && Base::start_object(n); }
    bool start_array(std::size_t n) { return open() && Base::start_array(n); }
    bool end_object() {
        // Undoes the push made by open(), so that back() is again the counter of the enclosing
        // container.
        members_.pop_back();
        return Base::end_object();
    }
    bool end_array() {
        members_.pop_back();
        return Base::end_array();
    }
    bool key(string_t& k) {
        // Keys occur only in objects, so back() is the count of the innermost open object. A
        // repeated key counts each time.
        if (++members_.back() > MAX_JSON_MEMBERS) {
            throw Error("JSON object has more than " + std::to_string(MAX_JSON_MEMBERS) +
                        " members");
        }
        return Base::key(k);
    }

  private:
    // A value directly inside the outermost array or object is one entry.
    bool entry() {
        // The size test comes first, so deeper values leave entries_ alone, as does a lone value
        // outside any container. In [1, [2, 3], {"a": 4}] the count reaches three: the number, the
        // inner array and the object.
        if (members_.size() == 1 && ++entries_ > limits_.max_top_level_entries) {
            throw Error("JSON text holds more than " +
                        std::to_string(limits_.max_top_level_entries) + " " + limits_.entries_name);
        }
        return true;
    }

    // Bounded nesting keeps every recursive walk over the value (writing it, above all)
    // safe from stack exhaustion on hostile input.
    bool open() {
        if (members_.size() >= static_cast<std::size_t>(MAX_JSON_DEPTH)) {
            throw Error("JSON nesting is deeper than " + std::to_string(MAX_JSON_DEPTH) +
                        " levels");
        }
        // Counted before the push, while members_ still describes the parent; afterwards a nested
        // container would look one level too deep and the outermost would count as its own entry.
        entry();
        members_.push_back(0);
        return true;
    }

    const JsonLimits& limits_;
    std::vector<std::size_t> members_;  // per open array or object, outermost first
    std::size_t entries_ = 0;
};

}  // namespace

Json parse_json(std::string_view text, const JsonLimits& limits) {
    Json value;
    LimitedDomParser parser(value, limits);
    try {
        // Limit failures are thrown as Error, which is not an nlohmann exception, so they pass the
        // handler below with their text unchanged.
        Json::sax_parse(text.begin(), text.end(), &parser);
    } catch (const nlohmann::json::exception& e) {
        // The reader quotes the text it stopped at, which comes from the file.
        throw Error(printable_text(e.what()));
    }
    return value;
}

}  // namespace quorb
