// The byte search that finds the XMP creation date's value in a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace qm {

// Reads the next bytes of the searched data, in order from its start, into
// `buffer`: fills it unless the data ends first; 0 at the end.
using XmpReadFunction = std::function<std::size_t(std::uint8_t* buffer, std::size_t count)>;

// How much the search reads at a time (it must hold at least one block).
inline constexpr std::size_t kXmpSearchChunkSize = std::size_t{1} << 20;

// The search for "x?p:CreateDate" ('?' any byte) in blocks of 4096 bytes, as
// if read one block at a time: the match count restarts at the byte that
// breaks a match without trying that byte again; a block that ends inside a
// match, or with fewer than 21 bytes after a complete one, is followed by a
// block that starts 100 bytes before its end; a block shorter than 4096
// bytes is the last. The data is read in chunks of `chunkSize` bytes.
// Gives the value position: one byte after the pattern, two when that byte
// is '='. Nothing when there is no usable match.
std::optional<std::int64_t> FindXmpValuePosition(const XmpReadFunction& read,
                                                 std::size_t chunkSize = kXmpSearchChunkSize);

// The same search over bytes in memory.
std::optional<std::int64_t> FindXmpValuePosition(std::span<const std::uint8_t> bytes,
                                                 std::size_t chunkSize = kXmpSearchChunkSize);

}  // namespace qm
