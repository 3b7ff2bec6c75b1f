#pragma once

#include <memory>

// On Windows, Qt's file dialogs keep their history, last folder and layout in
// the registry, which no settings path moves away. What a dialog writes there
// as it goes is taken back at once when this goes: the values other Qt
// programs keep under the same key are put back as they were, and a key that
// was not there before goes. Elsewhere the settings are kept from being
// written at all, and this does nothing.
class DialogSettingsTakenBack {
public:
    DialogSettingsTakenBack();
    ~DialogSettingsTakenBack();

    DialogSettingsTakenBack(const DialogSettingsTakenBack&) = delete;
    DialogSettingsTakenBack& operator=(const DialogSettingsTakenBack&) = delete;

private:
    // What stood in the registry before, where there is one.
    struct Earlier;
    std::unique_ptr<Earlier> earlier_;
};
