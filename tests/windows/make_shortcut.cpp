// make_shortcut SHORTCUT.lnk TARGET [ARGUMENTS]: writes a real shortcut, for
// the end-to-end test under Wine.
#include "tests/fixtures/windows_shortcut.h"

#include <QString>

#include <cstdio>

int wmain(int argc, wchar_t* argv[]) {
    if (argc < 3 || argc > 4) {
        std::fputs("usage: make_shortcut SHORTCUT.lnk TARGET [ARGUMENTS]\n", stderr);
        return 2;
    }
    const auto text = [](const wchar_t* argument) { return QString::fromWCharArray(argument); };
    const QString problem =
        create_shortcut(text(argv[1]), text(argv[2]), argc == 4 ? text(argv[3]) : QString());
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return 1;
    }
    return 0;
}
