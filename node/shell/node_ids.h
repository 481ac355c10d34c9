/*
 * Numbers shared by tesknode's resources and its code: pictures, controls,
 * menu commands and the done messages. Plain defines so the resource
 * compiler reads this file too.
 */
#ifndef NODE_SHELL_NODE_IDS_H
#define NODE_SHELL_NODE_IDS_H

/* Icons and bitmaps. */
#define IDI_TESK 141
#define IDI_TALK 144
#define IDI_PRESENCE 148
#define IDB_ABOUT 107
#define IDB_COIN 111
#define IDB_LOCALE 118
#define IDB_IDENTITY 137
#define IDB_MYIDENTITY 145
/* The same pictures at twice the size, for screens above 100 %: each
   number is its picture's plus 100. */
#define IDB_COIN_2X 211
#define IDB_LOCALE_2X 218
#define IDB_IDENTITY_2X 237
#define IDB_MYIDENTITY_2X 245

/* Object windows. */
#define IDC_OLDCOIN_TEXT 1001
#define IDC_LOCALE_NAME 1002
#define IDC_NYM_NAME 1033
#define IDC_COIN_DENOM 1090
#define IDC_COIN_AMOUNT 1091
#define IDC_REPVAL 1092
#define IDC_COIN_BITMAP 1093

/* Dialogs. */
#define IDC_GS_PROMPT 1017
#define IDC_GS_EDIT 1013
#define IDC_GS_OK 1011
#define IDC_GS_CANCEL 1012
#define IDC_LS_PROMPT 1028
#define IDC_LS_LIST 1029
#define IDC_LS_OK 1030
#define IDC_LS_CANCEL 1031
#define IDC_CS_PROMPT 1019
#define IDC_CS_LIST 1018
#define IDC_CS_OK 1020
#define IDC_CS_CANCEL 1021
#define IDC_MP_LIST 1008
#define IDC_MP_VALUE_LABEL 1026
#define IDC_MP_REPEAT_LABEL 1027
#define IDC_MP_VALUE 1009
#define IDC_MP_REPEAT 1010
#define IDC_MP_OK 1006
#define IDC_MP_CANCEL 1007
#define IDC_IS_PROMPT 1034
#define IDC_IS_LIST 1035
#define IDC_IS_OK 1036
#define IDC_IS_CANCEL 1037
#define IDC_VF_TITLE 1045
#define IDC_VF_LIST 1038
#define IDC_VF_OK 1046
#define IDC_SC_TITLE 1042
#define IDC_SC_LIST 1044
#define IDC_SC_TOTAL 1047
#define IDC_SC_OK 1043
#define IDC_NS_COMBO 1056
#define IDC_NS_OK 1058
#define IDC_NS_CANCEL 1057
#define IDC_AB_VERSION 1060
#define IDC_AB_OK 1059
#define IDC_HB_TEXT 1063
#define IDC_HB_OK 1064
#define IDC_VA_NAME 1067
#define IDC_VA_SPOOL 1068
#define IDC_VA_BROWSE 1069
#define IDC_VA_START 1065
#define IDC_VA_CANCEL 1071
#define IDC_VA_OK 1066
#define IDC_DN_COMBO 1077
#define IDC_DN_NAME 1078
#define IDC_DN_ISSUER 1079
#define IDC_DN_SERIAL 1080
#define IDC_DN_RATE 1081
#define IDC_DN_NEW 3
#define IDC_DN_DELETE 4
#define IDC_DN_CHANGE 1082
#define IDC_DN_DONE 1083
#define IDC_SR_SUBJECT 1085
#define IDC_SR_VALUES 1086
#define IDC_SR_SERVER 1087
#define IDC_SR_OK 1089
#define IDC_LOG_TEXT 1051
#define IDC_LOG_DUMP 1056
#define IDC_LOG_TEST 1055
#define IDC_LOG_CANCEL 1052

/* Main menu. */
#define IDM_SAVE 40121
#define IDM_LOAD 40117
#define IDM_LOAD_NOSETTINGS 40127
#define IDM_EXIT 40119
#define IDM_COIN_NEW 40026
#define IDM_COIN_STORE 40027
#define IDM_COIN_FETCH 40028
#define IDM_COIN_SEND 40029
#define IDM_COIN_RECEIVE 40030
#define IDM_COIN_VERIFY 40050
#define IDM_COIN_ERASE 40031
#define IDM_COIN_REISSUE 40032
#define IDM_COIN_DESIGN 40033
#define IDM_SELECT_SERVER 40020
#define IDM_REP_SERVER 40124
#define IDM_SCRIPTS_TBD 40019
#define IDM_ABOUT 40017
#define IDM_HELP 40018
/* The log window has no menu item; Ctrl+L opens it (accelerator "TESK"). */
#define IDM_SHOW_LOG 40200

/* Popup menus. */
#define IDM_C_NEW 40055
#define IDM_C_STORE 40056
#define IDM_C_FETCH 40057
#define IDM_C_SEND 40058
#define IDM_C_RECEIVE 40059
#define IDM_C_VERIFY 40060
#define IDM_C_REISSUE 40062
#define IDM_C_ERASE 40061
#define IDM_L_NEW 40063
#define IDM_L_ENTER 40064
#define IDM_L_LEAVE 40065
#define IDM_L_TALK 40130
#define IDM_L_LOOKUP 40108
#define IDM_L_FETCH 40080
#define IDM_L_STORE 40099
#define IDM_L_EMPTY 40081
#define IDM_L_LOCK 40067
#define IDM_L_FORGET 40107
#define IDM_L_ERASE 40066
#define IDM_L_VERIFY 40109
#define IDM_N_NEW 40095
#define IDM_N_SWITCH 40094
#define IDM_N_ERASE 40096
#define IDM_N_CHECKREP 40131
#define IDM_N_REPOK 40122
#define IDM_N_REPNG 40123

/* Done messages a worker sends the main window (WM_USER + 100 on). */
#define MSG_LOCALE_MADE 1124
#define MSG_LOCALE_ENTERED 1125
#define MSG_LOCALE_LEFT 1126
#define MSG_LOCALE_ERASED 1127
#define MSG_COIN_ADDED 1128
#define MSG_NYM_SWITCHED 1131
#define MSG_OPEN_TALK 1132
#define MSG_COIN_MOVE 1133
#define MSG_SHOW_TOTAL 1134

#endif
