// The change log's reader on any bytes, and the record's round trip.
//
// Any bytes: the lines read forward are the lines read backward, and every
// line parses or is refused without a fault. From the same bytes a record
// is built (three 64-bit times, a flag, then the path as UTF-16 units, lone
// surrogates, commas, CR, LF and "|" included); formatted, written as the
// log file holds it and read back, it gives back the same values.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/change_log.h"
#include "engine/log_lines.h"

namespace {

qm::LogLineReader ReaderOf(const std::string& bytes, std::size_t maxLine) {
  return qm::LogLineReader(
      static_cast<std::int64_t>(bytes.size()),
      [&bytes](std::int64_t offset, char* buffer, std::size_t count) {
        if (offset < 0 || static_cast<std::size_t>(offset) >= bytes.size()) return std::size_t{0};
        const std::size_t got = std::min(count, bytes.size() - static_cast<std::size_t>(offset));
        std::memcpy(buffer, bytes.data() + offset, got);
        return got;
      },
      maxLine);
}

bool SameLine(const qm::LogLine& a, const qm::LogLine& b) {
  return a.text == b.text && a.ended == b.ended && a.tooLong == b.tooLong;
}

void CheckAnyBytes(const std::string& bytes) {
  for (const std::size_t maxLine : {std::size_t{7}, qm::kMaxLogLineBytes}) {
    qm::LogLineReader forward = ReaderOf(bytes, maxLine);
    std::vector<qm::LogLine> lines;
    qm::LogLine line;
    while (forward.Next(line)) lines.push_back(line);
    qm::LogLineReader backward = ReaderOf(bytes, maxLine);
    std::size_t index = lines.size();
    while (backward.Previous(line)) {
      if (index == 0 || !SameLine(line, lines[--index])) std::abort();
    }
    if (index != 0) std::abort();
    if (ReaderOf(bytes, maxLine).CountLines() != static_cast<int>(lines.size())) std::abort();
    for (const qm::LogLine& each : lines) {
      if (each.tooLong && !each.text.empty()) std::abort();
      qm::ChangeRecord record;
      qm::ParseChangeRecord(each.text, record);
      qm::IsChangeRecordLine(each.text);
    }
  }
}

std::int64_t ReadTime(const std::uint8_t* data) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(data[i]) << (8 * i);
  return static_cast<std::int64_t>(value);
}

// The bytes the log file holds for a formatted line: one byte per
// character, each LF written as CR LF.
std::string FileBytes(const std::wstring& line) {
  std::string bytes;
  for (const wchar_t c : line) {
    if (c < 1 || c > 0xFF) std::abort();  // the file cannot hold it
    if (c == L'\n') bytes += '\r';
    bytes += static_cast<char>(c);
  }
  return bytes;
}

void CheckRoundTrip(const std::uint8_t* data, std::size_t size) {
  if (size < 25) return;
  qm::ChangeRecord record;
  record.creation = ReadTime(data);
  record.lastWrite = ReadTime(data + 8);
  record.lastAccess = ReadTime(data + 16);
  record.isDateTaken = (data[24] & 1) != 0;
  if (record.isDateTaken) {
    record.oldDateTaken = qm::FormatLogNumber(record.lastWrite);
    record.dateTakenText = L"2013:10:05 10:59:04";
    record.oldExifDate = (data[24] & 2) != 0 ? L"2012:01:02 03:04:05;" : L"";
  }
  for (std::size_t i = 25; i + 1 < size; i += 2) {
    record.path += static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
  }
  const std::wstring line = qm::FormatChangeRecord(record);
  const std::string bytes = FileBytes(line);
  qm::LogLineReader reader = ReaderOf(bytes, qm::kMaxLogLineBytes);
  qm::LogLine read;
  if (!reader.Next(read) || !read.ended || read.tooLong || reader.Next(read)) std::abort();
  qm::LogLineReader again = ReaderOf(bytes, qm::kMaxLogLineBytes);
  again.Next(read);
  if (!qm::IsChangeRecordLine(read.text)) std::abort();
  qm::ChangeRecord back;
  if (!qm::ParseChangeRecord(read.text, back)) std::abort();
  if (back.path != record.path || back.creation != record.creation ||
      back.lastWrite != record.lastWrite || back.lastAccess != record.lastAccess ||
      back.isDateTaken != record.isDateTaken) {
    std::abort();
  }
  if (record.isDateTaken &&
      (back.oldDateTaken != record.oldDateTaken || back.dateTakenText != record.dateTakenText ||
       back.oldExifDate != record.oldExifDate)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckAnyBytes(std::string(reinterpret_cast<const char*>(data), size));
  CheckRoundTrip(data, size);
  return 0;
}
