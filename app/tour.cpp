// The built-in tour of `corvane demo` through the sample platform.
#include "app/app.h"

namespace corvane::app {

// Holds the script that walks the sample platform's menus, setting values and checking what then
// shows. Order matters: Turbo Mode off hides Turbo Ratio, so it is turned on again before 50 is
// entered, and Power Saver, chosen before that, is what the message about 45 names and what the
// later visit from Boot expects to find.
const char kDemoTour[] = R"(# The built-in tour through the sample platform.
# Main: the clock (it starts at the host's time) and a temperature the
# driver reads, both refreshed.
wait 3
set "Asset Tag" "DEMO-1"
# Advanced: conditions, a refused change, a rewritten one, a failed check.
menu "Advanced"
set "Turbo Mode" off
expect "Turbo Ratio" is hidden
set "Turbo Mode" on
set "Power Profile" "Power Saver"
expect "Legacy USB Support" is grayed
set "Turbo Ratio" 50
expect "Turbo Ratio must not exceed 45 with Power Saver."
set "Active Cores" 7
expect "Active Cores" = "8"
set "Fan Duty" 44
expect "Fan Duty" = "40"
select "PCI Express"
set "Max Payload" "256 Bytes"
# Boot: an ordered list, and a reference into the Advanced form set.
menu "Boot"
set "Boot Order" "USB Drive" "Hard Disk" "Network" "Optical Drive"
select "Processor Settings"
expect "Power Profile" = "Power Saver"
back
# Security: the password is masked.
menu "Security"
set "Administrator Password" "demo-pass"
# Exit: leave without saving.
menu "Exit"
select "Discard Changes and Exit"
expect "Save before exiting?"
answer "No"
)";

}  // namespace corvane::app
