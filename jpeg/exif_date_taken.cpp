#include "jpeg/exif_date_taken.h"

#include "core/errors.h"
#include "jpeg/byte_stream.h"
#include "jpeg/jpeg_exif_reader.h"
#include "platform/platform.h"

namespace qm {

bool ScanJpegFile(platform::UpdateStream& file, JpegExifReader& reader,
                  std::string_view newDateText, bool writeFlag) {
  FileByteStream stream(file);
  return file.SeekTo(0) && stream.GetByte() == 0xFF &&
         reader.ScanSections(stream, newDateText, writeFlag);
}

int ReadExifDateTaken(std::wstring path, std::string& dateText) {
  platform::UpdateStream file;
  if (!file.Open(path)) return 0;
  PhotoInfo info;
  JpegExifReader reader(info);
  const bool scanned = ScanJpegFile(file, reader);
  file.Close();
  if (scanned) dateText = info.dateTimeOriginal;
  return 1;
}

// A write-back the file refuses, or a flush that fails when the file is
// closed, throws FileError: the new date may be missing from the file.
int WriteExifDateTaken(std::wstring path, std::string newDateText) {
  platform::UpdateStream file;
  if (!file.Open(path)) return 0;
  // Nothing is written unless a read of the whole file up to the start of
  // scan, which is what a read of the dates sees, succeeds first.
  {
    PhotoInfo seen;
    JpegExifReader first(seen);
    if (!ScanJpegFile(file, first)) {
      file.Close();
      return 0;
    }
  }
  PhotoInfo info;
  JpegExifReader reader(info);
  const bool scanned = ScanJpegFile(file, reader, newDateText, true);
  const bool flushed = file.Flush();
  file.Close();
  if (reader.WriteBackFailed() || !flushed) {
    throw FileError(platform::FileFailure::HardIo, path);
  }
  return scanned ? 1 : 0;
}

}  // namespace qm
