#include "app/win32/quillmark_app.h"

#include <windows.h>
#include <commctrl.h>

#include "app/win32/quillmark_dlg.h"
#include "app/win32/win32_handles.h"

namespace qm {

bool CQuillmarkApp::InitInstance() {
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof(controls);
  controls.dwICC = ICC_WIN95_CLASSES;
  InitCommonControlsEx(&controls);

  // Restart after a crash, a hang or an update; no recovery, no autosave.
  RegisterApplicationRestart(nullptr, 0);

  // The shell's folder picker needs COM on this thread.
  win32::ComApartment com;

  CQuillmarkDlg dialog;
  dialog.DoModal(nullptr);
  return false;
}

}  // namespace qm
