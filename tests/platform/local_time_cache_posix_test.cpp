// The local-time conversions answer most instants from what they kept of
// earlier ones; every answer must be the C library's own, in every zone,
// at every change of a zone's offset and after a switch of zone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/civil_calendar.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace qm::platform {
namespace {

// Zones with a change in each direction, half-hour and 45-minute offsets,
// half-hour daylight saving, daylight time behind standard time, a skipped
// day, offsets of odd seconds until 1972, two-hour daylight saving, a
// daylight-saving pause in the middle of summer, leap seconds, and a rule
// with a daylight period of one day.
const char* const kZones[] = {
    "Europe/Berlin",
    "America/New_York",
    "Asia/Kathmandu",
    "Australia/Lord_Howe",
    "America/St_Johns",
    "Europe/Dublin",
    "Pacific/Apia",
    "Africa/Monrovia",
    "Antarctica/Troll",
    "Africa/Casablanca",
    "Asia/Kolkata",
    "right/Europe/London",
    "UTC",
    "XST3XDT,J60/0,J61/0",
};

// The local calendar's seconds minus the instant's (leap seconds included).
std::int64_t SystemOffset(std::int64_t seconds) {
  const std::time_t instant = seconds;
  std::tm local{};
  if (::localtime_r(&instant, &local) == nullptr) return 0;
  const std::int64_t days =
      civil::DaysFrom1601(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) - 134'774;
  return days * 86'400 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec - seconds;
}

// The instants the offset changes at, to the second, from 1970 to 2040.
std::vector<std::int64_t> Changes() {
  std::vector<std::int64_t> changes;
  constexpr std::int64_t kDay = 86'400, kEnd = 2'208'988'800;
  for (std::int64_t at = 0; at < kEnd; at += kDay) {
    if (SystemOffset(at) == SystemOffset(at + kDay)) continue;
    std::int64_t low = at, high = at + kDay;  // offset(low) != offset(high)
    while (high - low > 1) {
      const std::int64_t middle = low + (high - low) / 2;
      (SystemOffset(middle) == SystemOffset(low) ? low : high) = middle;
    }
    changes.push_back(high);
  }
  return changes;
}

// The instants looked at: every second next to each change and next to the
// local times that bound it, and every 21 minutes 41 seconds within a day
// and a quarter of it; between changes, every 27 hours 46 minutes 43 seconds.
std::vector<std::int64_t> Instants(const std::vector<std::int64_t>& changes) {
  std::vector<std::int64_t> instants;
  for (std::int64_t at = 0; at < 2'208'988'800; at += 100'003) instants.push_back(at);
  for (const std::int64_t change : changes) {
    const std::int64_t jump = SystemOffset(change) - SystemOffset(change - 1);
    for (const std::int64_t edge : {change, change + jump, change - jump}) {
      for (std::int64_t at = edge - 2; at <= edge + 2; ++at) instants.push_back(at);
    }
    for (std::int64_t at = change - 108'000; at <= change + 108'000; at += 1'301) {
      instants.push_back(at);
    }
  }
  return instants;
}

bool SameFields(const CalendarFields& fields, const std::tm& local) {
  return fields.year == local.tm_year + 1900 && fields.month == local.tm_mon + 1 &&
         fields.day == local.tm_mday && fields.hour == local.tm_hour &&
         fields.minute == local.tm_min && fields.second == local.tm_sec &&
         fields.dayOfWeek == local.tm_wday;
}

CalendarFields FieldsOf(const std::tm& local) {
  CalendarFields fields;
  fields.year = local.tm_year + 1900;
  fields.month = local.tm_mon + 1;
  fields.day = local.tm_mday;
  fields.hour = local.tm_hour;
  fields.minute = local.tm_min;
  fields.second = local.tm_sec;
  return fields;
}

// The library's mktime of the fields, as MakeLocalTime asks it.
std::int64_t SystemMake(const CalendarFields& fields) {
  std::tm local{};
  local.tm_year = fields.year - 1900;
  local.tm_mon = fields.month - 1;
  local.tm_mday = fields.day;
  local.tm_hour = fields.hour;
  local.tm_min = fields.minute;
  local.tm_sec = fields.second;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

// Whether the library names one instant for the local time whatever it
// converted before: asked right after a time two days before it and right
// after one two days after it (the two sides of any change near it).
bool NamesOneInstant(const CalendarFields& fields) {
  std::int64_t answers[2];
  for (const int days : {-2, 2}) {
    CalendarFields other = fields;
    other.hour = 12;
    std::tm side{};
    side.tm_year = other.year - 1900;
    side.tm_mon = other.month - 1;
    side.tm_mday = other.day + days;
    side.tm_hour = 12;
    side.tm_isdst = -1;
    std::mktime(&side);
    answers[days < 0 ? 0 : 1] = SystemMake(fields);
  }
  return answers[0] == answers[1];
}

// Both directions at every instant: the breakdown of the instant, and the
// instant of local times around it, those of each side of a change included
// (times skipped and times made twice). A leap second's 60th second is
// left out of the second direction: fields never carry it.
TEST(LocalTimeCacheTest, AnswersAsTheLibraryInEveryZone) {
  for (const char* zone : kZones) {
    QM_PIN_TIME_ZONE_OR_NEXT(zone);
    const std::vector<std::int64_t> changes = Changes();
    const std::string name = zone;
    if (name.find('/') != std::string::npos && name.find(',') == std::string::npos) {
      EXPECT_TRUE(std::ifstream("/usr/share/zoneinfo/" + name).good()) << zone << " is missing";
    }
    int mismatches = 0;
    for (const std::int64_t at : Instants(changes)) {
      CalendarFields fields;
      ASSERT_TRUE(BreakDownLocalTime(at, fields));
      const std::time_t instant = at;
      std::tm local{};
      ASSERT_NE(::localtime_r(&instant, &local), nullptr);
      if (!SameFields(fields, local) && ++mismatches <= 5) {
        ADD_FAILURE() << zone << ": breakdown of " << at;
      }
      if (local.tm_sec > 59) continue;
      for (const std::int64_t shift : {0, 3600, -3600, 1800}) {
        const std::time_t moved = at + shift;
        std::tm near{};
        ASSERT_NE(::localtime_r(&moved, &near), nullptr);
        if (near.tm_sec > 59) continue;
        // The local time of the moved instant, read under the offset of this one.
        std::tm shifted = local;
        shifted.tm_hour += static_cast<int>(shift / 3600);
        shifted.tm_min += static_cast<int>(shift % 3600 / 60);
        const std::time_t asUtc = ::timegm(&shifted);
        std::tm named{};
        ::gmtime_r(&asUtc, &named);
        const CalendarFields asked = FieldsOf(named);
        std::int64_t made = 0;
        ASSERT_TRUE(MakeLocalTime(asked, made));
        // A time made twice or skipped is pinned on its own below.
        if (NamesOneInstant(asked) && made != SystemMake(asked) && ++mismatches <= 5) {
          ADD_FAILURE() << zone << ": local time " << asUtc << " (near " << at << ") made " << made;
        }
      }
    }
    EXPECT_EQ(mismatches, 0) << zone;
  }
}

// A local time made twice by a change back, or skipped by a change
// forward, names one instant whatever was converted before it (threads
// share the library's memory of its previous answer): the instant with the
// offset before the change, and for a skipped time the one after it.
TEST(LocalTimeCacheTest, ATimeMadeTwiceOrSkippedNamesOneInstantWhateverCameBefore) {
  QM_PIN_TIME_ZONE("Europe/Berlin");
  CalendarFields summer, winter, twice, skipped;
  summer.year = winter.year = twice.year = skipped.year = 2024;
  summer.month = 7, summer.day = 1, summer.hour = 12;
  winter.month = 12, winter.day = 1, winter.hour = 12;
  twice.month = 10, twice.day = 27, twice.hour = 2, twice.minute = 30;
  skipped.month = 3, skipped.day = 31, skipped.hour = 2, skipped.minute = 30;
  struct Case {
    const CalendarFields& asked;
    std::int64_t instant;
  };
  const Case cases[] = {{twice, 1'729'989'000},     // 02:30 CEST, 00:30 UTC
                        {skipped, 1'711'848'600}};  // read as 03:30 CEST, 01:30 UTC
  for (const Case& c : cases) {
    for (const CalendarFields& before : {summer, winter}) {
      SystemMake(before);
      std::int64_t made = 0;
      ASSERT_TRUE(MakeLocalTime(c.asked, made));
      EXPECT_EQ(made, c.instant) << "after month " << before.month;
      ASSERT_TRUE(MakeLocalTime(before, made));
      ASSERT_TRUE(MakeLocalTime(c.asked, made));
      EXPECT_EQ(made, c.instant) << "after month " << before.month << ", answered";
    }
  }
}

// A switch of TZ (setenv, as the test support does, and unsetenv back)
// is followed by the very next conversion.
TEST(LocalTimeCacheTest, FollowsASwitchOfZone) {
  const std::int64_t at = 1'719'835'200;  // 2024-07-01 12:00 UTC
  CalendarFields noon;
  noon.year = 2024, noon.month = 7, noon.day = 1, noon.hour = 12;
  struct Case {
    const char* zone;
    int hour;
    std::int64_t made;
  };
  const Case cases[] = {{"UTC", 12, at},
                        {"Asia/Kathmandu", 17, at - 20'700},
                        {"America/New_York", 8, at + 14'400},
                        {"UTC", 12, at}};
  for (const Case& c : cases) {
    QM_PIN_TIME_ZONE_OR_NEXT(c.zone);
    for (int round = 0; round < 2; ++round) {
      CalendarFields fields;
      ASSERT_TRUE(BreakDownLocalTime(at, fields));
      EXPECT_EQ(fields.hour, c.hour) << c.zone;
      std::int64_t made = 0;
      ASSERT_TRUE(MakeLocalTime(noon, made));
      EXPECT_EQ(made, c.made) << c.zone;
    }
  }
  {
    QM_PIN_TIME_ZONE("Asia/Kathmandu");
    std::string entry = "TZ=America/New_York";
    ::putenv(entry.data());
    CalendarFields fields;
    ASSERT_TRUE(BreakDownLocalTime(at, fields));
    EXPECT_EQ(fields.hour, 8);
    entry.replace(3, std::string::npos, "UTC");  // the same entry, its text changed in place
    ASSERT_TRUE(BreakDownLocalTime(at, fields));
    EXPECT_EQ(fields.hour, 12);
    ::setenv("TZ", "Asia/Kathmandu", 1);  // before `entry` goes
  }
}

// Threads convert at once, each with what it keeps of its own answers.
TEST(LocalTimeCacheTest, ThreadsGetTheLibrarysAnswers) {
  QM_PIN_TIME_ZONE("America/New_York");
  // Instants away from the changes, whose local times each name one instant.
  std::vector<std::int64_t> instants;
  for (std::int64_t at = 1'699'000'000; at < 1'731'000'000; at += 40'013) {
    if (SystemOffset(at - 7200) == SystemOffset(at + 7200)) instants.push_back(at);
  }
  std::vector<std::tm> expected(instants.size());
  for (std::size_t i = 0; i < instants.size(); ++i) {
    const std::time_t instant = instants[i];
    ::localtime_r(&instant, &expected[i]);
  }
  std::vector<int> wrong(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 4; ++round) {
        for (std::size_t i = 0; i < instants.size(); ++i) {
          CalendarFields fields;
          if (!BreakDownLocalTime(instants[i], fields) || !SameFields(fields, expected[i])) {
            ++wrong[t];
          }
          std::int64_t made = 0;
          if (!MakeLocalTime(FieldsOf(expected[i]), made) || made != instants[i]) ++wrong[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace qm::platform
