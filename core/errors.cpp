#include "core/errors.h"

#include "platform/text.h"

namespace qm {

const char* Error::what() const noexcept {
  try {
    what_ = platform::NativeFromText(Description());
  } catch (...) {
    what_.clear();
  }
  return what_.c_str();
}

std::wstring DateError::Description() const {
  return platform::DescribeErrorCode(code_);
}

namespace {

// The sentence around the file's name; {} marks where the name goes.
std::wstring_view FailureSentence(FileFailure cause) {
  switch (cause) {
    case FileFailure::NotFound:
      return L"The file {} could not be found.";
    case FileFailure::BadPath:
      return L"The path {} is not valid.";
    case FileFailure::TooManyOpenFiles:
      return L"The file {} could not be opened because too many files are open.";
    case FileFailure::AccessDenied:
      return L"Permission to use the file {} was refused.";
    case FileFailure::SharingViolation:
      return L"The file {} is in use by another program.";
    case FileFailure::LockViolation:
      return L"A part of the file {} is locked by another program.";
    case FileFailure::DiskFull:
      return L"There is no space left on the disk for the file {}.";
    case FileFailure::EndOfFile:
      return L"The file {} ended before the expected data.";
    case FileFailure::BadSeek:
      return L"The file {} could not be positioned as requested.";
    case FileFailure::HardIo:
      return L"A device error occurred while using the file {}.";
    case FileFailure::Generic:
      break;
  }
  return L"An unexpected error occurred while using the file {}.";
}

}  // namespace

std::wstring FileError::Description() const {
  const std::wstring_view sentence = FailureSentence(cause_);
  const std::size_t mark = sentence.find(L"{}");
  std::wstring text(sentence.substr(0, mark));
  text += fileName_;
  text += sentence.substr(mark + 2);
  if (!operation_.empty()) text += L" " + operation_ + (osText_.empty() ? L"" : L":");
  if (!osText_.empty()) text += L" " + osText_;
  return text;
}

}  // namespace qm
