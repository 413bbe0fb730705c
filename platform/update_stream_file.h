// What the update stream, written once in update_stream.cpp, asks of each
// system: opening the file as a C stream, and 64-bit positions in it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/files.h"

namespace qm::platform {

struct UpdateStream::State {
  std::FILE* file = nullptr;
};

// The file at `path` as a stream open for update in binary mode, or null.
std::FILE* OpenUpdateFile(const std::wstring& path);
// The same for reading only, in binary mode.
std::FILE* OpenReadFile(const std::wstring& path);
// fseek and ftell with 64-bit offsets.
bool SeekUpdateFile(std::FILE* file, std::int64_t offset, int origin);
std::int64_t TellUpdateFile(std::FILE* file);

}  // namespace qm::platform
