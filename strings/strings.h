// The browser's own texts and its language: string ids of the browser's
// package, fetching strings from any package list with the en-US fallback,
// the temporary strings handed to driver callbacks, and "PlatformLang".
#pragma once

#include "platform/lib.h"

// Ids of the browser's own string package, the same in every language.
#define FB_STR_LANGUAGE_NAME 1          // the language's own name
#define FB_STR_BROWSER_TITLE 2          // "Corvane Setup"
#define FB_STR_ITEM_HELP 3              // "Item Specific Help"
#define FB_STR_KEY_F1 4                 // "F1"
#define FB_STR_HELP 5                   // "Help"
#define FB_STR_KEY_ESC 6                // "Esc"
#define FB_STR_EXIT 7                   // "Exit"
#define FB_STR_KEY_UP_DOWN 8            // the up and down arrows
#define FB_STR_SELECT_ITEM 9            // "Select Item"
#define FB_STR_KEY_LEFT_RIGHT 10        // the left and right arrows
#define FB_STR_SELECT_MENU 11           // "Select Menu"
#define FB_STR_KEY_PLUS_MINUS 12        // "+/-"
#define FB_STR_KEY_F5_F6 13             // "F5/F6"
#define FB_STR_CHANGE_VALUES 14         // "Change Values"
#define FB_STR_KEY_ENTER 15             // "Enter"
#define FB_STR_SELECT_SUBMENU 16        // "Select <triangle> Sub-Menu"
#define FB_STR_EXECUTE_COMMAND 17       // "Execute Command"
#define FB_STR_KEY_F9 18                // "F9"
#define FB_STR_SETUP_DEFAULTS 19        // "Setup Defaults"
#define FB_STR_KEY_F10 20               // "F10"
#define FB_STR_SAVE_AND_EXIT 21         // "Save and Exit"
#define FB_STR_ENTER_PASSWORD 22        // "Enter your password"
#define FB_STR_PRESS_ENTER 23           // "Press ENTER to continue"
#define FB_STR_TYPE_IN_DATA 24          // "Please type in your data"
#define FB_STR_EMPTY 25                 // "", held as EmptyText
#define FB_STR_ENOUGH_CHARACTERS 26     // "Please enter enough characters"
#define FB_STR_MENU_NOT_FOUND 27        // "Target menu is not found."
#define FB_STR_SETUP_CONFIRMATION 28    // dialog title
#define FB_STR_SETUP_WARNING 29         // dialog title
#define FB_STR_YES 30                   // dialog button
#define FB_STR_NO 31                    // dialog button
#define FB_STR_CONTINUE 32              // button of the inconsistent-if popup
#define FB_STR_MESSAGE 33               // "Message", held as MessageTitle
#define FB_STR_CONFIRM_SAVE_EXIT 34     // "  Save configuration changes and exit now?   "
#define FB_STR_CONFIRM_UNSAVED_EXIT 35  // "  Configuration has not been saved! ..."
#define FB_STR_CONFIRM_LOAD_DEFAULTS 36 // "  Load default configuration now?   "
#define FB_STR_CONFIRM_LOAD_PREVIOUS 37 // "  Load previous configuration now?   "
#define FB_STR_CONFIRM_SAVE_NOW 38      // "  Save configuration changes now?   "
#define FB_STR_LAST 38

// Size of a language buffer (ASCII language code and its terminator).
#define FB_LANGUAGE_SIZE 48
// Largest "PlatformLang" value read, terminator included.
#define FB_PLATFORM_LANG_MAX 43

// The language every string is fetched in; empty until the first SendForm.
extern CHAR8 CurrentLanguage[FB_LANGUAGE_SIZE];
// The language found when the browser first ran, or as last confirmed by a save.
extern CHAR8 SavedLanguage[FB_LANGUAGE_SIZE];
// The fallback language and the language of every string the browser creates.
extern const CHAR8 FbEnglishLanguage[];

// Texts of ids 25 and 33, held between LoadBrowserStrings and
// ReleaseBrowserStrings (null outside that span or when missing).
extern CHAR16 *EmptyText;
extern CHAR16 *MessageTitle;

// The browser's string packages (en-US, fr-FR, ja-JP, ko-KR, zh-CHT, zh-CHS,
// ru-RU, in that order) as one block, preceded by the block's total length in
// bytes as a little-endian 32-bit value that counts its own four bytes.
// Generated at build time from strings/browser_strings.tsv.
extern const UINT8 BrowserStringPackages[];

// Returns a pool copy of string Id of package list Handle in CurrentLanguage,
// else in en-US, else null. The caller frees it.
CHAR16 *GetBrowserString(EFI_STRING_ID Id, EFI_HII_HANDLE Handle);

// The same text (current language, else en-US) copied into Buffer, which
// holds *Size bytes, with no pool block: EFI_SUCCESS with *Size set to the
// bytes the text fills (terminator included; Buffer always ends in a zero);
// EFI_BUFFER_TOO_SMALL with *Size set to the bytes the text needs;
// EFI_NOT_FOUND when the id has no text; EFI_INVALID_PARAMETER without a
// buffer or a string service.
EFI_STATUS GetBrowserStringInto(EFI_STRING_ID Id, EFI_HII_HANDLE Handle, CHAR16 *Buffer, UINTN *Size);

// Adds Text as a new en-US string to package list Handle; returns its id, or
// 0 when the string could not be added.
EFI_STRING_ID NewBrowserString(const CHAR16 *Text, EFI_HII_HANDLE Handle);

// Sets the en-US text of string Id of package list Handle to the empty text.
VOID BlankBrowserString(EFI_STRING_ID Id, EFI_HII_HANDLE Handle);

// Reads "PlatformLang" (at most 43 bytes) into Language, a buffer of
// FB_LANGUAGE_SIZE bytes; when the read fails, Language becomes "en-US".
// Returns the status of the read.
EFI_STATUS ReadPlatformLang(CHAR8 *Language);

// Writes CurrentLanguage to "PlatformLang" (non-volatile, boot and runtime
// access); a failure is ignored.
VOID WritePlatformLang(VOID);

// Fetches EmptyText and MessageTitle from the browser's package list.
VOID LoadBrowserStrings(VOID);
// Frees EmptyText and MessageTitle (either may be null).
VOID ReleaseBrowserStrings(VOID);

// Empties CurrentLanguage and SavedLanguage (driver entry).
VOID ClearBrowserLanguages(VOID);

// Forgets the held texts and the string services kept by NewBrowserString
// without releasing anything: they belong to an earlier firmware when a
// hosted run starts the driver again.
VOID ResetBrowserStrings(VOID);
