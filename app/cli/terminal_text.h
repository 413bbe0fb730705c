// What quillmark-cli writes to a terminal: names can hold any character but
// '/' and NUL, and a control character in one must not drive the terminal.
#pragma once

#include <string>

namespace qm::cli {

// A cell of a tab-separated row: every control character is shown as "?".
std::wstring PrintableCell(std::wstring cell);

// A message line: the same, but a message's own line breaks stay.
std::wstring PrintableMessage(std::wstring message);

}  // namespace qm::cli
