/*
 * Reads the nested size-and-type boxes of a media file through a RandomReader. ReadHeader does all
 * the parsing and checking of headers; Next wraps it and moves the caller's cursor, and the two
 * Find methods loop over Next. The first fault sticks in the walker and stops every later header
 * read, so callers loop until they get nothing and then ask Fault() whether that was the end or an
 * error. The box count is shared by all walks made with one walker.
 */
#include "photodates/bmff_boxes.h"

#include <algorithm>
#include <utility>

namespace qm::photo::bmff {

namespace {

constexpr std::uint32_t kUuid = FourCC("uuid");

// Digits come out lowest first, so each is put in front. The do-while runs once even for zero,
// which gives "0x0".
std::string Hex(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value & 15]);
    value >>= 4;
  } while (value != 0);
  return "0x" + text;
}

}  // namespace

std::string TypeText(std::uint32_t type) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((type >> shift) & 0xff);
    text += (c >= 0x20 && c < 0x7f) ? c : '?';
  }
  return text;
}

// No bounds check: `at + 1` must lie inside `bytes`. ReadU32 and ReadU64 build on this and need 4
// and 8 bytes from `at`.
std::uint16_t ReadU16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

std::uint32_t ReadU32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return (std::uint32_t{ReadU16(bytes, at)} << 16) | ReadU16(bytes, at + 2);
}

std::uint64_t ReadU64(std::span<const std::uint8_t> bytes, std::size_t at) {
  return (std::uint64_t{ReadU32(bytes, at)} << 32) | ReadU32(bytes, at + 4);
}

BoxWalker::BoxWalker(RandomReader& reader, BoxLimits limits) : reader_(reader), limits_(limits) {}

// Offset, header size and depth stay 0, so the payload is the whole file and its children get
// depth 1.
Box BoxWalker::File() const {
  Box file;
  file.size = reader_.Size();
  return file;
}

// Keeping the first text lets a caller add a general message after a failed call without hiding
// the precise cause.
void BoxWalker::SetFault(std::string text) {
  if (fault_.empty()) fault_ = std::move(text);
}

// A box header, at `at` inside `parent`'s payload:
//   u32 size      whole box; 0 = to the parent's end, 1 = a largesize follows
//   u32 type
//   [u64 largesize]   when size is 1
//   [u8[16] uuid]     when type is 'uuid'
// A parent may end in fewer than 8 zero bytes (QuickTime's user-data
// terminator); any other short remainder is a fault.
std::optional<Box> BoxWalker::ReadHeader(const Box& parent, std::uint64_t at) {
  if (!fault_.empty()) return std::nullopt;
  const std::uint64_t end = parent.End();
  // The cursor comes from the caller. This test also keeps `end - at` below from wrapping around.
  if (at < parent.PayloadOffset() || at > end) {
    SetFault("box walk left its parent at " + Hex(at));
    return std::nullopt;
  }
  const std::uint64_t room = end - at;
  if (room == 0) return std::nullopt;
  // 32 bytes hold the longest header: 8, plus 8 of largesize, plus 16 of uuid. The read is cut to
  // `room`, so it stays inside the parent.
  std::array<std::uint8_t, 32> bytes{};
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(room, bytes.size()));
  if (!reader_.ReadAt(at, std::span(bytes).first(count))) {
    SetFault("cannot read the box header at " + Hex(at));
    return std::nullopt;
  }
  if (room < 8) {
    if (std::all_of(bytes.begin(), bytes.begin() + count, [](std::uint8_t b) { return b == 0; }))
      return std::nullopt;
    SetFault("box header at " + Hex(at) + " cut off by its parent");
    return std::nullopt;
  }
  // Counts over the walker's whole life, so searching the same parent twice counts its boxes
  // twice.
  if (++boxesRead_ > limits_.maxBoxes) {
    SetFault("more than " + std::to_string(limits_.maxBoxes) + " boxes");
    return std::nullopt;
  }
  if (parent.depth + 1 > limits_.maxDepth) {
    SetFault("boxes nested deeper than " + std::to_string(limits_.maxDepth) + " levels at " +
             Hex(at));
    return std::nullopt;
  }
  Box box;
  box.offset = at;
  box.depth = parent.depth + 1;
  box.type = ReadU32(bytes, 4);
  box.headerSize = 8;
  const std::uint32_t size32 = ReadU32(bytes, 0);
  if (size32 == 1) {
    if (count < 16) {
      SetFault("largesize of box '" + TypeText(box.type) + "' at " + Hex(at) + " cut off");
      return std::nullopt;
    }
    box.size = ReadU64(bytes, 8);
    box.headerSize = 16;
  } else if (size32 == 0) {
    // The box takes all that is left, so it is the parent's last child.
    box.size = room;
  } else {
    box.size = size32;
  }
  if (box.type == kUuid) {
    // The uuid follows the largesize if there is one: it ends at byte 24 after a plain header and
    // at 32 after a long one.
    if (count < box.headerSize + 16u) {
      SetFault("uuid of the box at " + Hex(at) + " cut off");
      return std::nullopt;
    }
    std::copy_n(bytes.begin() + box.headerSize, 16, box.uuid.begin());
    box.headerSize += 16;
  }
  // Comparing with `room` avoids the sum `at + size`, which a huge largesize could wrap. The lower
  // bound keeps PayloadSize() from wrapping and makes each Next advance by at least 8 bytes, so
  // the loops end.
  if (box.size < box.headerSize || box.size > room) {
    SetFault("box '" + TypeText(box.type) + "' at " + Hex(at) + " has size " + Hex(box.size) +
             (box.size > room ? ", past its parent's end" : ", smaller than its header"));
    return std::nullopt;
  }
  return box;
}

std::optional<Box> BoxWalker::Next(const Box& parent, std::uint64_t& cursor) {
  std::optional<Box> box = ReadHeader(parent, cursor);
  // The cursor stays where it was when no box is returned.
  if (box) cursor = box->End();
  return box;
}

std::optional<Box> BoxWalker::FindChild(const Box& parent, std::uint32_t type,
                                        std::optional<std::uint64_t> from) {
  // `from` has to be a box boundary, such as the End() of an earlier match, since a header is read
  // right there.
  std::uint64_t cursor = from.value_or(parent.PayloadOffset());
  while (std::optional<Box> box = Next(parent, cursor)) {
    if (box->type == type) return box;
  }
  return std::nullopt;
}

std::optional<Box> BoxWalker::FindUuidChild(const Box& parent, const Uuid& uuid) {
  std::uint64_t cursor = parent.PayloadOffset();
  while (std::optional<Box> box = Next(parent, cursor)) {
    if (box->type == kUuid && box->uuid == uuid) return box;
  }
  return std::nullopt;
}

bool BoxWalker::ReadPayload(const Box& box, std::uint64_t offset, std::span<std::uint8_t> out) {
  if (!FitsIn(offset, out.size(), box.PayloadSize()) ||
      !reader_.ReadAt(box.PayloadOffset() + offset, out)) {
    SetFault("cannot read " + std::to_string(out.size()) + " bytes of box '" + TypeText(box.type) +
             "' at " + Hex(box.offset));
    return false;
  }
  return true;
}

// A full box's payload starts with:
//   u8 version, u24 flags
bool BoxWalker::ReadVersionAndFlags(const Box& box, std::uint8_t& version, std::uint32_t& flags) {
  std::array<std::uint8_t, 4> bytes;
  if (!ReadPayload(box, 0, bytes)) return false;
  version = bytes[0];
  // The four bytes are read as one number and the mask drops the version: 01 00 00 07 gives
  // version 1 and flags 7.
  flags = ReadU32(bytes, 0) & 0xffffff;
  return true;
}

// An 'ftyp' box's payload:
//   u32 major_brand, u32 minor_version, u32 compatible_brands[]
std::vector<std::uint32_t> ReadBrands(BoxWalker& walker, const Box& ftyp) {
  constexpr std::uint64_t kMaxBrands = 256;
  const std::uint64_t size = ftyp.PayloadSize();
  // The size is checked before the buffer is allocated. `size / 4 - 1` leaves out the minor
  // version but counts the major brand, so the limit is 1028 bytes; testing `size < 8` first keeps
  // the subtraction from wrapping.
  if (size < 8 || size % 4 != 0 || size / 4 - 1 > kMaxBrands) {
    walker.SetFault("file type box (ftyp) of " + std::to_string(size) + " bytes");
    return {};
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (!walker.ReadPayload(ftyp, 0, bytes)) return {};
  std::vector<std::uint32_t> brands{ReadU32(bytes, 0)};
  // Starts at 8 to skip the minor version: a payload of 16 bytes yields three brands.
  for (std::size_t at = 8; at < bytes.size(); at += 4) brands.push_back(ReadU32(bytes, at));
  return brands;
}

}  // namespace qm::photo::bmff
