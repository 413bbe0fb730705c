#include "core/errors.h"

#include <gtest/gtest.h>

#include <string>

namespace qm {
namespace {

TEST(DateErrorTest, CarriesItsCodeAndTheSystemText) {
  const DateRangeError range;
  const DateNotRepresentable unrepresentable;
  EXPECT_EQ(range.Code(), 0x80004005u);
  EXPECT_EQ(unrepresentable.Code(), 0x80070057u);
  EXPECT_EQ(range.Description(), platform::DescribeErrorCode(0x80004005));
  EXPECT_EQ(unrepresentable.Description(), platform::DescribeErrorCode(0x80070057));
  EXPECT_FALSE(range.Description().empty());
  EXPECT_NE(range.Description(), unrepresentable.Description());
}

TEST(ErrorTest, WhatGivesTheDescription) {
  const FileError error(platform::FileFailure::NotFound, L"photo.jpg");
  EXPECT_EQ(std::string(error.what()), platform::NativeFromText(error.Description()));
}

TEST(FileErrorTest, NamesTheFileForEveryCause) {
  using platform::FileFailure;
  const FileFailure causes[] = {
      FileFailure::Generic,          FileFailure::NotFound,     FileFailure::BadPath,
      FileFailure::TooManyOpenFiles, FileFailure::AccessDenied, FileFailure::SharingViolation,
      FileFailure::LockViolation,    FileFailure::DiskFull,     FileFailure::EndOfFile,
      FileFailure::BadSeek,          FileFailure::HardIo,
  };
  std::wstring previous;
  for (const FileFailure cause : causes) {
    const FileError error(cause, L"C:/photos/a.jpg");
    const std::wstring text = error.Description();
    EXPECT_NE(text.find(L"C:/photos/a.jpg"), std::wstring::npos) << static_cast<int>(cause);
    EXPECT_NE(text, previous) << static_cast<int>(cause);
    previous = text;
  }
}

}  // namespace
}  // namespace qm
