// The texts the engine's refusals show, in one place.
#pragma once

#include <string>

namespace qm::messages {

// The run settings.
inline constexpr wchar_t kStartPath[] = L"Please input Folder Path";
inline constexpr wchar_t kChangeTime[] = L"Please input Change Time";
inline constexpr wchar_t kQuery[] = L"Please input Query";
inline constexpr wchar_t kCertainDate[] = L"Incorrect fixed date time. See example : 2013/10/05";
inline constexpr wchar_t kFixedDate[] =
    L"Incorrect relative requested time change See example : 2013/10/05 10:59:04";
inline constexpr wchar_t kStampSwitches[] = L"Please check date type";
inline constexpr wchar_t kCriterion[] =
    L"Please choose All Files, Certain Date, Contain string or File Type";
inline constexpr wchar_t kChangeKind[] =
    L"Please choose Fixed Date, Relative Date or From Date Taken";

// The starting path; the system's text for the failure follows.
inline std::wstring CannotMakeFullPath(const std::wstring& typed, const std::wstring& problem) {
  return L"Cannot work out the full path of " + typed + L": " + problem;
}

inline std::wstring CannotFindStartPath(const std::wstring& path, const std::wstring& problem) {
  return L"Cannot find the starting path " + path + L": " + problem;
}

// Undo, for an entry whose recorded times could not be written back.
inline std::wstring CannotSetTimes(const std::wstring& path, const std::wstring& cause) {
  return L"Cannot set the times of " + path + L": " +
         (cause.empty() ? std::wstring(L"the recorded times were not stored") : cause);
}

// The change log.
inline constexpr wchar_t kCloseLog[] = L"Please close log file";
// The beginnings of the system failures; the path and the system's text follow.
inline constexpr wchar_t kCannotCreateLog[] = L"Cannot create log file: ";
inline constexpr wchar_t kCannotReadLog[] = L"Cannot read the change log ";

inline std::wstring LogIsNotAFile(const std::wstring& path, const std::wstring& kind) {
  return L"Cannot use " + path + L" as the change log: it is " + kind + L", not a file";
}

inline std::wstring LogHoldsSomethingElse(const std::wstring& path, int line) {
  return L"Cannot use " + path + L" as the change log: it holds something else (line " +
         std::to_wstring(line) + L" is not a change record)";
}

inline std::wstring CannotEmptyLog(const std::wstring& path, const std::wstring& problem) {
  return L"Cannot empty the change log " + path + L": " + problem;
}

}  // namespace qm::messages
