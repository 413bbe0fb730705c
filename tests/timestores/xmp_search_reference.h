// The XMP search in its plain form, one 4096-byte block read at a time: the
// reading that the chunked search must agree with.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace qm::test {

// Clear the buffer, read up to 4096 bytes, scan with the match count from
// 0, step back 100 bytes when the block ends inside a match or too close
// after one, stop after a short block.
inline std::optional<std::int64_t> ReferenceSearch(std::string_view data) {
  const char pattern[] = "x?p:CreateDate";
  std::int64_t position = 0;
  for (;;) {
    unsigned char block[4096];
    std::memset(block, 0, sizeof block);
    const std::int64_t blockStart = position;
    const std::int64_t available = static_cast<std::int64_t>(data.size()) - position;
    const int n =
        static_cast<int>(std::max<std::int64_t>(0, std::min<std::int64_t>(4096, available)));
    if (n > 0) std::memcpy(block, data.data() + position, static_cast<std::size_t>(n));
    position += n;
    const bool last = n != 4096;
    int m = 0;
    int k = 0;
    bool found = false;
    for (; k < n; ++k) {
      if (m == 14) {
        if (k >= n - 20) break;
        found = true;
        break;
      }
      if (pattern[m] == '?' || static_cast<unsigned char>(pattern[m]) == block[k]) {
        ++m;
      } else {
        m = 0;
      }
    }
    if (found) return blockStart + k + 1 + (block[k] == '=' ? 1 : 0);
    if (m > 0) position -= 100;
    if (last) return std::nullopt;
  }
}

}  // namespace qm::test
