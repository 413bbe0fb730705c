// The photo-dates module over any bytes written to a file: whatever the
// container, a shift (and a fixed date, with every date) plans only
// changes of the same length inside the file, writes them, and the undo of
// them gives back every byte.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "core/errors.h"
#include "photodates/photo_dates.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/photo_dates_fuzz_" + std::to_string(::getpid());
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const std::wstring wide(path.begin(), path.end());
  for (int round = 0; round < 2; ++round) {
    qm::DateChange change;
    change.fixed = round == 1;
    change.fixedDate = 1380970744;
    change.shift = 90061;
    change.allDates = round == 1;
    try {
      qm::PhotoFile file(wide, true);
      const qm::DatePlan plan = file.Plan(file.ReadDates(), change);
      for (const qm::PlaceChange& place : plan.changes) {
        if (place.oldBytes.size() != place.newBytes.size() || place.offset > size ||
            size - place.offset < place.oldBytes.size() ||
            bytes.compare(place.offset, place.oldBytes.size(), place.oldBytes) != 0) {
          std::abort();
        }
      }
      file.Apply(plan.changes, false);
      if (ReadAll(path).size() != size) std::abort();
      file.Apply(plan.changes, true);
    } catch (const qm::Error&) {
      continue;
    }
    if (ReadAll(path) != bytes) std::abort();
  }
  std::remove(path.c_str());
  return 0;
}
