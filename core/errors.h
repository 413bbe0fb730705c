// The errors that leave an operation and reach the error report.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "core/file_failure.h"

namespace qm {

// Base of every error the engine reports to the user.
class Error : public std::exception {
 public:
  // The text the error report shows.
  virtual std::wstring Description() const = 0;
  const char* what() const noexcept override;

 private:
  mutable std::string what_;
};

// An error of the time conversions, described by the operating system's text
// for its code. The layer that raises it gives that text (the platform's
// time conversions name the system's own words); without one it reads as
// Windows words it.
class DateError : public Error {
 public:
  DateError(std::uint32_t code, std::wstring systemText)
      : code_(code), systemText_(std::move(systemText)) {}
  std::uint32_t Code() const { return code_; }
  std::wstring Description() const override;

 private:
  std::uint32_t code_;
  std::wstring systemText_;
};

inline constexpr std::uint32_t kErrorFail = 0x80004005;             // E_FAIL
inline constexpr std::uint32_t kErrorInvalidArgument = 0x80070057;  // E_INVALIDARG

// A calendar field outside its range.
class DateRangeError : public DateError {
 public:
  explicit DateRangeError(std::wstring systemText = {})
      : DateError(kErrorFail, std::move(systemText)) {}
};

// A date and time the local-time conversion cannot represent.
class DateNotRepresentable : public DateError {
 public:
  explicit DateNotRepresentable(std::wstring systemText = {})
      : DateError(kErrorInvalidArgument, std::move(systemText)) {}
};

// A file that could not be opened, read, positioned or written: carries the
// cause, the file's name, and, where the system gave one, what was being done
// and the system's own code and text for the failure.
class FileError : public Error {
 public:
  FileError(FileFailure cause, std::wstring fileName, std::int32_t osError = 0,
            std::wstring osText = {}, std::wstring operation = {})
      : cause_(cause),
        fileName_(std::move(fileName)),
        osError_(osError),
        osText_(std::move(osText)),
        operation_(std::move(operation)) {}
  FileFailure Cause() const { return cause_; }
  const std::wstring& FileName() const { return fileName_; }
  std::int32_t OsError() const { return osError_; }
  const std::wstring& OsText() const { return osText_; }
  const std::wstring& Operation() const { return operation_; }
  // The sentence for the cause with the file's name, then the operation and
  // the system's text when known: "... for the file /x/q.log. Writing the
  // change log: No space left on device".
  std::wstring Description() const override;

 private:
  FileFailure cause_;
  std::wstring fileName_;
  std::int32_t osError_;
  std::wstring osText_;
  std::wstring operation_;
};

// A text that cannot be read as the value it must hold (for instance an XMP
// date with fewer than six fields).
class InvalidArgumentError : public Error {
 public:
  explicit InvalidArgumentError(std::wstring what) : what_(std::move(what)) {}
  std::wstring Description() const override { return what_; }

 private:
  std::wstring what_;
};

}  // namespace qm
