// The About box, shown from the main dialog's system menu.
#pragma once

#include "app/win32/dialog.h"

namespace qm {

class CAboutDlg : public win32::Dialog {
 public:
  CAboutDlg();
};

}  // namespace qm
