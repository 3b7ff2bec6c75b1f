#pragma once

#include "fuzz/entry_point.h"

#include <QString>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

// The text with every character that a terminal would not show (NUL, control
// characters, lone surrogates) written as \u{hex}.
inline QString shown(const QString& text) {
    QString visible;
    for (QChar c : text)
        visible += c.isPrint() ? QString(c) : QStringLiteral("\\u{%1}").arg(c.unicode(), 0, 16);
    return visible;
}

// A broken property is a finding: abort so that the fuzzer keeps the input,
// and say which property broke for which text.
inline void require(bool holds, const char* property, const QString& subject) {
    if (holds)
        return;
    std::fprintf(stderr, "Property broken: %s\n  for: \"%s\"\n", property,
                 qUtf8Printable(shown(subject)));
    std::abort();
}

// Texts reach the program as UTF-8 (typed, from archives, from pages).
inline QString text_from(const std::uint8_t* data, std::size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

} // namespace fuzz
