// The few memory routines the compiler may call on its own (structure copies,
// zero-filled locals) in the firmware image, which links no C library. Only
// the image is built with this file; hosted builds use their C library.
#include <stddef.h>
#include <stdint.h>

extern "C" {

void *memcpy(void *Destination, const void *Source, size_t Length) {
  volatile uint8_t *To = static_cast<uint8_t *>(Destination);
  const uint8_t *From = static_cast<const uint8_t *>(Source);
  for (size_t Index = 0; Index < Length; Index++) {
    To[Index] = From[Index];
  }
  return Destination;
}

void *memmove(void *Destination, const void *Source, size_t Length) {
  volatile uint8_t *To = static_cast<uint8_t *>(Destination);
  const uint8_t *From = static_cast<const uint8_t *>(Source);
  if (reinterpret_cast<uintptr_t>(To) < reinterpret_cast<uintptr_t>(From)) {
    for (size_t Index = 0; Index < Length; Index++) {
      To[Index] = From[Index];
    }
  } else {
    for (size_t Index = Length; Index > 0; Index--) {
      To[Index - 1] = From[Index - 1];
    }
  }
  return Destination;
}

void *memset(void *Buffer, int Value, size_t Length) {
  volatile uint8_t *To = static_cast<uint8_t *>(Buffer);
  for (size_t Index = 0; Index < Length; Index++) {
    To[Index] = static_cast<uint8_t>(Value);
  }
  return Buffer;
}

int memcmp(const void *First, const void *Second, size_t Length) {
  const uint8_t *Left = static_cast<const uint8_t *>(First);
  const uint8_t *Right = static_cast<const uint8_t *>(Second);
  for (size_t Index = 0; Index < Length; Index++) {
    if (Left[Index] != Right[Index]) {
      return Left[Index] < Right[Index] ? -1 : 1;
    }
  }
  return 0;
}

}  // extern "C"
