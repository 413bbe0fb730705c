// The texts the engine's refusals show, in one place.
#pragma once

namespace qm::messages {

inline constexpr wchar_t kCloseLog[] = L"Please close log file";
inline constexpr wchar_t kCriterion[] =
    L"Please choose All Files, Certain Date, Contain string or File Type";
inline constexpr wchar_t kChangeKind[] =
    L"Please choose Fixed Date, Relative Date or From Date Taken";

}  // namespace qm::messages
