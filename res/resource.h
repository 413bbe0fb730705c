// Identifiers of Quillmark's resources and dialog controls.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_QUILLMARK_DIALOG 102
#define IDR_MAINFRAME 128

// System-menu command of the About item; the low four bits are the system's.
#define IDM_ABOUTBOX 0x0010

#define IDC_START 1000
#define IDC_START_PATH 1001
#define IDC_UNDO 1004
#define IDC_PROGRESS 1005
#define IDC_BROWSE 1006
#define IDC_CRITERION 1007
#define IDC_QUERY 1008
#define IDC_CHANGE_KIND 1009
#define IDC_CHANGE_TEXT 1010
#define IDC_PAUSE 1011
#define IDC_RESULT_LIST 1012
#define IDC_LAST_ACCESS 1014
#define IDC_LAST_MODIFIED 1015
#define IDC_CREATION 1016
#define IDC_DATE_TAKEN 1017

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
