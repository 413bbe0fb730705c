// The dates inside a photo or a video, read and rewritten in place. A photo
// is opened once: the container reader chosen by the file's first bytes
// yields the places of its dates and its embedded blocks (EXIF, XMP), the
// block readers yield theirs, and each place's old bytes are read. After
// the change is logged, the same handle writes the new bytes at exactly
// those places, and Undo puts the old ones back. A new format is one more
// container reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/time_value.h"
#include "photodates/date_place.h"
#include "platform/platform.h"

namespace qm {

// A run of bytes of a file that a run changed in place.
struct PlaceChange {
  std::uint64_t offset = 0;
  std::string oldBytes;
  std::string newBytes;  // as long as oldBytes
  friend bool operator==(const PlaceChange&, const PlaceChange&) = default;
};

// True when the path's extension (ASCII case ignored) is one of a photo or
// video whose date taken a run changes: .jpg .jpeg .tif .tiff .nef .nrw
// .cr2 .cr3 .dng .arw .sr2 .orf .rw2 .pef .heic .heif .avif .mov .mp4 .m4v
// .3gp .png .webp. Which reader reads it is decided by its content.
bool IsDateTakenFile(const std::wstring& path);

// One date value as read: its place and its bytes then.
struct DateValue {
  photo::DatePlace place;
  std::string bytes;
};

struct PhotoDates {
  std::vector<DateValue> values;  // every date found, in reader order
  // False when the file may hold dates the read could not see or vouch
  // for: a JPEG whose sections could not be read up to the start of scan,
  // a container or block the readers refuse (BigTIFF, a broken box tree).
  bool complete = true;
};

// How a run moves the dates.
struct DateChange {
  bool fixed = false;       // every date gets `fixedDate`; otherwise moves by `shift`
  TimeValue fixedDate = 0;  // the instant; text dates take its local clock
  std::int64_t shift = 0;   // seconds, from each value's own old value
  bool allDates = false;    // modification dates move too
};

// What a run makes of a photo's dates.
struct DatePlan {
  std::vector<PlaceChange> changes;   // the values that change (and their seals), old and new bytes
  bool allWritable = true;            // every date was seen and none refused the new one
  std::optional<TimeValue> oldShown;  // the preferred date taken
  std::optional<TimeValue> newShown;  // and what it becomes
};

// How one place fared.
enum class PlaceOutcome { Written, Changed, Failed };

// One photo file, open for the read and the rewrite of its dates.
class PhotoFile {
 public:
  // Opens a regular file (never through a link, never a device or FIFO);
  // for reading only when `forWriting` is false, so a dry run needs no
  // write permission. Throws FileError naming the path when it cannot.
  PhotoFile(const std::wstring& path, bool forWriting);
  PhotoFile(const PhotoFile&) = delete;
  PhotoFile& operator=(const PhotoFile&) = delete;

  // Every date the photo holds, with its old bytes.
  PhotoDates ReadDates();

  // The new bytes of each date that moves, and for a place under a seal
  // (PNG's chunk CRC) the seal's new bytes as one more change, once the
  // stored CRC was checked to be right (a chunk whose CRC is wrong is not
  // changed and makes the plan not all writable).
  DatePlan Plan(const PhotoDates& dates, const DateChange& change);

  // For each change in order: writes its new bytes where the bytes at its
  // offset are still its old ones (with `toOld`, the old bytes where they
  // are still the new ones): Written, also when they already are what is to
  // be written; bytes that are neither are left alone (Changed); Failed
  // when reading or writing fails or the file is open for reading only.
  std::vector<PlaceOutcome> Apply(const std::vector<PlaceChange>& changes, bool toOld);

 private:
  bool ReadAt(std::uint64_t offset, std::string& bytes);

  platform::UpdateStream file_;
  bool writable_ = false;
};

// The preferred date taken of a photo: XMP xmp:CreateDate, else EXIF
// DateTimeOriginal, else the container's creation time; the first of them
// that is a date the local clock can show. Nothing when there is none.
std::optional<TimeValue> DateTaken(const PhotoDates& dates);

// Opens the file for reading and gives its preferred date taken. Throws
// FileError naming the path when it cannot be opened.
std::optional<TimeValue> DateTaken(const std::wstring& path);

// The instant a date value names: a text on the local clock (zone suffix
// ignored), QuickTime seconds in UTC; nothing for a value that is no date
// (a zero QuickTime time, a blank text).
std::optional<TimeValue> DateValueTime(const DateValue& value);

// The length of an EXIF date text, "YYYY:MM:DD HH:MM:SS".
inline constexpr std::size_t kExifDateLength = 19;

// The EXIF date text "YYYY:MM:DD HH:MM:SS" of an instant's local time; no
// value when it has no local breakdown.
std::optional<std::string> FormatExifDate(TimeValue value);

// True for exactly 19 characters shaped "DDDD:DD:DD DD:DD:DD" (D a digit).
bool HasExifDateShape(std::string_view text);

// The local time an EXIF date text names, when it has the EXIF shape and is
// a date the local-time conversion accepts.
std::optional<TimeValue> ExifDateTime(std::string_view text);

// The EXIF dates of the older log form, one per EXIF block of a JPEG.
struct ExifDateValues {
  bool scanned = false;            // the sections were read up to the start of scan
  std::string dateTimeOriginal;    // what ReadExifDateTaken gives (when scanned)
  std::vector<std::string> texts;  // each DateTimeOriginal value met, in file order
};

// Reads the JPEG as ReadExifDateTaken does, in the same single scan also
// taking the text of every DateTimeOriginal value. 0 when the file cannot be
// opened for reading and writing; 1 otherwise.
int ReadExifDateValues(const std::wstring& path, ExifDateValues& values);

// Writes texts[i] into the i-th DateTimeOriginal value, for every value that
// still begins with `currentText` (the date the run wrote) and whose text is
// 19 characters long. Nothing is written when the photo no longer has as
// many values as texts. False when the file cannot be opened or written.
bool RestoreExifDateValues(const std::wstring& path, const std::vector<std::string>& texts,
                           std::string_view currentText);

}  // namespace qm
