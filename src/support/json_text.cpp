#include "json_text.hpp"

#include <cstdio>

#include "error.hpp"
#include "utf8.hpp"

namespace quorb {
namespace {

struct Style {
    int indent;  // < 0: one line
    bool ascii_only;
};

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
        if (*cp < 0x20) {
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

void newline(std::string& out, const Style& style, int depth) {
    out += '\n';
    out.append(static_cast<std::size_t>(style.indent * depth), ' ');
}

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
    return write(value, {2, false});
}
std::string to_record_line(const Json& value) {
    return write(value, {-1, false});
}

Json parse_json(std::string_view text) {
    // Bounded nesting keeps every recursive walk over the value (writing it, above all)
    // safe from stack exhaustion on hostile input.
    const auto limit_depth = [](int depth, nlohmann::json::parse_event_t event, Json&) {
        if (depth >= MAX_JSON_DEPTH && (event == nlohmann::json::parse_event_t::object_start ||
                                        event == nlohmann::json::parse_event_t::array_start)) {
            throw Error("JSON nesting is deeper than " + std::to_string(MAX_JSON_DEPTH) +
                        " levels");
        }
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), limit_depth);
    } catch (const nlohmann::json::exception& e) {
        throw Error(e.what());
    }
}

}  // namespace quorb
