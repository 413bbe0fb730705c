/*
 * Checks the two file classes against real files in a temporary folder. CheckedFile reports
 * failure by throwing a FileError that carries the cause, the file name and the system's text,
 * while UpdateStream answers with false or -1. Both keep one position shared by reads and writes,
 * so each test follows it step by step and then compares the bytes left on disk.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/errors.h"
#include "platform/platform.h"
#include "timestores/checked_file.h"
#include "tests/support/test_support.h"

namespace qm::platform {
namespace {

TEST(BinaryFileTest, ReadsSeeksAndWritesInPlace) {
  test::TempDir dir;
  const std::wstring path = dir.Join(L"photo.jpg");
  test::WriteBytes(path, "0123456789");
  CheckedFile file;
  file.Open(path);
  EXPECT_EQ(file.Length(), 10);
  char buffer[4] = {};
  EXPECT_EQ(file.Read(buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  // From 4 this moves to 6; `ab` then replaces bytes 6 and 7, leaving `89` as the two bytes the
  // next read can get.
  file.SeekFromCurrent(2);
  EXPECT_EQ(file.Position(), 6);
  file.Write("ab", 2);
  EXPECT_EQ(file.Position(), 8);
  EXPECT_EQ(file.Read(buffer, 4), 2u);
  EXPECT_EQ(file.Read(buffer, 4), 0u);
  file.SeekTo(1);
  file.Write("Z", 1);
  file.Close();
  EXPECT_EQ(test::ReadBytes(path), "0Z2345ab89");
}

TEST(CheckedFileTest, ThrowsAFileErrorNamingTheFileAndTheCause) {
  test::TempDir dir;
  const std::wstring missing = dir.Join(L"missing.jpg");
  CheckedFile file;
  try {
    file.Open(missing);
    FAIL() << "opened a missing file";
  } catch (const FileError& error) {
    EXPECT_EQ(error.Cause(), FileFailure::NotFound);
    EXPECT_EQ(error.FileName(), missing);
    EXPECT_NE(error.Description().find(missing), std::wstring::npos);
    // The operation and the system's own text follow the sentence.
    EXPECT_FALSE(error.OsText().empty());
    EXPECT_NE(error.OsError(), 0);
    EXPECT_NE(error.Description().find(L"Opening: " + error.OsText()), std::wstring::npos)
        << platform::NativeFromText(error.Description());
  }
  const std::wstring path = dir.Join(L"a.jpg");
  test::WriteBytes(path, "abc");
  // The same object is opened again after its failed Open, which must not leave it unusable.
  file.Open(path);
  EXPECT_THROW(file.SeekTo(-1), FileError);
}

TEST(UpdateStreamTest, UpdatesAnExistingFile) {
  test::TempDir dir;
  const std::wstring path = dir.Join(L"photo.jpg");
  UpdateStream stream;
  EXPECT_FALSE(stream.Open(path));  // never creates
  EXPECT_FALSE(stream.IsOpen());
  EXPECT_EQ(stream.GetByte(), -1);

  test::WriteBytes(path, std::string("\xFF\xD8\x01\x02", 4));
  ASSERT_TRUE(stream.Open(path));
  // A byte of 0xFF has to come back as 255, or it could not be told from the -1 that marks the
  // end.
  EXPECT_EQ(stream.GetByte(), 0xFF);
  EXPECT_EQ(stream.GetByte(), 0xD8);
  EXPECT_EQ(stream.Tell(), 2);
  ASSERT_TRUE(stream.SeekFromCurrent(0));  // switch from reading to writing
  EXPECT_EQ(stream.Write("xy", 2), 2u);
  ASSERT_TRUE(stream.Flush());
  ASSERT_TRUE(stream.SeekTo(0));
  char buffer[8] = {};
  EXPECT_EQ(stream.Read(buffer, sizeof buffer), 4u);
  EXPECT_EQ(stream.GetByte(), -1);
  stream.Close();
  EXPECT_EQ(test::ReadBytes(path), std::string("\xFF\xD8xy", 4));
}

}  // namespace
}  // namespace qm::platform
