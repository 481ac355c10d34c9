/*
 * vantry's one seam: what its portable core asks of the window. The
 * Windows program implements it (vantry/shell/main_win32.cpp, report_win32.cpp); the
 * native tests record what was asked (tests/support/record.cpp).
 */
#ifndef VANTRY_VANTRY_UI_H
#define VANTRY_VANTRY_UI_H

/* A message box owned by the hidden main window, no caption text. */
void vantry_msg(const char *text);

/* What the core's counting tells the data-entry window, which alone
   writes its controls (nothing shows while it does not exist): a report's
   witness or subject that was not counted before, and the balance of the
   witness just counted. */
void vantry_new_witness();
void vantry_new_subject();
void vantry_balance(double bal);

#endif
