#include "photodates/tiff_places.h"

#include <algorithm>
#include <cstring>

#include "photodates/tiff_directory.h"

namespace qm::photo {
namespace {

constexpr std::uint16_t kTagDateTime = 0x0132;
constexpr std::uint16_t kTagSubIfds = 0x014A;
constexpr std::uint16_t kTagExifIfd = 0x8769;
constexpr std::uint16_t kTagDateTimeOriginal = 0x9003;
constexpr std::uint16_t kTagDateTimeDigitized = 0x9004;
constexpr std::uint16_t kTypeAscii = 2;

// Bounds of one walk: directories visited, values read (dates and links,
// so that a file of many directories full of them costs few reads), SubIFDs
// taken from one entry, and the bytes of a date value looked at for its NUL.
constexpr std::size_t kMaxDirectories = 256;
constexpr unsigned kMaxValueReads = 4096;
constexpr std::uint32_t kMaxSubIfds = 16;
constexpr std::uint32_t kMaxDateBytes = 64;

enum class Chain : std::uint8_t { Main, Exif, Sub };

struct PendingDirectory {
  std::uint64_t offset = 0;
  Chain chain = Chain::Main;
  unsigned index = 0;  // the directory's place in its chain (IFD1, SubIFD2)
};

struct DateTag {
  std::uint16_t tag;
  DateRole role;
  const char* name;  // as exiftool names the tag
};

constexpr DateTag kDateTags[] = {
    {kTagDateTimeOriginal, DateRole::Taken, "DateTimeOriginal"},
    {kTagDateTimeDigitized, DateRole::Digitized, "CreateDate"},
    {kTagDateTime, DateRole::Modified, "ModifyDate"},
};

// exiftool's group name of a directory.
std::string GroupName(const PendingDirectory& directory) {
  switch (directory.chain) {
    case Chain::Main:
      return "IFD" + std::to_string(directory.index);
    case Chain::Exif:
      return "ExifIFD";
    case Chain::Sub:
      return directory.index == 0 ? std::string("SubIFD")
                                  : "SubIFD" + std::to_string(directory.index);
  }
  return {};
}

class TiffWalk {
 public:
  TiffWalk(RandomReader& reader, const EmbeddedBlock& block)
      : tiff_(reader, block.offset, block.length), seal_(block.seal) {}

  std::string Run() {
    std::string refusal = tiff_.ReadHeader();
    if (!refusal.empty()) return refusal;
    Queue({tiff_.FirstDirectory(), Chain::Main, 0});
    for (std::size_t i = 0; i < pending_.size(); ++i) Visit(pending_[i]);
    return {};
  }

  std::vector<DatePlace> TakePlaces() { return std::move(places_); }

 private:
  // Reads one directory not seen before, yields its dates and queues the
  // directories it links to.
  void Visit(const PendingDirectory directory) {
    TiffDirectory ifd;
    if (!tiff_.ReadDirectory(directory.offset, ifd)) return;
    for (const TiffEntry& entry : ifd.entries) {
      AddDate(directory, entry);
      QueueLinks(directory, entry);
    }
    // The Exif directory has no successor; a link there would be stray bytes.
    if (ifd.next && directory.chain != Chain::Exif) {
      Queue({*ifd.next, directory.chain, directory.index + 1});
    }
  }

  // Queues a directory once, however many links lead to it, and no more
  // than kMaxDirectories in all: a loop or a flood of links ends there.
  void Queue(const PendingDirectory& directory) {
    if (QueueFull()) return;
    for (const PendingDirectory& known : pending_) {
      if (known.offset == directory.offset) return;
    }
    pending_.push_back(directory);
  }

  // Counts one value read; false when the walk has read its fill.
  bool MayRead() {
    if (reads_ == kMaxValueReads) return false;
    ++reads_;
    return true;
  }
  bool QueueFull() const { return pending_.size() >= kMaxDirectories; }

  void QueueLinks(const PendingDirectory& directory, const TiffEntry& entry) {
    if (directory.chain == Chain::Exif || QueueFull()) return;
    if (entry.tag == kTagExifIfd) {
      if (!MayRead()) return;
      if (auto offset = tiff_.ReadU32Value(entry, 0)) Queue({*offset, Chain::Exif, 0});
    } else if (entry.tag == kTagSubIfds) {
      const std::uint32_t count = std::min(entry.count, kMaxSubIfds);
      for (std::uint32_t i = 0; i < count && !QueueFull() && MayRead(); ++i) {
        if (auto offset = tiff_.ReadU32Value(entry, i)) {
          Queue({*offset, Chain::Sub, subIfds_++});
        }
      }
    }
  }

  // A date value: ASCII characters up to a NUL, of which the place covers
  // those before the NUL (19 for "YYYY:MM:DD HH:MM:SS").
  void AddDate(const PendingDirectory& directory, const TiffEntry& entry) {
    const auto tag = std::find_if(std::begin(kDateTags), std::end(kDateTags),
                                  [&](const DateTag& t) { return t.tag == entry.tag; });
    if (tag == std::end(kDateTags) || entry.type != kTypeAscii || !entry.valueInBlock) return;
    if (!MayRead()) return;
    const std::uint32_t looked = std::min(entry.count, kMaxDateBytes);
    std::uint8_t bytes[kMaxDateBytes];
    if (!tiff_.Read(entry.valueOffset, std::span<std::uint8_t>(bytes, looked))) return;
    const auto* nul = static_cast<const std::uint8_t*>(std::memchr(bytes, 0, looked));
    if (!nul && entry.count > looked) return;  // no end in sight: not a date
    const auto length = static_cast<std::uint32_t>(nul ? nul - bytes : looked);
    if (length == 0) return;
    DatePlace place;
    place.offset = tiff_.Absolute(entry.valueOffset);
    place.length = length;
    place.role = tag->role;
    place.source = DateSource::Exif;
    place.encoding = DateEncoding::ExifText;
    place.name = GroupName(directory) + ":" + tag->name;
    place.seal = seal_;
    places_.push_back(std::move(place));
  }

  TiffBlock tiff_;
  std::optional<Seal> seal_;
  std::vector<PendingDirectory> pending_;  // every directory queued, visited in order
  std::vector<DatePlace> places_;
  unsigned subIfds_ = 0;
  unsigned reads_ = 0;
};

}  // namespace

std::vector<DatePlace> FindTiffDatePlaces(RandomReader& reader, const EmbeddedBlock& block,
                                          std::string* refusal) {
  TiffWalk walk(reader, block);
  std::string why = walk.Run();
  if (refusal) *refusal = why;
  if (!why.empty()) return {};
  return walk.TakePlaces();
}

}  // namespace qm::photo
