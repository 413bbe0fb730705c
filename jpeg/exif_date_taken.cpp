#include "jpeg/exif_date_taken.h"

namespace qm {

int ReadExifDateTaken(std::wstring path, std::string& dateText) {
  (void)path;
  (void)dateText;
  return 1;
}

int WriteExifDateTaken(std::wstring path, std::string newDateText) {
  (void)path;
  (void)newDateText;
  return 0;
}

}  // namespace qm
