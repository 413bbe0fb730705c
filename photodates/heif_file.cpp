#include "photodates/heif_file.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "photodates/bmff_boxes.h"

namespace qm::photo {

namespace {

using bmff::Box;
using bmff::BoxWalker;
using bmff::FourCC;

constexpr std::uint64_t kMaxItemInfoSize = 1 << 16;
constexpr std::uint64_t kMaxLocationsSize = 1 << 20;
constexpr std::string_view kXmpContentType = "application/rdf+xml";

constexpr std::array<std::uint32_t, 13> kHeifBrands = {
    FourCC("mif1"), FourCC("mif2"), FourCC("msf1"), FourCC("miaf"), FourCC("heic"),
    FourCC("heix"), FourCC("heim"), FourCC("heis"), FourCC("hevc"), FourCC("hevx"),
    FourCC("avif"), FourCC("avis"), FourCC("avio")};

struct WantedItem {
  std::uint32_t id = 0;
  EmbeddedBlock::Kind kind = EmbeddedBlock::Kind::Tiff;
};

struct ItemLocation {
  std::uint32_t id = 0;
  std::uint8_t method = 0;
  std::uint16_t dataReference = 0;
  std::uint16_t extentCount = 0;
  std::uint64_t offset = 0;  // base offset + the first extent's offset
  std::uint64_t length = 0;  // of the first extent
  bool offsetOverflows = false;
};

std::string ItemText(std::uint32_t id) {
  return "item " + std::to_string(id);
}

bool HasHeifBrand(const std::vector<std::uint32_t>& brands) {
  return std::any_of(brands.begin(), brands.end(), [](std::uint32_t brand) {
    return std::find(kHeifBrands.begin(), kHeifBrands.end(), brand) != kHeifBrands.end();
  });
}

// A bounded cursor over bytes read into memory.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool Has(std::uint64_t n) const { return bmff::FitsIn(at_, n, bytes_.size()); }
  std::uint64_t Remaining() const { return bytes_.size() - at_; }
  // A big-endian number of 0, 2, 4 or 8 bytes; false when cut short.
  bool Take(std::uint32_t width, std::uint64_t& value) {
    if (!Has(width)) return false;
    value = 0;
    for (std::uint32_t i = 0; i < width; ++i) value = (value << 8) | bytes_[at_++];
    return true;
  }
  // A NUL-terminated string; false when it has no NUL.
  bool TakeString(std::string_view& text) {
    const auto begin = bytes_.begin() + static_cast<std::ptrdiff_t>(at_);
    const auto nul = std::find(begin, bytes_.end(), std::uint8_t{0});
    if (nul == bytes_.end()) return false;
    text = std::string_view(reinterpret_cast<const char*>(&*begin),
                            static_cast<std::size_t>(nul - begin));
    at_ += text.size() + 1;
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// A payload of at most `cap` bytes, read whole; empty with a fault otherwise.
std::vector<std::uint8_t> ReadWholePayload(BoxWalker& walker, const Box& box, std::uint64_t cap) {
  if (box.PayloadSize() > cap) {
    walker.SetFault("'" + bmff::TypeText(box.type) + "' box of " +
                    std::to_string(box.PayloadSize()) + " bytes");
    return {};
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(box.PayloadSize()));
  if (!walker.ReadPayload(box, 0, bytes)) return {};
  return bytes;
}

// An 'infe' box (full box), after version and flags:
//   version 0, 1: u16 item_ID, u16 protection_index, item_name\0, content_type\0,
//                 content_encoding\0 (optional), ...
//   version 2, 3: u16 (v2) / u32 (v3) item_ID, u16 protection_index,
//                 u32 item_type, item_name\0; for 'mime': content_type\0,
//                 content_encoding\0 (optional)
// An Exif item has type 'Exif'; an XMP item is typed 'mime' with content type
// application/rdf+xml (or, versions 0 and 1, has that content type).
void ReadItemInfo(BoxWalker& walker, const Box& infe, std::vector<WantedItem>& wanted) {
  const std::vector<std::uint8_t> bytes = ReadWholePayload(walker, infe, kMaxItemInfoSize);
  Cursor cursor(bytes);
  std::uint64_t version = 0, flags = 0, id = 0, protection = 0, type = FourCC("mime");
  if (!cursor.Take(1, version) || !cursor.Take(3, flags)) return walker.SetFault("infe cut short");
  if (version > 3) return walker.SetFault("infe version " + std::to_string(version));
  const bool cut = !cursor.Take(version == 3 ? 4 : 2, id) || !cursor.Take(2, protection) ||
                   (version >= 2 && !cursor.Take(4, type));
  if (cut) return walker.SetFault("infe cut short");
  std::string_view name, contentType, encoding;
  EmbeddedBlock::Kind kind;
  if (type == FourCC("Exif")) {
    kind = EmbeddedBlock::Kind::Tiff;
  } else if (type == FourCC("mime")) {
    if (!cursor.TakeString(name) || !cursor.TakeString(contentType)) return;
    if (contentType != kXmpContentType) return;
    if (cursor.Has(1)) cursor.TakeString(encoding);
    kind = EmbeddedBlock::Kind::Xmp;
  } else {
    return;
  }
  const auto itemId = static_cast<std::uint32_t>(id);
  if (protection != 0) return walker.SetFault(ItemText(itemId) + " is protected");
  if (!encoding.empty())
    return walker.SetFault(ItemText(itemId) + " is compressed (" + std::string(encoding) + ")");
  wanted.push_back({itemId, kind});
}

// An 'iinf' box (full box), after version and flags:
//   u16 (version 0) / u32 entry_count, then 'infe' boxes
std::vector<WantedItem> ReadItemInfos(BoxWalker& walker, const Box& iinf) {
  std::vector<WantedItem> wanted;
  std::uint8_t version = 0;
  std::uint32_t flags = 0;
  if (!walker.ReadVersionAndFlags(iinf, version, flags)) return wanted;
  std::uint64_t cursor = iinf.PayloadOffset() + 4 + (version == 0 ? 2 : 4);
  if (cursor > iinf.End()) {
    walker.SetFault("iinf cut short");
    return wanted;
  }
  while (std::optional<Box> infe = walker.Next(iinf, cursor)) {
    if (infe->type == FourCC("infe")) ReadItemInfo(walker, *infe, wanted);
  }
  return wanted;
}

// An 'iloc' box (full box, versions 0 to 2), after version and flags:
//   u4 offset_size, u4 length_size, u4 base_offset_size,
//   u4 index_size (versions 1, 2; reserved in 0)     sizes are 0, 4 or 8
//   u16 (v0, v1) / u32 (v2) item_count
//   items: u16 (v0, v1) / u32 (v2) item_ID
//          u12 reserved, u4 construction_method       (versions 1, 2)
//          u16 data_reference_index
//          base_offset                                (base_offset_size bytes)
//          u16 extent_count
//          extents: extent_index (index_size bytes, versions 1, 2),
//                   extent_offset (offset_size), extent_length (length_size)
std::vector<ItemLocation> ReadItemLocations(BoxWalker& walker, const Box& iloc) {
  std::vector<ItemLocation> locations;
  const std::vector<std::uint8_t> bytes = ReadWholePayload(walker, iloc, kMaxLocationsSize);
  Cursor cursor(bytes);
  std::uint64_t version = 0, flags = 0, sizes = 0, count = 0;
  const auto fault = [&](const std::string& why) {
    walker.SetFault("item locations (iloc): " + why);
    return std::vector<ItemLocation>{};
  };
  if (!cursor.Take(1, version) || !cursor.Take(3, flags) || !cursor.Take(2, sizes))
    return fault("cut short");
  if (version > 2) return fault("version " + std::to_string(version));
  const auto offsetSize = static_cast<std::uint32_t>(sizes >> 12);
  const auto lengthSize = static_cast<std::uint32_t>((sizes >> 8) & 15);
  const auto baseSize = static_cast<std::uint32_t>((sizes >> 4) & 15);
  const auto indexSize = version == 0 ? 0u : static_cast<std::uint32_t>(sizes & 15);
  for (std::uint32_t size : {offsetSize, lengthSize, baseSize, indexSize}) {
    if (size != 0 && size != 4 && size != 8) return fault("field size " + std::to_string(size));
  }
  const std::uint32_t idSize = version == 2 ? 4 : 2;
  if (!cursor.Take(idSize, count)) return fault("cut short");
  // Each item takes at least its id, reference index and extent count.
  if (count > cursor.Remaining() / (idSize + 4)) return fault(std::to_string(count) + " items");
  for (std::uint64_t i = 0; i < count; ++i) {
    ItemLocation item;
    std::uint64_t id = 0, method = 0, reference = 0, base = 0, extents = 0;
    if (!cursor.Take(idSize, id) || (version >= 1 && !cursor.Take(2, method)) ||
        !cursor.Take(2, reference) || !cursor.Take(baseSize, base) || !cursor.Take(2, extents))
      return fault("cut short");
    item.id = static_cast<std::uint32_t>(id);
    item.method = static_cast<std::uint8_t>(method & 15);
    item.dataReference = static_cast<std::uint16_t>(reference);
    item.extentCount = static_cast<std::uint16_t>(extents);
    for (std::uint64_t e = 0; e < extents; ++e) {
      std::uint64_t index = 0, offset = 0, length = 0;
      if (!cursor.Take(indexSize, index) || !cursor.Take(offsetSize, offset) ||
          !cursor.Take(lengthSize, length))
        return fault("cut short");
      if (e == 0) {
        item.offsetOverflows = offset > UINT64_MAX - base;
        item.offset = base + offset;
        item.length = length;
      }
    }
    locations.push_back(item);
  }
  return locations;
}

// Orders item locations by item id, for looking an item up among many.
struct ById {
  bool operator()(const ItemLocation& a, const ItemLocation& b) const { return a.id < b.id; }
  bool operator()(const ItemLocation& a, std::uint32_t id) const { return a.id < id; }
  bool operator()(std::uint32_t id, const ItemLocation& b) const { return id < b.id; }
};

// The block an item holds, or a fault; `locations` are sorted by id. An Exif item's data:
//   u32 exif_tiff_header_offset (from the end of this field), then the bytes
//   before the TIFF header (usually "Exif\0\0"), then the TIFF block
void AddItemBlock(BoxWalker& walker, RandomReader& reader, const WantedItem& item,
                  const std::vector<ItemLocation>& locations, ContainerScan& scan) {
  const std::string name = ItemText(item.id);
  const auto [first, last] = std::equal_range(locations.begin(), locations.end(), item.id, ById{});
  if (last - first != 1)
    return walker.SetFault(name + (first == last ? " has no location" : " located twice"));
  const ItemLocation& at = *first;
  if (at.method != 0)
    return walker.SetFault(name + (at.method == 1 ? " is stored in the meta box (idat)"
                                                  : " is stored in another item"));
  if (at.dataReference != 0) return walker.SetFault(name + " is stored in another file");
  if (at.extentCount != 1)
    return walker.SetFault(name + " is stored in " + std::to_string(at.extentCount) + " extents");
  if (at.offsetOverflows || at.length == 0 || !bmff::FitsIn(at.offset, at.length, reader.Size()))
    return walker.SetFault(name + " lies past the file's end");
  if (item.kind == EmbeddedBlock::Kind::Xmp) {
    scan.blocks.push_back({EmbeddedBlock::Kind::Xmp, at.offset, at.length, std::nullopt});
    return;
  }
  std::array<std::uint8_t, 4> field{};
  if (at.length < 4 || !reader.ReadAt(at.offset, field))
    return walker.SetFault(name + " (Exif) cut short");
  const std::uint64_t skip = 4 + std::uint64_t{bmff::ReadU32(field, 0)};
  std::array<std::uint8_t, 4> mark{};
  if (!bmff::FitsIn(skip, mark.size(), at.length) || !reader.ReadAt(at.offset + skip, mark))
    return walker.SetFault(name + " (Exif): TIFF header offset past the item");
  const bool intel = mark == std::array<std::uint8_t, 4>{'I', 'I', 42, 0};
  const bool motorola = mark == std::array<std::uint8_t, 4>{'M', 'M', 0, 42};
  if (!intel && !motorola) return walker.SetFault(name + " (Exif) holds no TIFF header");
  scan.blocks.push_back(
      {EmbeddedBlock::Kind::Tiff, at.offset + skip, at.length - skip, std::nullopt});
}

// The top level: 'ftyp' with a HEIF brand, then 'meta' (full box) holding
// 'iinf' and 'iloc' among others.
void ScanHeif(BoxWalker& walker, RandomReader& reader, ContainerScan& scan) {
  const Box file = walker.File();
  std::uint64_t cursor = 0;
  std::optional<Box> ftyp = walker.Next(file, cursor);
  if (!ftyp || ftyp->type != FourCC("ftyp")) return walker.SetFault("no file type box (ftyp)");
  const std::vector<std::uint32_t> brands = bmff::ReadBrands(walker, *ftyp);
  if (!walker.Fault().empty()) return;
  if (!HasHeifBrand(brands)) return walker.SetFault("no HEIF brand in the file type box");
  std::optional<Box> meta = walker.FindChild(file, FourCC("meta"), cursor);
  if (!meta) return walker.SetFault("no meta box");
  std::uint8_t version = 0;
  std::uint32_t flags = 0;
  if (!walker.ReadVersionAndFlags(*meta, version, flags)) return;
  const std::uint64_t start = meta->PayloadOffset() + 4;
  std::optional<Box> iinf = walker.FindChild(*meta, FourCC("iinf"), start);
  if (!iinf) return;  // no items, so no Exif or XMP item
  const std::vector<WantedItem> wanted = ReadItemInfos(walker, *iinf);
  if (wanted.empty() || !walker.Fault().empty()) return;
  std::optional<Box> iloc = walker.FindChild(*meta, FourCC("iloc"), start);
  if (!iloc) return walker.SetFault("no item locations (iloc)");
  std::vector<ItemLocation> locations = ReadItemLocations(walker, *iloc);
  std::sort(locations.begin(), locations.end(), ById{});
  for (const WantedItem& item : wanted) {
    if (!walker.Fault().empty()) return;
    AddItemBlock(walker, reader, item, locations, scan);
  }
}

}  // namespace

ContainerScan ScanHeifFile(RandomReader& reader) {
  ContainerScan scan;
  BoxWalker walker(reader);
  ScanHeif(walker, reader, scan);
  if (!walker.Fault().empty()) return {{}, {}, "HEIF: " + walker.Fault()};
  return scan;
}

}  // namespace qm::photo
