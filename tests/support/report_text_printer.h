// How GoogleTest prints a report_text in a failure: its bytes C-escaped,
// each part from outside as outside("..."), so that a part marked wrongly
// shows. Include it where report texts are compared.
#pragma once

#include <cstdio>
#include <ostream>
#include <string_view>

#include "runtime/report_text.h"

inline void PrintTo(const report_text& text, std::ostream* out) {
    const auto quoted = [&](std::string_view bytes) {
        *out << '"';
        for (const char c : bytes) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                *out << '\\' << c;
            } else if (byte >= 0x20 && byte < 0x7F) {
                *out << c;
            } else {
                char escape[5];
                std::snprintf(escape, sizeof escape, "\\x%02x", byte);
                *out << escape;
            }
        }
        *out << '"';
    };
    const std::string_view bytes = text.text();
    std::size_t at = 0;
    const char* plus = "";
    for (const report_text::range& part : text.outside_ranges()) {
        if (part.begin > at) {
            *out << plus;
            quoted(bytes.substr(at, part.begin - at));
            plus = " + ";
        }
        *out << plus << "outside(";
        quoted(bytes.substr(part.begin, part.end - part.begin));
        *out << ')';
        plus = " + ";
        at = part.end;
    }
    if (at < bytes.size() || text.empty()) {
        *out << plus;
        quoted(bytes.substr(at));
    }
}
