/*
 * Pins down the wording and codes that the error types hand to callers. A date error carries a
 * code, and its text comes from the system's description of that code. A file error builds its
 * text from the cause and the path, then the operation and the system's text if given.
 */
#include "core/errors.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <string>

#include "platform/local_time.h"
#include "platform/os_error.h"
#include "platform/text.h"

namespace qm {
namespace {

TEST(DateErrorTest, CarriesItsCodeAndTheSystemText) {
  const DateRangeError range = SystemDateRangeError();
  const DateNotRepresentable unrepresentable = SystemDateNotRepresentable();
  EXPECT_EQ(range.Code(), 0x80004005u);
  EXPECT_EQ(unrepresentable.Code(), 0x80070057u);
  EXPECT_EQ(range.Description(), platform::DescribeErrorCode(0x80004005));
  EXPECT_EQ(unrepresentable.Description(), platform::DescribeErrorCode(0x80070057));
  EXPECT_FALSE(range.Description().empty());
  // Two codes with one text would leave the user unable to tell the two date failures apart.
  EXPECT_NE(range.Description(), unrepresentable.Description());
}

TEST(ErrorTest, WhatGivesTheDescription) {
  // Description() is wide text and what() is narrow, so the two are compared after conversion to
  // the platform's native encoding.
  const FileError error(FileFailure::NotFound, L"photo.jpg");
  EXPECT_EQ(std::string(error.what()), platform::NativeFromText(error.Description()));
}

TEST(FileErrorTest, NamesTheFileForEveryCause) {
  const FileFailure causes[] = {
      FileFailure::Generic,          FileFailure::NotFound,     FileFailure::BadPath,
      FileFailure::TooManyOpenFiles, FileFailure::AccessDenied, FileFailure::SharingViolation,
      FileFailure::LockViolation,    FileFailure::DiskFull,     FileFailure::EndOfFile,
      FileFailure::BadSeek,          FileFailure::HardIo,
  };
  // Holds the text of the cause just before, so neighbours in the list that shared a wording would
  // fail.
  std::wstring previous;
  for (const FileFailure cause : causes) {
    const FileError error(cause, L"C:/photos/a.jpg");
    const std::wstring text = error.Description();
    EXPECT_NE(text.find(L"C:/photos/a.jpg"), std::wstring::npos) << static_cast<int>(cause);
    EXPECT_NE(text, previous) << static_cast<int>(cause);
    previous = text;
  }
}

TEST(FileErrorTest, AddsTheOperationAndTheSystemText) {
  const FileError bare(FileFailure::DiskFull, L"/x/q.log");
  const FileError full(FileFailure::DiskFull, L"/x/q.log", 28, L"No space left on device",
                       L"Writing the change log");
  // The number 28 does not show up in the text; the operation and the system text follow the bare
  // description, joined by a colon.
  EXPECT_EQ(full.Description(),
            bare.Description() + L" Writing the change log: No space left on device");
  EXPECT_EQ(full.OsText(), L"No space left on device");
}

#ifndef _WIN32
TEST(OsErrorTest, ClassifiesAndDescribesErrno) {
  EXPECT_EQ(platform::ClassifyOsError(ENOSPC), FileFailure::DiskFull);
  EXPECT_EQ(platform::ClassifyOsError(ENOENT), FileFailure::NotFound);
  EXPECT_EQ(platform::DescribeOsError(ENOSPC), L"No space left on device");
}
#endif

}  // namespace
}  // namespace qm
