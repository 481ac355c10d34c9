/*
 * The socket calls Winsock 2 and BSD sockets share, for the net_*.cpp
 * files alone: the system's headers, and the two names that differ (the
 * system's socket handle and its address length). Not for the core: it
 * pulls in the system's headers (under Windows, <windows.h>).
 */
#ifndef COMMON_NET_SYS_H
#define COMMON_NET_SYS_H

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
typedef SOCKET net_sys_sock;
typedef int net_sys_len;
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
typedef int net_sys_sock;
typedef socklen_t net_sys_len;
#endif

#include "net.h"

inline net_sys_sock net_sys(net_sock s) { return static_cast<net_sys_sock>(s); }

/* An IPv4 address and port as the calls take them. */
sockaddr_in net_sys_addr(uint32_t addr_be, uint16_t port);

#endif
