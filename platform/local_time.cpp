// The local-time conversions of instants and calendar fields, the same on
// every system over its local-time services.
#include "platform/local_time.h"

#include "core/errors.h"
#include "platform/text.h"

namespace qm {

namespace {

// The day is checked against 31 whatever the month, so 31 April passes here and MakeLocalTime
// rolls it over to 1 May. A leap second written as 60 is refused.
void CheckFieldRanges(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
                      std::int32_t minute, std::int32_t second) {
  if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 59) {
    throw SystemDateRangeError();
  }
}

bool IsAcceptedInstant(TimeValue value) {
  return value >= 0 && value <= kLastTimeValue;
}

}  // namespace

TimeValue LocalTimeFromFields(std::int32_t year, std::int32_t month, std::int32_t day,
                              std::int32_t hour, std::int32_t minute, std::int32_t second) {
  CheckFieldRanges(year, month, day, hour, minute, second);
  // Years 1900 to 1968 pass the range check and fail here with the other error. 1969 must get
  // through: five hours behind UTC, 19:00 on 31 December 1969 is instant 0.
  if (year < 1969 || year > 3001) throw SystemDateNotRepresentable();
  platform::CalendarFields fields;
  fields.year = year;
  fields.month = month;
  fields.day = day;
  fields.hour = hour;
  fields.minute = minute;
  fields.second = second;
  std::int64_t seconds = 0;
  // The instant is tested only after a successful conversion, and this turns away the rest of
  // 1969, whose instants are negative.
  if (!platform::MakeLocalTime(fields, seconds) || !IsAcceptedInstant(seconds)) {
    throw SystemDateNotRepresentable();
  }
  return seconds;
}

std::optional<LocalFields> LocalFieldsFromTime(TimeValue value) {
  // Checked first because BreakDownLocalTime itself also accepts instants before 1970.
  if (!IsAcceptedInstant(value)) return std::nullopt;
  LocalFields fields;
  if (!platform::BreakDownLocalTime(value, fields)) return std::nullopt;
  return fields;
}

DateRangeError SystemDateRangeError() {
  return DateRangeError(platform::DescribeErrorCode(kErrorFail));
}

DateNotRepresentable SystemDateNotRepresentable() {
  return DateNotRepresentable(platform::DescribeErrorCode(kErrorInvalidArgument));
}

}  // namespace qm
