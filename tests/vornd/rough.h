/*
 * What the hostile-client tests need beyond common/net.h, from the POSIX
 * socket and process calls (kept apart: <sys/socket.h> has a msghdr of
 * its own).
 */
#ifndef TESTS_VORND_ROUGH_H
#define TESTS_VORND_ROUGH_H

#include <string>
#include <vector>

#include "common/net.h"

/* Sends every byte unless the peer takes none for ms at a time: a test
   never blocks on a server that stopped reading. */
bool rough_send_within(net_sock s, const std::string &bytes, int ms);
/* Whether the peer closes s within ms (what it sends first is read). */
bool rough_closed_within(net_sock s, int ms);
/* Shrinks the receive buffer of a socket not yet connected. */
void rough_small_receive(net_sock s, int bytes);

/* Lowers the soft limit of open handles to `spare` above the lowest free
   one, so running out is cheap to bring about; restores it on leaving. */
struct rough_handle_limit {
    unsigned long long old_cur;
    explicit rough_handle_limit(int spare);
    ~rough_handle_limit();
};
/* Takes every free handle; rough_give_back returns them. */
std::vector<int> rough_take_all();
void rough_give_back(const std::vector<int> &taken);

/* Starts a program with its output (standard and error) going to
   out_file; its process id, or -1. */
int rough_spawn(const std::vector<std::string> &argv, const std::string &out_file);
/* Kills it at once, as a crash or a power cut would stop it (SIGKILL),
   and reaps it. */
void rough_kill(int pid);

/* A FILE that keeps what is written to it, so a test can wait for a line
   of the server's log. */
struct rough_log;
rough_log *rough_log_open();
FILE *rough_log_file(rough_log *l);
bool rough_log_wait(rough_log *l, const std::string &part, int ms);
std::string rough_log_text(rough_log *l);
void rough_log_close(rough_log *l);

#endif
