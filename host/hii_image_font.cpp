// The hosted HII image and font services. Nothing here draws: the browser
// only locates them, so every member answers EFI_UNSUPPORTED.
#include "host/hii_internal.h"

namespace {

// No argument is looked at, a null protocol pointer included, so the answer is EFI_UNSUPPORTED
// where the database services would give EFI_INVALID_PARAMETER. The image id is not written: a
// caller must test the status before using it.
EFI_STATUS EFIAPI ImgNewImage(CONST EFI_HII_IMAGE_PROTOCOL *, EFI_HII_HANDLE, EFI_IMAGE_ID *,
                              CONST EFI_IMAGE_INPUT *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI ImgGetImage(CONST EFI_HII_IMAGE_PROTOCOL *, EFI_HII_HANDLE, EFI_IMAGE_ID,
                              EFI_IMAGE_INPUT *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI ImgSetImage(CONST EFI_HII_IMAGE_PROTOCOL *, EFI_HII_HANDLE, EFI_IMAGE_ID,
                              CONST EFI_IMAGE_INPUT *) {
  return EFI_UNSUPPORTED;
}

// The EFI_IMAGE_OUTPUT pointer stays as the caller set it, so after this call there is no new
// bitmap to free.
EFI_STATUS EFIAPI ImgDrawImage(CONST EFI_HII_IMAGE_PROTOCOL *, EFI_HII_DRAW_FLAGS,
                               CONST EFI_IMAGE_INPUT *, EFI_IMAGE_OUTPUT **, UINTN, UINTN) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI ImgDrawImageId(CONST EFI_HII_IMAGE_PROTOCOL *, EFI_HII_DRAW_FLAGS,
                                 EFI_HII_HANDLE, EFI_IMAGE_ID, EFI_IMAGE_OUTPUT **, UINTN,
                                 UINTN) {
  return EFI_UNSUPPORTED;
}

// Neither the row array nor its count is written; a caller that skips the status check reads its
// own old values.
EFI_STATUS EFIAPI FontStringToImage(CONST EFI_HII_FONT_PROTOCOL *, EFI_HII_OUT_FLAGS,
                                    CONST EFI_STRING, CONST EFI_FONT_DISPLAY_INFO *,
                                    EFI_IMAGE_OUTPUT **, UINTN, UINTN, EFI_HII_ROW_INFO **,
                                    UINTN *, UINTN *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI FontStringIdToImage(CONST EFI_HII_FONT_PROTOCOL *, EFI_HII_OUT_FLAGS,
                                      EFI_HII_HANDLE, EFI_STRING_ID, CONST CHAR8 *,
                                      CONST EFI_FONT_DISPLAY_INFO *, EFI_IMAGE_OUTPUT **, UINTN,
                                      UINTN, EFI_HII_ROW_INFO **, UINTN *, UINTN *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI FontGetGlyph(CONST EFI_HII_FONT_PROTOCOL *, CHAR16,
                               CONST EFI_FONT_DISPLAY_INFO *, EFI_IMAGE_OUTPUT **, UINTN *) {
  return EFI_UNSUPPORTED;
}

// The font handle is not advanced, so a loop that lists fonts until an error ends at its first
// call.
EFI_STATUS EFIAPI FontGetFontInfo(CONST EFI_HII_FONT_PROTOCOL *, EFI_FONT_HANDLE *,
                                  CONST EFI_FONT_DISPLAY_INFO *, EFI_FONT_DISPLAY_INFO **,
                                  CONST EFI_STRING) {
  return EFI_UNSUPPORTED;
}

}  // namespace

// Filled by position, so the order must be that of the protocol's members. A member left off the
// end would be null, and calling it would jump to address zero instead of returning a status.
EFI_HII_IMAGE_PROTOCOL gHostHiiImage = {
    ImgNewImage, ImgGetImage, ImgSetImage, ImgDrawImage, ImgDrawImageId,
};

EFI_HII_FONT_PROTOCOL gHostHiiFont = {
    FontStringToImage, FontStringIdToImage, FontGetGlyph, FontGetFontInfo,
};
