// What quillmark-cli writes to a terminal: names can hold any character but
// '/' and NUL, and a control character in one must not drive the terminal.
#pragma once

#include <string>
#include <string_view>

namespace qm::cli {

// A cell of a tab-separated row: every control character is shown as "?".
std::wstring PrintableCell(std::wstring cell);

// The same cell appended to `bytes` in the system's byte form.
void AppendPrintableCell(std::string& bytes, std::wstring_view cell);

// A message line: the same, but a message's own line breaks stay.
std::wstring PrintableMessage(std::wstring message);

}  // namespace qm::cli
