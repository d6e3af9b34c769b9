#pragma once

#include <memory>

// The alarms in the main window: the alarm list window opened over it (from the phone panel's
// alarm button with `Name` 9, from the phone settings with `Name` 3) and the alarm window that
// every event 59 brings up, in tool mode and in phone mode.
namespace telmira {

class TMainForm;
class TAlarmEditor;
class TAlarmForm;

inline constexpr int kAlarmsFromPanel = 9;
inline constexpr int kAlarmsFromSettings = 3;

// The alarm list window over `form`, not yet shown: it takes the alarm replies and follows the
// link state while it exists, and has asked the phone for the alarms when the link is up.
std::unique_ptr<TAlarmEditor> CreateAlarmEditor(TMainForm& form, int name);
// Opens the alarm list window modally and frees it when it closes.
void OpenAlarmEditor(TMainForm& form, int name);

// The service-area editor over `form` (the phone settings' button line, tag 1): the list window
// in its second mode with one row per ServiceArea cell of the connected phone's description,
// opened modally and freed when it closes. A missing description or section is said in an error
// box instead.
void OpenServiceAreaEditor(TMainForm& form);

// Event 59 shows the alarm window (created on the first alarm).
void InstallAlarms(TMainForm& form);
// The main window's alarm window, created when missing.
TAlarmForm* AlarmFormOf(TMainForm& form);

} // namespace telmira
