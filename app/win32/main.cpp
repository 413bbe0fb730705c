// Entry point of quillmark.exe.
#include <windows.h>

#include "app/win32/quillmark_app.h"

namespace {

qm::CQuillmarkApp theApp;

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  theApp.InitInstance();
  return 0;
}
