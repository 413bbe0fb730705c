/*
 * Finds the dates stored in a photo or movie file, plans new bytes for them and writes those in
 * place, leaving the file's length as it is. ReadDates picks a container reader by the first
 * bytes, not by the extension, and pairs the places found with the bytes there. Plan turns these
 * pairs into old and new byte runs, adds a CRC change where a seal covers them, and writes
 * nothing. Apply carries the runs out, or back, after comparing the file with the expected bytes,
 * so the calls run in that order on one open stream.
 */
#include "photodates/photo_dates.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

#include "core/errors.h"
#include "core/text_fields.h"
#include "jpeg/exif_date_taken.h"
#include "jpeg/jpeg_exif_reader.h"
#include "photodates/cr3_file.h"
#include "photodates/crc32.h"
#include "photodates/date_text.h"
#include "photodates/heif_file.h"
#include "photodates/png_file.h"
#include "photodates/quicktime_file.h"
#include "photodates/tiff_file.h"
#include "photodates/tiff_places.h"
#include "photodates/webp_file.h"
#include "photodates/xmp_places.h"
#include "timestores/xmp_create_date.h"
#include "platform/local_time.h"

namespace qm {

namespace {

// Seconds from 1904-01-01 (QuickTime's epoch) to 1970-01-01, both UTC.
constexpr std::int64_t kMacEpochOffset = 2082844800;
// The longest chunk whose CRC is recomputed: an XMP packet the block
// reader takes, and the chunk's type.
constexpr std::uint64_t kMaxSealedLength = photo::kMaxXmpPacket + 4;

constexpr std::array<std::wstring_view, 23> kDateTakenExtensions = {
    L".jpg",  L".jpeg", L".tif", L".tiff", L".nef", L".nrw", L".cr2",  L".cr3",
    L".dng",  L".arw",  L".sr2", L".orf",  L".rw2", L".pef", L".heic", L".heif",
    L".avif", L".mov",  L".mp4", L".m4v",  L".3gp", L".png", L".webp"};

// The file's bytes for the container readers.
class StreamReader : public photo::RandomReader {
 public:
  // The size is taken once, here. A negative length becomes 0, after which ReadAt refuses a read
  // of one byte or more.
  explicit StreamReader(platform::UpdateStream& file)
      : file_(file), size_(static_cast<std::uint64_t>(std::max<std::int64_t>(file.Length(), 0))) {}
  std::uint64_t Size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    // Subtracting after the first test avoids the wrap that offset + out.size() could have with a
    // huge offset from a damaged file. With a size of 100, offset 90 and 20 wanted bytes, 10 < 20
    // refuses the read.
    if (offset > size_ || size_ - offset < out.size()) return false;
    return file_.SeekTo(static_cast<std::int64_t>(offset)) &&
           file_.Read(out.data(), out.size()) == out.size();
  }

 private:
  platform::UpdateStream& file_;
  std::uint64_t size_;
};

// Which container reader a file's first bytes ask for.
enum class Container { Jpeg, Tiff, Png, Webp, Heif, Cr3, QuickTime, Unknown };

bool Starts(std::span<const std::uint8_t> head, std::size_t at, std::string_view text) {
  // A head too short for the text is a plain mismatch, so files of a few bytes need no check in
  // the callers.
  if (head.size() < at + text.size()) return false;
  // The cast matters for marks above 127: where char is signed, the \x89 of PNG's signature would
  // compare as a negative number and not match.
  return std::equal(text.begin(), text.end(), head.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

bool IsHeifBrand(std::span<const std::uint8_t> head) {
  for (const std::string_view brand :
       {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1", "avif", "avis"}) {
    if (Starts(head, 8, brand)) return true;
  }
  return false;
}

// TIFF ("II*\0", "MM\0*", BigTIFF's 43, ORF's "IIRO"/"IIRS"/"MMOR", RW2's
// "IIU\0"); PNG's signature; RIFF....WEBP; an ISO box "ftyp" whose major
// brand names HEIF, CR3 or anything else (a movie); a movie without ftyp.
Container ChooseContainer(std::span<const std::uint8_t> head) {
  if (Starts(head, 0, "\xFF\xD8")) return Container::Jpeg;
  // The texts that hold a zero carry an explicit length. Built from the literal alone, "II*\0"
  // would end before its zero and match on three bytes.
  for (const std::string_view tiff :
       {std::string_view("II*\0", 4), std::string_view("MM\0*", 4), std::string_view("II+\0", 4),
        std::string_view("MM\0+", 4), std::string_view("IIRO"), std::string_view("IIRS"),
        std::string_view("MMOR"), std::string_view("IIU\0", 4)}) {
    if (Starts(head, 0, tiff)) return Container::Tiff;
  }
  if (Starts(head, 0, "\x89PNG\r\n\x1A\n")) return Container::Png;
  if (Starts(head, 0, "RIFF") && Starts(head, 8, "WEBP")) return Container::Webp;
  // An ISO box starts with a four-byte size, which puts its type at 4 and the major brand at 8.
  // CR3 and HEIF are tested before the fallback, since a brand not recognized here goes to the
  // QuickTime reader.
  if (Starts(head, 4, "ftyp")) {
    if (Starts(head, 8, "crx ")) return Container::Cr3;
    return IsHeifBrand(head) ? Container::Heif : Container::QuickTime;
  }
  for (const std::string_view box : {"moov", "mdat", "wide", "free", "skip"}) {
    if (Starts(head, 4, box)) return Container::QuickTime;
  }
  return Container::Unknown;
}

photo::ContainerScan ScanContainer(Container container, photo::RandomReader& reader) {
  switch (container) {
    case Container::Tiff:
      return photo::ScanTiffFile(reader);
    case Container::Png:
      return photo::ScanPngFile(reader);
    case Container::Webp:
      return photo::ScanWebpFile(reader);
    case Container::Heif:
      return photo::ScanHeifFile(reader);
    case Container::Cr3:
      return photo::ScanCr3File(reader);
    case Container::QuickTime:
      return photo::ScanQuickTimeFile(reader);
    // These two have no container scan; ReadDates searches them through the stream instead and
    // does not send them here.
    case Container::Jpeg:
    case Container::Unknown:
      break;
  }
  return {};
}

// The places of a container and of the blocks it holds. False when the
// container or one of its blocks is refused.
bool FindPlaces(Container container, photo::RandomReader& reader,
                std::vector<photo::DatePlace>& places) {
  const photo::ContainerScan scan = ScanContainer(container, reader);
  places = scan.places;
  bool complete = scan.refusal.empty();
  for (const photo::EmbeddedBlock& block : scan.blocks) {
    std::string refusal;
    const std::vector<photo::DatePlace> found =
        block.kind == photo::EmbeddedBlock::Kind::Tiff
            ? photo::FindTiffDatePlaces(reader, block, &refusal)
            : photo::FindXmpDatePlaces(reader, block, &refusal);
    // A refused block makes the result incomplete but does not end the loop, so dates in the other
    // blocks are still found and shown.
    if (!refusal.empty()) complete = false;
    places.insert(places.end(), found.begin(), found.end());
  }
  return complete;
}

photo::DatePlace XmpCreateDatePlace(const XmpDateValue& value) {
  photo::DatePlace place;
  place.offset = static_cast<std::uint64_t>(value.offset);
  place.length = static_cast<std::uint32_t>(value.text.size());
  place.source = photo::DateSource::Xmp;
  place.encoding = photo::DateEncoding::XmpText;
  // PreferenceRank compares this exact name when it picks the shown date, so the two must change
  // together.
  place.name = "xmp:CreateDate";
  return place;
}

// A JPEG's xmp:CreateDate values, by the byte search over the whole file.
std::vector<photo::DatePlace> FindXmpSearchPlaces(platform::UpdateStream& file) {
  std::vector<photo::DatePlace> places;
  // A failed seek is reported as zero bytes read, the same as a failed or empty read.
  const XmpReadAtFunction readAt = [&file](std::int64_t offset, void* buffer, std::size_t count) {
    return file.SeekTo(offset) ? file.Read(buffer, count) : std::size_t{0};
  };
  for (const XmpDateValue& value : ReadXmpCreateDateValues(readAt)) {
    places.push_back(XmpCreateDatePlace(value));
  }
  return places;
}

// The DateTimeDigitized and DateTime values of the EXIF blocks the walk
// met, by the TIFF block reader; the walk itself gives DateTimeOriginal.
void AddOtherExifPlaces(platform::UpdateStream& file, const JpegExifReader& walk,
                        std::vector<photo::DatePlace>& places) {
  StreamReader reader(file);
  for (const ValueSpan& span : walk.ExifBlockSpans()) {
    constexpr std::uint32_t kExifHeader = 6;  // "Exif" and two zero bytes
    // This also guards the subtraction below: the lengths are unsigned, and a 4-byte block less 6
    // would wrap to a huge length.
    if (span.length <= kExifHeader) continue;
    photo::EmbeddedBlock block;
    block.offset = static_cast<std::uint64_t>(span.offset) + kExifHeader;
    block.length = span.length - kExifHeader;
    for (photo::DatePlace& place : photo::FindTiffDatePlaces(reader, block)) {
      // The walk has already supplied DateTimeOriginal, so taking it from here too would list the
      // same bytes twice and plan them twice.
      if (place.role != photo::DateRole::Taken) places.push_back(std::move(place));
    }
  }
}

// A JPEG's DateTimeOriginal values, by the section walk; each place covers
// the value's first 19 bytes (fewer when it is shorter). False when the
// sections cannot be read to the start of scan: a value the read cannot
// vouch for is never offered for writing.
bool FindJpegExifPlaces(platform::UpdateStream& file, std::vector<photo::DatePlace>& places) {
  PhotoInfo info;
  JpegExifReader reader(info);
  // On failure the XMP places already in the list stay there; the caller records the false as an
  // incomplete read.
  if (!ScanJpegFile(file, reader)) return false;
  for (const ValueSpan& span : reader.DateValueSpans()) {
    photo::DatePlace place;
    place.offset = static_cast<std::uint64_t>(span.offset);
    // An EXIF date normally counts its closing zero, so a 20-byte value gives a 19-byte place and
    // the zero is never rewritten.
    place.length = std::min<std::uint32_t>(span.length, kExifDateLength);
    place.name = "DateTimeOriginal";
    if (place.length > 0) places.push_back(std::move(place));
  }
  AddOtherExifPlaces(file, reader, places);
  return true;
}

[[noreturn]] void ThrowOpenFailure(const std::wstring& path) {
  // The path is queried after the open has failed, to tell a missing file from one that exists but
  // cannot be opened.
  const bool gone = platform::QueryPathKind(path) == platform::PathKind::Missing;
  throw FileError(gone ? platform::FileFailure::NotFound : platform::FileFailure::Generic, path);
}

std::optional<photo::ClockTime> LocalClock(TimeValue value) {
  const std::optional<LocalFields> fields = LocalFieldsFromTime(value);
  if (!fields) return std::nullopt;
  return photo::ClockTime{fields->year, fields->month,  fields->day,
                          fields->hour, fields->minute, fields->second};
}

bool IsSeconds(photo::DateEncoding encoding) {
  return encoding == photo::DateEncoding::MacSeconds32 ||
         encoding == photo::DateEncoding::MacSeconds64;
}

std::uint64_t ReadBigEndian(std::string_view bytes) {
  std::uint64_t value = 0;
  // The cast stops a signed char above 127 from filling the upper bits with ones. The bytes 00 00
  // 01 02 give 258.
  for (const char c : bytes) value = (value << 8) | static_cast<std::uint8_t>(c);
  return value;
}

std::string WriteBigEndian(std::uint64_t value, std::size_t length) {
  std::string bytes(length, '\0');
  // Filled from the last byte back, so 258 in four bytes is 00 00 01 02. Higher bytes that do not
  // fit are dropped without notice, so callers must check the range first, as RewriteSeconds does.
  for (std::size_t i = length; i-- > 0; value >>= 8) bytes[i] = static_cast<char>(value & 0xFF);
  return bytes;
}

// QuickTime seconds since 1904 UTC: a shift leaves a zero time (no date)
// alone; a value that does not fit the field is refused.
photo::Rewrite RewriteSeconds(const photo::DatePlace& place, std::string_view old,
                              const DateChange& change) {
  const std::size_t length = place.encoding == photo::DateEncoding::MacSeconds32 ? 4 : 8;
  if (old.size() != length) return {photo::RewriteOutcome::Refused, {}};
  const std::uint64_t oldSeconds = ReadBigEndian(old);
  if (!change.fixed && oldSeconds == 0) return {photo::RewriteOutcome::LeftAlone, {}};
  // A fixed date counts from 1970 and the field from 1904, so a fixed date of 0 is stored as
  // 2082844800. A shift works on the stored number directly and needs no conversion.
  const std::int64_t base =
      change.fixed ? change.fixedDate + kMacEpochOffset : static_cast<std::int64_t>(oldSeconds);
  const std::int64_t moved = change.fixed ? base : base + change.shift;
  // A 32-bit field ends at 4294967295. Moving 4294967000 by 3600 gives 4294970600, which is
  // refused, as truncating it would store a date near 1904.
  const std::int64_t limit = length == 4 ? std::int64_t{0xFFFFFFFF} : INT64_MAX;
  if (moved < 0 || moved > limit || (!change.fixed && oldSeconds > INT64_MAX / 2)) {
    return {photo::RewriteOutcome::Refused, {}};
  }
  return {photo::RewriteOutcome::Changed,
          WriteBigEndian(static_cast<std::uint64_t>(moved), length)};
}

// Seconds are handled apart because they count in UTC, while date texts are given the local clock
// of the fixed date. A fixed date without local fields is refused for texts.
photo::Rewrite RewriteValue(const DateValue& value, const DateChange& change) {
  const photo::DateEncoding encoding = value.place.encoding;
  if (IsSeconds(encoding)) return RewriteSeconds(value.place, value.bytes, change);
  if (change.fixed) {
    const std::optional<photo::ClockTime> fixed = LocalClock(change.fixedDate);
    if (!fixed) return {photo::RewriteOutcome::Refused, {}};
    return photo::FixDateText(encoding, value.bytes, *fixed);
  }
  return photo::ShiftDateText(encoding, value.bytes, change.shift);
}

// Plan skips a value that does not move before trying to rewrite it, so such a value cannot make
// the plan count as not fully writable.
bool Moves(const photo::DatePlace& place, const DateChange& change) {
  return place.role != photo::DateRole::Modified || change.allDates;
}

// The rank of a value among the candidates for the shown date taken: XMP
// CreateDate, EXIF DateTimeOriginal, the container's creation time.
std::optional<int> PreferenceRank(const photo::DatePlace& place) {
  // A lower rank is preferred. Values with no rank can still be changed by a plan, but are never
  // the shown date.
  if (place.role != photo::DateRole::Taken) return std::nullopt;
  switch (place.source) {
    case photo::DateSource::Xmp:
      if (place.name == "xmp:CreateDate") return 0;
      return std::nullopt;
    case photo::DateSource::Exif:
      return 1;
    case photo::DateSource::Container:
      return 2;
  }
  return std::nullopt;
}

// The index of the preferred value that is a date.
std::optional<std::size_t> PreferredIndex(const std::vector<DateValue>& values) {
  // Rank is the outer loop, so preference beats file order, and the first value wins within a
  // rank. If the XMP date does not parse, a valid EXIF date is taken instead. An absent rank
  // equals none of 0 to 2.
  for (int rank = 0; rank <= 2; ++rank) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (PreferenceRank(values[i].place) == rank && DateValueTime(values[i])) return i;
    }
  }
  return std::nullopt;
}

}  // namespace

bool IsDateTakenFile(const std::wstring& path) {
  // Lowering a copy lets "IMG_1.JPG" match. This judges the name alone; the file is not opened.
  std::wstring lowered = path;
  LowerAscii(lowered);
  return std::any_of(kDateTakenExtensions.begin(), kDateTakenExtensions.end(),
                     [&](std::wstring_view extension) { return lowered.ends_with(extension); });
}

// The mode is kept because Apply may also be called on a file opened for reading, where it can
// compare bytes but must not write.
PhotoFile::PhotoFile(const std::wstring& path, bool forWriting) : writable_(forWriting) {
  const bool opened = forWriting ? file_.Open(path) : file_.OpenForReading(path);
  if (!opened) ThrowOpenFailure(path);
}

// The caller sizes the string beforehand, and that size is the count to read. A short read is a
// failure, though the string may then be partly filled.
bool PhotoFile::ReadAt(std::uint64_t offset, std::string& bytes) {
  return file_.SeekTo(static_cast<std::int64_t>(offset)) &&
         file_.Read(bytes.data(), bytes.size()) == bytes.size();
}

PhotoDates PhotoFile::ReadDates() {
  PhotoDates dates;
  std::array<std::uint8_t, 16> headBytes{};
  // A file shorter than 16 bytes is no error: the span passed on ends at the bytes actually read,
  // and an empty file comes out as Unknown.
  const std::size_t got = file_.SeekTo(0) ? file_.Read(headBytes.data(), headBytes.size()) : 0;
  const Container container = ChooseContainer(std::span(headBytes.data(), got));
  std::vector<photo::DatePlace> places;
  if (container == Container::Jpeg || container == Container::Unknown) {
    // A JPEG (or a file no reader knows) keeps the byte search for its XMP
    // creation date and the section walk for its EXIF date taken.
    places = FindXmpSearchPlaces(file_);
    if (container == Container::Jpeg) dates.complete = FindJpegExifPlaces(file_, places);
  } else {
    StreamReader reader(file_);
    dates.complete = FindPlaces(container, reader, places);
  }
  for (photo::DatePlace& place : places) {
    DateValue value;
    value.bytes.resize(place.length);
    // A place that is empty or cannot be read is dropped. The bytes kept for the others become the
    // old bytes that Apply later expects to find.
    if (place.length == 0 || !ReadAt(place.offset, value.bytes)) continue;
    value.place = std::move(place);
    dates.values.push_back(std::move(value));
  }
  return dates;
}

DatePlan PhotoFile::Plan(const PhotoDates& dates, const DateChange& change) {
  DatePlan plan;
  plan.allWritable = dates.complete;
  // The changes under each seal, kept apart until the seal is checked.
  std::map<std::uint64_t, std::pair<photo::Seal, std::vector<PlaceChange>>> sealed;
  for (const DateValue& value : dates.values) {
    if (!Moves(value.place, change)) continue;
    const photo::Rewrite rewrite = RewriteValue(value, change);
    // One refused value marks the plan as not fully writable, but the other values are still
    // planned. A value left alone does not count against it.
    if (rewrite.outcome == photo::RewriteOutcome::Refused) plan.allWritable = false;
    if (rewrite.outcome != photo::RewriteOutcome::Changed || rewrite.text == value.bytes) continue;
    PlaceChange placeChange{value.place.offset, value.bytes, rewrite.text};
    if (value.place.seal) {
      // Keyed by the CRC's offset, so several dates in one chunk end in a single CRC change
      // computed over all of them.
      auto& entry = sealed[value.place.seal->crcOffset];
      entry.first = *value.place.seal;
      entry.second.push_back(std::move(placeChange));
    } else {
      plan.changes.push_back(std::move(placeChange));
    }
  }
  for (auto& [crcOffset, entry] : sealed) {
    const photo::Seal& seal = entry.first;
    // A seal over the length limit gets an empty string, which the test below treats as a failed
    // check, so no large buffer is allocated.
    std::string covered(seal.coveredLength <= kMaxSealedLength ? seal.coveredLength : 0, '\0');
    std::string stored(4, '\0');
    const auto crcOf = [](const std::string& bytes) {
      return photo::Crc32(
          std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    };
    // The stored CRC must match the bytes as they are now. Writing a new one over a damaged chunk
    // would make the damage pass as valid, so all changes under this seal are left out.
    if (covered.empty() || !ReadAt(seal.coveredOffset, covered) || !ReadAt(crcOffset, stored) ||
        ReadBigEndian(stored) != crcOf(covered)) {
      plan.allWritable = false;
      continue;
    }
    for (const PlaceChange& placeChange : entry.second) {
      // Change offsets count from the start of the file, the covered bytes from the seal: with
      // coverage from 100, a change at 140 goes in at 40. The new CRC is computed after the last
      // of these.
      covered.replace(placeChange.offset - seal.coveredOffset, placeChange.newBytes.size(),
                      placeChange.newBytes);
      plan.changes.push_back(placeChange);
    }
    plan.changes.push_back(PlaceChange{crcOffset, stored, WriteBigEndian(crcOf(covered), 4)});
  }
  // The preferred value is chosen once, from the old bytes, and both shown dates come from it. If
  // the plan does not change it, the new date equals the old one.
  const std::optional<std::size_t> shown = PreferredIndex(dates.values);
  if (shown) {
    const DateValue& value = dates.values[*shown];
    plan.oldShown = DateValueTime(value);
    DateValue moved = value;
    for (const PlaceChange& placeChange : plan.changes) {
      if (placeChange.offset == value.place.offset) moved.bytes = placeChange.newBytes;
    }
    plan.newShown = DateValueTime(moved);
  }
  return plan;
}

std::vector<PlaceOutcome> PhotoFile::Apply(const std::vector<PlaceChange>& changes, bool toOld) {
  std::vector<PlaceOutcome> outcomes;
  for (const PlaceChange& change : changes) {
    // The same list serves both directions: toOld swaps the two sides, so undoing expects the new
    // bytes and puts back the old.
    const std::string& expected = toOld ? change.newBytes : change.oldBytes;
    const std::string& wanted = toOld ? change.oldBytes : change.newBytes;
    std::string now(expected.size(), '\0');
    // Bytes are overwritten in place, so the two sides must be equally long; otherwise the data
    // after them would be damaged or left over.
    if (expected.size() != wanted.size() || !ReadAt(change.offset, now)) {
      outcomes.push_back(PlaceOutcome::Failed);
      continue;
    }
    // Tested before the expected bytes, so repeating a run that was partly done reports the
    // finished places as written and touches nothing.
    if (now == wanted) {
      outcomes.push_back(PlaceOutcome::Written);
      continue;
    }
    // Bytes that are neither old nor new were altered by something else and are left alone. That
    // is reported ahead of the file being read-only.
    if (now != expected || !writable_) {
      outcomes.push_back(now != expected ? PlaceOutcome::Changed : PlaceOutcome::Failed);
      continue;
    }
    // Only the bytes that differ are written.
    std::size_t first = 0;
    while (now[first] == wanted[first]) ++first;
    std::size_t end = wanted.size();
    while (now[end - 1] == wanted[end - 1]) --end;
    // The texts differ at this point, so both scans stop inside them. From "2024:03:05" to
    // "2024:03:07", first is 9 and end is 10, and one byte is written.
    const std::size_t count = end - first;
    const bool written = file_.SeekTo(static_cast<std::int64_t>(change.offset + first)) &&
                         file_.Write(wanted.data() + first, count) == count && file_.Flush();
    outcomes.push_back(written ? PlaceOutcome::Written : PlaceOutcome::Failed);
  }
  // After a failed final flush no earlier success can be relied on, so written places are reported
  // as failed, including those that needed no write.
  if (writable_ && !file_.Flush()) {
    for (PlaceOutcome& outcome : outcomes) {
      if (outcome == PlaceOutcome::Written) outcome = PlaceOutcome::Failed;
    }
  }
  return outcomes;
}

std::optional<TimeValue> DateValueTime(const DateValue& value) {
  const photo::DateEncoding encoding = value.place.encoding;
  if (IsSeconds(encoding)) {
    const std::uint64_t seconds = ReadBigEndian(value.bytes);
    // Zero means no date. The upper bound is checked while the number is still unsigned, so the
    // cast and the subtraction below stay in range.
    if (seconds == 0 || seconds > static_cast<std::uint64_t>(kLastTimeValue + kMacEpochOffset)) {
      return std::nullopt;
    }
    const TimeValue time = static_cast<TimeValue>(seconds) - kMacEpochOffset;
    if (!LocalFieldsFromTime(time)) return std::nullopt;
    return time;
  }
  const std::optional<photo::DateText> date = photo::ParseDateText(encoding, value.bytes);
  if (!date) return std::nullopt;
  const photo::ClockTime& c = date->clock;
  try {
    const TimeValue time = LocalTimeFromFields(c.year, c.month, c.day, c.hour, c.minute, c.second);
    // The time must also convert back to local fields, so a date returned here can be displayed.
    // Only the clock fields of the text are used.
    if (!LocalFieldsFromTime(time)) return std::nullopt;
    return time;
  } catch (const DateError&) {
    return std::nullopt;
  }
}

std::optional<TimeValue> DateTaken(const PhotoDates& dates) {
  const std::optional<std::size_t> index = PreferredIndex(dates.values);
  if (!index) return std::nullopt;
  return DateValueTime(dates.values[*index]);
}

std::optional<TimeValue> DateTaken(const std::wstring& path) {
  // Opened for reading, so write access is not needed. A file that cannot be opened throws
  // FileError, while one without a usable date gives nullopt.
  PhotoFile file(path, false);
  return DateTaken(file.ReadDates());
}

}  // namespace qm
