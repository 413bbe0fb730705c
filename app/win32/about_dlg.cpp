/*
 * Gives the base dialog its About template; all behaviour is inherited.
 */
#include "app/win32/about_dlg.h"

#include "res/resource.h"

namespace qm {

CAboutDlg::CAboutDlg() : win32::Dialog(IDD_ABOUTBOX) {}

}  // namespace qm
