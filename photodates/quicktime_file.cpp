#include "photodates/quicktime_file.h"

#include <array>
#include <string_view>
#include <vector>

#include "photodates/bmff_boxes.h"

namespace qm::photo {

namespace {

using bmff::Box;
using bmff::BoxWalker;
using bmff::FourCC;

constexpr std::string_view kAppleCreationDateKey = "com.apple.quicktime.creationdate";
constexpr std::uint64_t kMaxKeysSize = 1 << 20;
constexpr std::uint64_t kMaxDateText = 256;
constexpr std::uint32_t kUtf8Type = 1;

struct HeaderNames {
  const char* created;
  const char* modified;
};

// The start of an mvhd, tkhd or mdhd box (full boxes):
//   version 0: u32 creation_time, u32 modification_time, ...
//   version 1: u64 creation_time, u64 modification_time, ...
// Both are seconds since 1904-01-01 00:00 UTC.
void AddHeaderTimes(BoxWalker& walker, const Box& box, HeaderNames names, ContainerScan& scan) {
  std::uint8_t version = 0;
  std::uint32_t flags = 0;
  if (!walker.ReadVersionAndFlags(box, version, flags)) return;
  if (version > 1) {
    walker.SetFault("'" + bmff::TypeText(box.type) + "' box version " + std::to_string(version));
    return;
  }
  const std::uint32_t width = version == 0 ? 4 : 8;
  if (!bmff::FitsIn(4, 2 * width, box.PayloadSize())) {
    walker.SetFault("'" + bmff::TypeText(box.type) + "' box cut short");
    return;
  }
  const DateEncoding encoding =
      version == 0 ? DateEncoding::MacSeconds32 : DateEncoding::MacSeconds64;
  const std::string prefix = bmff::TypeText(box.type) + ".";
  const std::uint64_t first = box.PayloadOffset() + 4;
  scan.places.push_back({first, width, DateRole::Taken, DateSource::Container, encoding,
                         prefix + names.created, std::nullopt});
  scan.places.push_back({first + width, width, DateRole::Modified, DateSource::Container, encoding,
                         prefix + names.modified, std::nullopt});
}

// Where a 'meta' box's children start. QuickTime's meta is a plain box;
// ISO's (as ffmpeg writes it in udta) is a full box, whose version and flags
// are zero where QuickTime's first child has its nonzero size.
std::uint64_t MetaChildrenStart(BoxWalker& walker, const Box& meta) {
  std::array<std::uint8_t, 4> first{};
  if (meta.PayloadSize() < 4 || !walker.ReadPayload(meta, 0, first)) return meta.PayloadOffset();
  return bmff::ReadU32(first, 0) == 0 ? meta.PayloadOffset() + 4 : meta.PayloadOffset();
}

// An 'hdlr' box (full box):
//   u32 pre_defined (QuickTime: component type), u32 handler_type, ...
bool IsMdtaHandler(BoxWalker& walker, const Box& hdlr) {
  std::array<std::uint8_t, 12> bytes{};
  if (!walker.ReadPayload(hdlr, 0, bytes)) return false;
  return bmff::ReadU32(bytes, 8) == FourCC("mdta");
}

// A 'keys' box (full box), after its version and flags:
//   u32 entry_count
//   entries: u32 key_size (with these 8 bytes), u32 key_namespace, key_value
// The 1-based index of the Apple creation-date key, 0 when absent.
std::uint32_t FindCreationDateKey(BoxWalker& walker, const Box& keys) {
  if (keys.PayloadSize() > kMaxKeysSize) {
    walker.SetFault("metadata keys box of " + std::to_string(keys.PayloadSize()) + " bytes");
    return 0;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(keys.PayloadSize()));
  if (bytes.size() < 8 || !walker.ReadPayload(keys, 0, bytes)) {
    walker.SetFault("metadata keys box cut short");
    return 0;
  }
  const std::uint32_t count = bmff::ReadU32(bytes, 4);
  std::size_t at = 8;
  for (std::uint32_t index = 1; index <= count; ++index) {
    if (!bmff::FitsIn(at, 8, bytes.size())) {
      walker.SetFault("metadata key " + std::to_string(index) + " past its box");
      return 0;
    }
    const std::uint32_t size = bmff::ReadU32(bytes, at);
    if (size < 8 || !bmff::FitsIn(at, size, bytes.size())) {
      walker.SetFault("metadata key " + std::to_string(index) + " of size " + std::to_string(size));
      return 0;
    }
    const std::string_view value(reinterpret_cast<const char*>(bytes.data()) + at + 8, size - 8);
    if (bmff::ReadU32(bytes, at + 4) == FourCC("mdta") && value == kAppleCreationDateKey)
      return index;
    at += size;
  }
  return 0;
}

// A 'data' box in an ilst item:
//   u32 type (u8 0, then u24 type: 1 = UTF-8), u32 locale, value bytes
void AddAppleCreationDate(BoxWalker& walker, const Box& data, ContainerScan& scan) {
  std::array<std::uint8_t, 8> head{};
  if (!walker.ReadPayload(data, 0, head)) return;
  const std::uint32_t type = bmff::ReadU32(head, 0);
  if (type != kUtf8Type) {
    walker.SetFault("Apple creation date stored as data type " + std::to_string(type));
    return;
  }
  const std::uint64_t length = data.PayloadSize() - 8;
  if (length > kMaxDateText) {
    walker.SetFault("Apple creation date of " + std::to_string(length) + " bytes");
    return;
  }
  if (length == 0) return;
  scan.places.push_back({data.PayloadOffset() + 8, static_cast<std::uint32_t>(length),
                         DateRole::Taken, DateSource::Container, DateEncoding::AppleText,
                         "Keys:CreationDate", std::nullopt});
}

// A 'meta' box with Apple metadata: 'hdlr' (handler 'mdta'), 'keys' (the
// key names) and 'ilst', whose items are boxes typed by their key's 1-based
// index, each holding 'data' boxes with the values.
void ScanAppleMetadata(BoxWalker& walker, const Box& meta, ContainerScan& scan) {
  const std::uint64_t start = MetaChildrenStart(walker, meta);
  std::optional<Box> hdlr = walker.FindChild(meta, FourCC("hdlr"), start);
  if (!hdlr || !IsMdtaHandler(walker, *hdlr)) return;
  std::optional<Box> keys = walker.FindChild(meta, FourCC("keys"), start);
  if (!keys) return;
  const std::uint32_t index = FindCreationDateKey(walker, *keys);
  if (index == 0) return;
  std::optional<Box> ilst = walker.FindChild(meta, FourCC("ilst"), start);
  if (!ilst) return;
  std::uint64_t cursor = ilst->PayloadOffset();
  while (std::optional<Box> item = walker.Next(*ilst, cursor)) {
    if (item->type != index) continue;
    std::uint64_t inner = item->PayloadOffset();
    while (std::optional<Box> data = walker.Next(*item, inner)) {
      if (data->type == FourCC("data")) AddAppleCreationDate(walker, *data, scan);
    }
  }
}

// A 'trak' box: 'tkhd', and 'mdia' holding 'mdhd'.
void ScanTrack(BoxWalker& walker, const Box& trak, ContainerScan& scan) {
  std::uint64_t cursor = trak.PayloadOffset();
  while (std::optional<Box> box = walker.Next(trak, cursor)) {
    if (box->type == FourCC("tkhd")) {
      AddHeaderTimes(walker, *box, {"TrackCreateDate", "TrackModifyDate"}, scan);
    } else if (box->type == FourCC("mdia")) {
      if (std::optional<Box> mdhd = walker.FindChild(*box, FourCC("mdhd")))
        AddHeaderTimes(walker, *mdhd, {"MediaCreateDate", "MediaModifyDate"}, scan);
    }
  }
}

// The 'moov' box: 'mvhd', 'trak'..., 'meta', 'udta' (holding 'meta').
void ScanMovie(BoxWalker& walker, const Box& moov, ContainerScan& scan) {
  bool haveHeader = false;
  std::uint64_t cursor = moov.PayloadOffset();
  while (std::optional<Box> box = walker.Next(moov, cursor)) {
    switch (box->type) {
      case FourCC("mvhd"):
        haveHeader = true;
        AddHeaderTimes(walker, *box, {"CreateDate", "ModifyDate"}, scan);
        break;
      case FourCC("trak"):
        ScanTrack(walker, *box, scan);
        break;
      case FourCC("meta"):
        ScanAppleMetadata(walker, *box, scan);
        break;
      case FourCC("udta"):
        if (std::optional<Box> meta = walker.FindChild(*box, FourCC("meta")))
          ScanAppleMetadata(walker, *meta, scan);
        break;
      case FourCC("cmov"):
        walker.SetFault("compressed movie box (cmov)");
        break;
      default:
        break;
    }
  }
  if (!haveHeader) walker.SetFault("movie box without a movie header (mvhd)");
}

}  // namespace

ContainerScan ScanQuickTimeFile(RandomReader& reader) {
  ContainerScan scan;
  BoxWalker walker(reader);
  const Box file = walker.File();
  std::optional<Box> moov = walker.FindChild(file, FourCC("moov"));
  if (moov) ScanMovie(walker, *moov, scan);
  if (walker.Fault().empty() && !moov) walker.SetFault("no movie box (moov)");
  if (!walker.Fault().empty()) return {{}, {}, "QuickTime: " + walker.Fault()};
  return scan;
}

}  // namespace qm::photo
