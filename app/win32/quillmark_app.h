// The application object: starts the user-interface services, runs the main
// dialog modally and lets the process end when the dialog ends.
#pragma once

namespace qm {

class CQuillmarkApp {
 public:
  // Returns false: there is no message loop after the dialog, the process
  // ends.
  bool InitInstance();
};

}  // namespace qm
