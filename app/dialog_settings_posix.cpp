/*
 * Leaves earlier_ null; the empty Earlier only completes unique_ptr's type.
 */
#include "app/dialog_settings.h"

struct DialogSettingsTakenBack::Earlier {};

DialogSettingsTakenBack::DialogSettingsTakenBack() = default;

DialogSettingsTakenBack::~DialogSettingsTakenBack() = default;
