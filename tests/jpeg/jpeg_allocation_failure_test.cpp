// A section buffer that cannot be allocated ends the scan with its message.
// This program replaces the global allocation functions, so that one
// allocation of a chosen size fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "jpeg/jpeg_exif_reader.h"
#include "tests/support/jpeg_builders.h"

namespace {

std::size_t failingSize = 0;  // 0: every allocation succeeds

}  // namespace

void* operator new(std::size_t size) {
  if (failingSize != 0 && size == failingSize) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace qm {
namespace {

TEST(ScanSections, SectionBufferWithoutMemoryEndsTheScan) {
  // A section of 60001 bytes, an allocation size nothing else here asks for.
  test::JpegBuilder file;
  file.Section(0xE2, test::Bytes(60001 - 2, 7)).Scan();
  MemoryByteStream stream(file.Data());
  PhotoInfo info;
  JpegExifReader reader(info);
  stream.GetByte();
  failingSize = 60001;
  const bool scanned = reader.ScanSections(stream, {}, false);
  failingSize = 0;
  EXPECT_FALSE(scanned);
  EXPECT_EQ(reader.LastError(), JpegError::OutOfMemory);
}

}  // namespace
}  // namespace qm
