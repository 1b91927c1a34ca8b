// The hosted text console on a Linux terminal, through ncurses: text output
// with the EFI colours, cursor and modes, and keyboard input with its wait
// events. HostConsoleStart/HostConsoleStop (host/host.h) install it into the
// running firmware; these extra calls let tests look at what it shows.
#pragma once

#include <string>

#include "host/host.h"

// Pushes pending output to the terminal.
void HostConsoleFlush(void);

// The text of one row of the screen as the console holds it (the whole
// width of the terminal), or false when the console is not running or Row
// is outside it.
bool HostConsoleRowText(UINTN Row, std::u16string *Text);

// The EFI attribute of one cell as last written (EFI_TEXT_ATTR), or -1.
INT32 HostConsoleAttributeAt(UINTN Column, UINTN Row);

// Size of the terminal the console runs on, 0 x 0 when not running.
void HostConsoleTerminalSize(UINTN *Columns, UINTN *Rows);
