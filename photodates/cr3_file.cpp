#include "photodates/cr3_file.h"

#include <algorithm>
#include <array>
#include <vector>

#include "photodates/bmff_boxes.h"

namespace qm::photo {

namespace {

using bmff::Box;
using bmff::BoxWalker;
using bmff::FourCC;

// 85c0b687-820f-11e0-8111-f4ce462b6a48: Canon's metadata box.
constexpr bmff::Uuid kCanonUuid = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                   0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
// be7acfcb-97a9-42e8-9c71-999491e3afac: the XMP packet box.
constexpr bmff::Uuid kXmpUuid = {0xbe, 0x7a, 0xcf, 0xcb, 0x97, 0xa9, 0x42, 0xe8,
                                 0x9c, 0x71, 0x99, 0x94, 0x91, 0xe3, 0xaf, 0xac};

constexpr std::uint32_t kUuid = FourCC("uuid");

// A CMTn box's payload is a whole TIFF block: "II*\0" or "MM\0*" first.
void AddTiffBlock(BoxWalker& walker, const Box& cmt, ContainerScan& scan) {
  std::array<std::uint8_t, 4> mark{};
  if (cmt.PayloadSize() < mark.size() || !walker.ReadPayload(cmt, 0, mark))
    return walker.SetFault("'" + bmff::TypeText(cmt.type) + "' cut short");
  const bool intel = mark == std::array<std::uint8_t, 4>{'I', 'I', 42, 0};
  const bool motorola = mark == std::array<std::uint8_t, 4>{'M', 'M', 0, 42};
  if (!intel && !motorola)
    return walker.SetFault("'" + bmff::TypeText(cmt.type) + "' holds no TIFF header");
  scan.blocks.push_back(
      {EmbeddedBlock::Kind::Tiff, cmt.PayloadOffset(), cmt.PayloadSize(), std::nullopt});
}

// Canon's uuid box holds boxes: CNCV (version), CCTP, CTBO, CMT1 (IFD0),
// CMT2 (Exif directory), CMT3 (maker notes), CMT4 (GPS), THMB (thumbnail).
void ScanCanonBox(BoxWalker& walker, const Box& canon, ContainerScan& scan) {
  std::uint64_t cursor = canon.PayloadOffset();
  while (std::optional<Box> box = walker.Next(canon, cursor)) {
    if (box->type == FourCC("CMT1") || box->type == FourCC("CMT2"))
      AddTiffBlock(walker, *box, scan);
  }
}

void AddXmpBlock(const Box& box, ContainerScan& scan) {
  if (box.PayloadSize() > 0)
    scan.blocks.push_back(
        {EmbeddedBlock::Kind::Xmp, box.PayloadOffset(), box.PayloadSize(), std::nullopt});
}

// The top level: 'ftyp' (brand 'crx '), 'moov' holding Canon's uuid box,
// the XMP uuid box (Canon puts it after moov), preview boxes and 'mdat'.
void ScanCr3(BoxWalker& walker, ContainerScan& scan) {
  const Box file = walker.File();
  std::uint64_t cursor = 0;
  std::optional<Box> ftyp = walker.Next(file, cursor);
  if (!ftyp || ftyp->type != FourCC("ftyp")) return walker.SetFault("no file type box (ftyp)");
  const std::vector<std::uint32_t> brands = bmff::ReadBrands(walker, *ftyp);
  if (!walker.Fault().empty()) return;
  if (std::find(brands.begin(), brands.end(), FourCC("crx ")) == brands.end())
    return walker.SetFault("no 'crx ' brand in the file type box");
  bool haveCanon = false;
  while (std::optional<Box> box = walker.Next(file, cursor)) {
    if (box->type == kUuid && box->uuid == kXmpUuid) AddXmpBlock(*box, scan);
    if (box->type != FourCC("moov")) continue;
    std::uint64_t inner = box->PayloadOffset();
    while (std::optional<Box> child = walker.Next(*box, inner)) {
      if (child->type != kUuid) continue;
      if (child->uuid == kCanonUuid) {
        haveCanon = true;
        ScanCanonBox(walker, *child, scan);
      } else if (child->uuid == kXmpUuid) {
        AddXmpBlock(*child, scan);
      }
    }
  }
  if (!haveCanon) walker.SetFault("no Canon metadata box in moov");
}

}  // namespace

ContainerScan ScanCr3File(RandomReader& reader) {
  ContainerScan scan;
  BoxWalker walker(reader);
  ScanCr3(walker, scan);
  if (!walker.Fault().empty()) return {{}, {}, "CR3: " + walker.Fault()};
  return scan;
}

}  // namespace qm::photo
