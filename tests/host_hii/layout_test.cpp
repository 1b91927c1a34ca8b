// Package header helpers and the protocol headers as the core sees them.
#include <gtest/gtest.h>

#include "platform/hii.h"
#include "platform/protocols.h"

TEST(HiiLayout, PackageHeaderIsLittleEndianLengthThenType) {
  UINT8 Bytes[4] = {0x34, 0x12, 0xAB, EFI_HII_PACKAGE_STRINGS};
  auto *Header = reinterpret_cast<EFI_HII_PACKAGE_HEADER *>(Bytes);
  EXPECT_EQ(HiiPackageLength(Header), 0xAB1234u);
  EXPECT_EQ(HiiPackageType(Header), EFI_HII_PACKAGE_STRINGS);
  HiiSetPackageHeader(Header, 0x01FFFFFE, EFI_HII_PACKAGE_END);
  EXPECT_EQ(Bytes[0], 0xFE);
  EXPECT_EQ(Bytes[1], 0xFF);
  EXPECT_EQ(Bytes[2], 0xFF);
  EXPECT_EQ(Bytes[3], EFI_HII_PACKAGE_END);
}
