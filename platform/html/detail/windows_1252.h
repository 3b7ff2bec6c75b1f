#pragma once

// Pages may declare windows-1252, the most common legacy encoding of the web.
// libxml2 reads it through iconv, which its Windows build lacks: there, this
// gives libxml2 a converter of its own. Does nothing where libxml2 has one.
// Call once, before the first parse.
namespace platform::html {

void provide_windows_1252();

} // namespace platform::html
