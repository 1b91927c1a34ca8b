// The ncurses console over a pseudo-terminal: installation into the system
// table, text output with attributes and modes, key decoding, and waits that
// end on a key or on a timer.
#include <gtest/gtest.h>

#include <string>

#include "console/pty.h"
#include "host/console.h"
#include "host/host.h"
#include "platform/lib.h"

// Each console test runs against a fresh firmware and a 100 by 30 pseudo-terminal, and drives the
// console through the protocols it puts in the system table. Output goes in by the text output
// protocol and is checked in the console's own rows and attributes, and once in the bytes that
// reach the master side. Input takes the opposite path: bytes typed on the master side come back
// as key data after a wait on a key event. The firmware must be up before the console starts, and
// the console is stopped before the firmware.
CORVANE_NCURSES_LEAKS_ARE_EXPECTED

namespace {

EFI_GUID kTextInGuid = EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID;
EFI_GUID kTextInExGuid = EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID;
EFI_GUID kTextOutGuid = EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID;

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // ncurses lets LINES and COLUMNS override the size the terminal reports, so values inherited
    // from the shell would break the checks that count on 100 by 30.
    unsetenv("LINES");
    unsetenv("COLUMNS");
    St = HostFirmwareStart();
    ASSERT_NE(St, nullptr);
    ASSERT_TRUE(Pty.Ok());
    ASSERT_EQ(HostConsoleStartOn(Pty.SlaveFd(), Pty.SlaveFd(), "xterm"), EFI_SUCCESS);
    Out = St->ConOut;
    ASSERT_EQ(St->BootServices->HandleProtocol(St->ConsoleInHandle, &kTextInExGuid,
                                               reinterpret_cast<VOID **>(&InEx)),
              EFI_SUCCESS);
  }
  // This also runs after a failed assertion in SetUp, where the console may not have started;
  // stopping it then does nothing.
  void TearDown() override {
    HostConsoleStop();
    HostFirmwareStop();
  }
  // A row that cannot be read fails the test but still returns an empty string, because the fatal
  // ASSERT macros cannot be used in a function that returns a value.
  std::u16string Row(UINTN Index) {
    std::u16string Text;
    EXPECT_TRUE(HostConsoleRowText(Index, &Text));
    return Text;
  }
  // Waits on the extended key event and reads the key.
  EFI_KEY_DATA NextKey() {
    // 99 is no valid index for a list of one event.
    UINTN Index = 99;
    EFI_KEY_DATA Key = {};
    EXPECT_EQ(St->BootServices->WaitForEvent(1, &InEx->WaitForKeyEx, &Index), EFI_SUCCESS);
    EXPECT_EQ(InEx->ReadKeyStrokeEx(InEx, &Key), EFI_SUCCESS);
    return Key;
  }

  // The size decides the modes: 100 by 30 has room for 80 by 25 but not for 80 by 50, and is
  // itself mode 2.
  PseudoTerminal Pty{100, 30};
  EFI_SYSTEM_TABLE *St = nullptr;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = nullptr;
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *InEx = nullptr;
};

// The stored CRC covers the table with its CRC field taken as zero, so the field is cleared before
// the sum. Working on a copy leaves the live table as it was.
UINT32 TableCrc(EFI_SYSTEM_TABLE *St) {
  EFI_SYSTEM_TABLE Copy = *St;
  Copy.Hdr.CRC32 = 0;
  UINT32 Crc = 0;
  St->BootServices->CalculateCrc32(&Copy, sizeof(Copy), &Crc);
  return Crc;
}

TEST(ConsoleStart, NothingWithoutFirmwareAndNullConsoleByDefault) {
  EXPECT_EQ(HostConsoleStartOn(0, 1, "xterm"), EFI_NOT_STARTED);
  EFI_SYSTEM_TABLE *St = HostFirmwareStart();
  ASSERT_NE(St, nullptr);
  EXPECT_EQ(St->ConIn, nullptr);
  EXPECT_EQ(St->ConOut, nullptr);
  EXPECT_EQ(St->StdErr, nullptr);
  HostConsoleStop();  // not running: nothing happens
  HostFirmwareStop();
}

TEST_F(ConsoleTest, InstallsIntoTheSystemTableAndLeavesIt) {
  // The fixture has already started the console, so a second start is refused and the first one
  // stays in place for the checks below.
  EXPECT_EQ(HostConsoleStartOn(Pty.SlaveFd(), Pty.SlaveFd(), "xterm"), EFI_ALREADY_STARTED);
  VOID *Interface = nullptr;
  EXPECT_EQ(St->BootServices->HandleProtocol(St->ConsoleInHandle, &kTextInGuid, &Interface),
            EFI_SUCCESS);
  EXPECT_EQ(Interface, St->ConIn);
  EXPECT_EQ(St->BootServices->HandleProtocol(St->ConsoleOutHandle, &kTextOutGuid, &Interface),
            EFI_SUCCESS);
  EXPECT_EQ(Interface, St->ConOut);
  EXPECT_EQ(St->StdErr, St->ConOut);
  EXPECT_NE(St->ConIn->WaitForKey, nullptr);
  EXPECT_EQ(St->Hdr.CRC32, TableCrc(St));

  // Stopping clears the handle in the table, so it is saved first to ask afterwards whether the
  // protocol has left it.
  EFI_HANDLE InHandle = St->ConsoleInHandle;
  HostConsoleStop();
  EXPECT_EQ(St->ConIn, nullptr);
  EXPECT_EQ(St->ConOut, nullptr);
  EXPECT_EQ(St->StdErr, nullptr);
  EXPECT_EQ(St->ConsoleInHandle, nullptr);
  // The table changed again when its console pointers were cleared, so its CRC has to be brought
  // up to date on stop as well as on start.
  EXPECT_EQ(St->Hdr.CRC32, TableCrc(St));
  EXPECT_NE(St->BootServices->HandleProtocol(InHandle, &kTextInExGuid, &Interface), EFI_SUCCESS);
}

TEST_F(ConsoleTest, ModesFollowTheTerminal) {
  UINTN Columns = 0, Rows = 0;
  EXPECT_EQ(Out->Mode->MaxMode, 3);
  EXPECT_EQ(Out->Mode->Mode, 2);  // starts in the terminal's own size
  EXPECT_EQ(Out->QueryMode(Out, 0, &Columns, &Rows), EFI_SUCCESS);
  EXPECT_EQ(Columns, 80u);
  EXPECT_EQ(Rows, 25u);
  EXPECT_EQ(Out->QueryMode(Out, 1, &Columns, &Rows), EFI_UNSUPPORTED);  // 30 rows < 50
  EXPECT_EQ(Out->QueryMode(Out, 2, &Columns, &Rows), EFI_SUCCESS);
  EXPECT_EQ(Columns, 100u);
  EXPECT_EQ(Rows, 30u);
  // Mode numbers run from 0 to MaxMode - 1, so with a MaxMode of 3 the number 3 is the first one
  // out of range.
  EXPECT_EQ(Out->QueryMode(Out, 3, &Columns, &Rows), EFI_UNSUPPORTED);
  EXPECT_EQ(Out->SetMode(Out, 1), EFI_UNSUPPORTED);
  EXPECT_EQ(Out->SetMode(Out, 0), EFI_SUCCESS);
  EXPECT_EQ(Out->Mode->Mode, 0);
  // Positions count from zero and are held to the current mode, not to the terminal: column 79 is
  // the last of 80, and column 80 is refused although the terminal has 100.
  EXPECT_EQ(Out->SetCursorPosition(Out, 79, 24), EFI_SUCCESS);
  EXPECT_EQ(Out->SetCursorPosition(Out, 80, 0), EFI_UNSUPPORTED);
  EXPECT_EQ(Out->SetCursorPosition(Out, 0, 25), EFI_UNSUPPORTED);
  // An attribute has four foreground bits and three background bits, so bit 7 belongs to neither.
  EXPECT_EQ(Out->SetAttribute(Out, 0x80), EFI_UNSUPPORTED);
}

TEST_F(ConsoleTest, TextLandsWithItsAttributeAndWrapsAndScrolls) {
  ASSERT_EQ(Out->SetMode(Out, 0), EFI_SUCCESS);  // 80 x 25
  ASSERT_EQ(Out->SetAttribute(Out, EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLUE)), EFI_SUCCESS);
  ASSERT_EQ(Out->SetCursorPosition(Out, 3, 2), EFI_SUCCESS);
  ASSERT_EQ(Out->OutputString(Out, const_cast<CHAR16 *>(u"Boot \u2500\u2192 Order")), EFI_SUCCESS);
  EXPECT_EQ(Row(2).substr(0, 20), u"   Boot \u2500\u2192 Order    ");
  EXPECT_EQ(HostConsoleAttributeAt(3, 2), EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLUE));
  EXPECT_EQ(HostConsoleAttributeAt(2, 2), EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK));
  // The text has 13 characters and began in column 3, which leaves the cursor at 3 + 13 = 16.
  EXPECT_EQ(Out->Mode->CursorColumn, 16);

  // CR, LF and backspace move the cursor; the last column wraps.
  Out->SetAttribute(Out, EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK));
  Out->SetCursorPosition(Out, 78, 5);
  // From column 78, "ab" fills columns 78 and 79 and "c" wraps to row 6. The backspace steps back
  // onto the "c", "d" replaces it, and CR LF puts "xy" at the start of row 7.
  Out->OutputString(Out, const_cast<CHAR16 *>(u"abc\bd\r\nxy"));
  EXPECT_EQ(Row(5).substr(78, 2), u"ab");
  EXPECT_EQ(Row(6).substr(0, 3), u"d  ");
  EXPECT_EQ(Row(7).substr(0, 2), u"xy");

  // A line feed on the mode's last row scrolls the mode's rows up.
  Out->SetCursorPosition(Out, 0, 24);
  Out->OutputString(Out, const_cast<CHAR16 *>(u"last\n"));
  EXPECT_EQ(Row(23).substr(0, 4), u"last");
  // The scroll took the text written on row 2 up to row 1.
  EXPECT_EQ(Row(1).substr(3, 4), u"Boot");

  HostConsoleFlush();
  // The reader thread collects output in its own time, so the test looks up to 100 times, 10 ms
  // apart, before it gives up after about a second.
  for (int Try = 0; Try < 100 && Pty.Output().find("Order") == std::string::npos; Try++) {
    usleep(10000);
  }
  EXPECT_NE(Pty.Output().find("Order"), std::string::npos);  // reached the terminal

  ASSERT_EQ(Out->ClearScreen(Out), EFI_SUCCESS);
  // A row's text spans the terminal's 100 columns even in the 80-column mode.
  EXPECT_EQ(Row(1), std::u16string(100, u' '));
  EXPECT_EQ(Out->Mode->CursorColumn, 0);
  EXPECT_EQ(Out->Mode->CursorRow, 0);
}

TEST_F(ConsoleTest, KeysDecodeToScanCodesAndCharacters) {
  struct Case {
    const char *Bytes;
    UINT16 Scan;
    CHAR16 Char;
  };
  const Case Cases[] = {
      {"\x1bOA", SCAN_UP, 0},          {"\x1bOB", SCAN_DOWN, 0},
      {"\x1bOC", SCAN_RIGHT, 0},       {"\x1bOD", SCAN_LEFT, 0},
      {"\x1bOH", SCAN_HOME, 0},        {"\x1bOF", SCAN_END, 0},
      {"\x1b[5~", SCAN_PAGE_UP, 0},    {"\x1b[6~", SCAN_PAGE_DOWN, 0},
      {"\x1bOP", SCAN_F1, 0},          {"\x1b[15~", SCAN_F5, 0},
      {"\x1b[17~", SCAN_F6, 0},        {"\x1b[20~", SCAN_F9, 0},
      {"\x1b[21~", SCAN_F10, 0},       {"\x1b[24~", SCAN_F12, 0},
      {"\x1b[3~", SCAN_DELETE, 0},     {"\r", 0, CHAR_CARRIAGE_RETURN},
      {"\x7f", 0, CHAR_BACKSPACE},     {"+", 0, u'+'},
      {"\xc3\xa9", 0, u'\u00e9'},      {"\xe2\x86\x91", 0, u'\u2191'},
  };
  HostClockUseWallTime(TRUE);
  for (const Case &C : Cases) {
    Pty.Type(C.Bytes);
    EFI_KEY_DATA Key = NextKey();
    // The leading escape byte is skipped in the message, so that a failure report does not send a
    // live sequence to the terminal it is printed on.
    EXPECT_EQ(Key.Key.ScanCode, C.Scan) << "bytes " << C.Bytes + (C.Bytes[0] == 0x1b);
    EXPECT_EQ(Key.Key.UnicodeChar, C.Char) << "bytes " << C.Bytes + (C.Bytes[0] == 0x1b);
  }
  // A lone Esc is told apart from the start of a sequence by its pause.
  Pty.Type("\x1b");
  EXPECT_EQ(NextKey().Key.ScanCode, SCAN_ESC);

  // Control letters: the letter with control held, or its code on the
  // simple protocol.
  Pty.Type("\x01");
  EFI_KEY_DATA Key = NextKey();
  EXPECT_EQ(Key.Key.UnicodeChar, u'a');
  EXPECT_EQ(Key.KeyState.KeyShiftState, EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED);
  Pty.Type("\x02");
  UINTN Index = 0;
  EFI_INPUT_KEY Simple = {};
  ASSERT_EQ(St->BootServices->WaitForEvent(1, &St->ConIn->WaitForKey, &Index), EFI_SUCCESS);
  ASSERT_EQ(St->ConIn->ReadKeyStroke(St->ConIn, &Simple), EFI_SUCCESS);
  EXPECT_EQ(Simple.UnicodeChar, 0x02);
  // One typed byte makes one key, so a second read without a wait finds nothing.
  EXPECT_EQ(St->ConIn->ReadKeyStroke(St->ConIn, &Simple), EFI_NOT_READY);
  EXPECT_EQ(InEx->ReadKeyStrokeEx(InEx, nullptr), EFI_INVALID_PARAMETER);
}

// The notify function gets the key and no context pointer, so it leaves its results in globals.
EFI_KEY_DATA gNotified;
int gNotifyCount = 0;
EFI_STATUS EFIAPI OnF2(EFI_KEY_DATA *Key) {
  gNotified = *Key;
  gNotifyCount++;
  return EFI_SUCCESS;
}

TEST_F(ConsoleTest, KeyNotifyRunsForItsKeyOnly) {
  EFI_KEY_DATA Want = {};
  Want.Key.ScanCode = SCAN_F2;
  VOID *Handle = nullptr;
  ASSERT_EQ(InEx->RegisterKeyNotify(InEx, &Want, OnF2, &Handle), EFI_SUCCESS);
  HostClockUseWallTime(TRUE);
  // The "x" comes first to show that another key leaves the count alone: after both keys are read
  // it is 1, not 2. The notified key is still delivered to the reader.
  Pty.Type("x\x1bOQ");
  EXPECT_EQ(NextKey().Key.UnicodeChar, u'x');
  EXPECT_EQ(NextKey().Key.ScanCode, SCAN_F2);
  EXPECT_EQ(gNotifyCount, 1);
  EXPECT_EQ(gNotified.Key.ScanCode, SCAN_F2);
  ASSERT_EQ(InEx->UnregisterKeyNotify(InEx, Handle), EFI_SUCCESS);
  EXPECT_EQ(InEx->UnregisterKeyNotify(InEx, Handle), EFI_INVALID_PARAMETER);
  Pty.Type("\x1bOQ");
  // Reading the key makes sure it has been handled before the count is compared.
  NextKey();
  EXPECT_EQ(gNotifyCount, 1);
}

TEST_F(ConsoleTest, WaitEndsOnATimerWhenNoKeyComes) {
  HostClockUseWallTime(TRUE);
  EFI_EVENT Timer = nullptr;
  ASSERT_EQ(St->BootServices->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &Timer), EFI_SUCCESS);
  // Timer periods are in units of 100 ns, so 200000 is 20 ms.
  ASSERT_EQ(St->BootServices->SetTimer(Timer, TimerRelative, 200000), EFI_SUCCESS);  // 20 ms
  // The index that comes back is the position in this array: 0 for the key, 1 for the timer.
  EFI_EVENT Events[2] = {InEx->WaitForKeyEx, Timer};
  UINTN Index = 99;
  ASSERT_EQ(St->BootServices->WaitForEvent(2, Events, &Index), EFI_SUCCESS);
  EXPECT_EQ(Index, 1u);

  // A key typed while the timer is still far off ends the wait instead.
  ASSERT_EQ(St->BootServices->SetTimer(Timer, TimerRelative, 600000000), EFI_SUCCESS);  // 60 s
  // The wait blocks this thread, so the key has to come from another one. The 30 ms pause gives
  // the wait time to begin.
  std::thread Typist([this] {
    usleep(30000);
    Pty.Type("q");
  });
  ASSERT_EQ(St->BootServices->WaitForEvent(2, Events, &Index), EFI_SUCCESS);
  Typist.join();
  EXPECT_EQ(Index, 0u);
  EFI_KEY_DATA Key = {};
  ASSERT_EQ(InEx->ReadKeyStrokeEx(InEx, &Key), EFI_SUCCESS);
  EXPECT_EQ(Key.Key.UnicodeChar, u'q');
  St->BootServices->CloseEvent(Timer);
}

}  // namespace
