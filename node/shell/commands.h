/*
 * What the commands of the menus start: the popup commands of nyms,
 * locales and coins, each given the object it is for, and the main menu's
 * commands that work on the economy. Glue without windows: dialogs are
 * reached through the seam, the work through node/desktop, node/ops and
 * node/reputation.
 */
#ifndef NODE_SHELL_COMMANDS_H
#define NODE_SHELL_COMMANDS_H

#include "node/link/session.h"

struct pthing;

/* Runs command id for object p; false when it is no command of p's kind. */
bool object_command(pthing *p, int id);
/* Whether command id of p's menu does nothing for p (its item is shown
   greyed). */
bool object_command_idle(const pthing *p, int id);

/* The main menu's Coin commands and the server choice. */
void cmd_coin_new();
void cmd_coin_erase();
void cmd_coin_store();
void cmd_coin_fetch();
void cmd_coin_verify();
void cmd_coin_reissue();
void cmd_select_server();

/* Tells the user how connecting went (a failure to start the receive
   thread ends the node). */
void report_connect(vorn_connect_result r);

#endif
