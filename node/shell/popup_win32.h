/*
 * The commands of the desktop objects' popup menus: each entry one
 * function, given the object the command is for.
 */
#ifndef NODE_SHELL_POPUP_WIN32_H
#define NODE_SHELL_POPUP_WIN32_H

struct pthing;

/* Runs command id for object p; false when it is no command of p's kind. */
bool object_command(pthing *p, int id);

#endif
