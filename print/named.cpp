// GUIDs and status codes as text, for %g and %r.
#include "platform/lib.h"
#include "print/print.h"

namespace {

// One row of the lookup table that FormatStatusText searches. Text is a narrow string, which is
// why it is printed with %a.
struct StatusName {
  EFI_STATUS Status;
  const CHAR8 *Text;
};

// Searched from the top, with the first equal status winning. A status without a row here is not
// an error: it is printed as hexadecimal digits instead.
constexpr StatusName StatusNames[] = {
    {EFI_SUCCESS, "Success"},
    {EFI_LOAD_ERROR, "Load Error"},
    {EFI_INVALID_PARAMETER, "Invalid Parameter"},
    {EFI_UNSUPPORTED, "Unsupported"},
    {EFI_BAD_BUFFER_SIZE, "Bad Buffer Size"},
    {EFI_BUFFER_TOO_SMALL, "Buffer Too Small"},
    {EFI_NOT_READY, "Not Ready"},
    {EFI_DEVICE_ERROR, "Device Error"},
    {EFI_WRITE_PROTECTED, "Write Protected"},
    {EFI_OUT_OF_RESOURCES, "Out of Resources"},
    {EFI_VOLUME_CORRUPTED, "Volume Corrupt"},
    {EFI_VOLUME_FULL, "Volume Full"},
    {EFI_NO_MEDIA, "No Media"},
    {EFI_MEDIA_CHANGED, "Media changed"},
    {EFI_NOT_FOUND, "Not Found"},
    {EFI_ACCESS_DENIED, "Access Denied"},
    {EFI_NO_RESPONSE, "No Response"},
    {EFI_NO_MAPPING, "No mapping"},
    {EFI_TIMEOUT, "Time out"},
    {EFI_NOT_STARTED, "Not started"},
    {EFI_ALREADY_STARTED, "Already started"},
    {EFI_ABORTED, "Aborted"},
    {EFI_ICMP_ERROR, "ICMP Error"},
    {EFI_TFTP_ERROR, "TFTP Error"},
    {EFI_PROTOCOL_ERROR, "Protocol Error"},
    {EFI_WARN_UNKNOWN_GLYPH, "Warning Unknown Glyph"},
    {EFI_WARN_DELETE_FAILURE, "Warning Delete Failure"},
    {EFI_WARN_WRITE_FAILURE, "Warning Write Failure"},
    {EFI_WARN_BUFFER_TOO_SMALL, "Warning Buffer Too Small"},
};

// Nested BufferPrint counts the terminator; these helpers do not.
UINTN WithoutTerminator(UINTN Written) { return Written > 0 ? Written - 1 : 0; }

}  // namespace

// The full text is 36 characters, so Buffer needs 74 bytes to take it with its terminator;
// BufferPrint cuts it short in a smaller one. Each field is widened to UINT64 because the format
// engine takes one 64-bit slot per argument.
UINTN FormatGuidText(const EFI_GUID *Guid, CHAR16 *Buffer, UINTN BufferSize) {
  // GUIDs often sit inside packed IFR, so the fields are read at any alignment.
  const UINT8 *Bytes = (const UINT8 *)Guid;
  // Data1 to Data3 are printed as numbers, but Data4 is printed byte by byte in memory order, with
  // a dash after its second byte.
  const UINT8 *Tail = Bytes + offsetof(EFI_GUID, Data4);
  return WithoutTerminator(BufferPrint(
      Buffer, BufferSize, u"%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
      (UINT64)ReadUnaligned32(Bytes + offsetof(EFI_GUID, Data1)),
      (UINT64)ReadUnaligned16(Bytes + offsetof(EFI_GUID, Data2)),
      (UINT64)ReadUnaligned16(Bytes + offsetof(EFI_GUID, Data3)), (UINT64)Tail[0],
      (UINT64)Tail[1], (UINT64)Tail[2], (UINT64)Tail[3], (UINT64)Tail[4], (UINT64)Tail[5],
      (UINT64)Tail[6], (UINT64)Tail[7]));
}

// For EFI_SUCCESS, BufferPrint counts 8 characters with the terminator and 7 is returned. A buffer
// without room for a terminator gives 0 on both paths.
UINTN FormatStatusText(EFI_STATUS Status, CHAR16 *Buffer, UINTN BufferSize) {
  for (const StatusName &Name : StatusNames) {
    if (Name.Status == Status) {
      // The pointer travels as an integer to fill a whole 64-bit argument slot.
      return WithoutTerminator(BufferPrint(Buffer, BufferSize, u"%a", (UINT64)(UINTN)Name.Text));
    }
  }
  // All sixteen digits: a 32-bit %X would drop the error bit of the status.
  return WithoutTerminator(BufferPrint(Buffer, BufferSize, u"%lX", (UINT64)Status));
}
