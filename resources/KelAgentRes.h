// Resource and control ids of KelAgent. The tests find the main window's
// controls by these ids, so they are fixed once given.
#pragma once

// Icons and pictures
#define IDI_KELAGENT 1

// The main window's control places (RCDATA text)
#define IDR_MAIN_LAYOUT 101

// Main window controls (children of the main window or of its panels)
#define IDC_PNL_LOGIN 1001
#define IDC_LB_FARM 1002
#define IDC_EDIT_FARM 1003   // btneFarm's read-only box
#define IDC_BTN_FARM 1004    // btneFarm's button
#define IDC_LB_USER 1005
#define IDC_EDIT_USER 1006
#define IDC_LB_PASSWORD 1007
#define IDC_EDIT_PASSWORD 1008
#define IDC_CHB_AUTOLOGIN 1009
#define IDC_BEVEL1 1010
#define IDC_GIF_LOGIN 1011
#define IDC_BTN_LOGIN 1012
#define IDC_BTN_EXIT 1013
#define IDC_SBTN_SETTING 1014
#define IDC_SBTN_MIN2 1015
#define IDC_SBTN_MAX2 1016
#define IDC_SBTN_CLOSE2 1017

#define IDC_PNL_TASK 1101
#define IDC_BTN_START 1102
#define IDC_SBTN_HOME 1103
#define IDC_SBTN_REFRESH 1104
#define IDC_SBTN_THUMB 1105
#define IDC_SBTN_MIN3 1106
#define IDC_SBTN_MAX3 1107
#define IDC_SBTN_CLOSE3 1108
#define IDC_CLOCK 1109

#define IDC_PNL_INFO 1201
#define IDC_IMAGE1 1202
#define IDC_LB_INFO 1203
#define IDC_SBTN_CLOSE_INFO 1204

#define IDC_SBTN_MIN1 1301
#define IDC_SBTN_MAX1 1302
#define IDC_SBTN_CLOSE1 1303

// Places without a window of their own
#define IDC_IMG_DESKTOP 1401
