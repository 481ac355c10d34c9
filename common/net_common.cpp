/* The socket calls that read alike on both systems (net_sys.h); the
   platform files hold the rest. */
#include <cstring>

#include "net_sys.h"

// Builds IPv4 addresses and makes the socket calls whose form does not depend on the platform. The
// addresses given to bind and connect here come from net_sys_addr, which takes the address already
// in network byte order but the port in host order and swaps only the port. Results are plain
// success or failure, and output parameters are written only on success.
sockaddr_in net_sys_addr(uint32_t addr_be, uint16_t port) {
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = addr_be;
    a.sin_port = htons(port);
    return a;
}

bool net_bind_any(net_sock s, uint16_t port) {
    sockaddr_in a = net_sys_addr(htonl(INADDR_ANY), port);
    return bind(net_sys(s), reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
}

bool net_no_delay(net_sock s) {
    int on = 1;
    return setsockopt(net_sys(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on) == 0;
}

bool net_bound_port(net_sock s, uint16_t *port) {
    sockaddr_in a;
    net_sys_len n = sizeof a;
    // n goes in as the room in a and comes back as the length filled in, so it must be set before
    // the call.
    if (getsockname(net_sys(s), reinterpret_cast<sockaddr *>(&a), &n) != 0) return false;
    *port = ntohs(a.sin_port);
    return true;
}

bool net_resolve(const char *host, uint32_t *addr_be) {
    addrinfo hints, *res = nullptr;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    // Without a socket type the list could repeat each address once per type; only its first entry
    // is used.
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) return false;
    *addr_be = reinterpret_cast<sockaddr_in *>(res->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(res);
    return true;
}

bool net_connect(net_sock s, uint32_t addr_be, uint16_t port) {
    sockaddr_in a = net_sys_addr(addr_be, port);
    return connect(net_sys(s), reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
}

bool net_listen(net_sock s) { return listen(net_sys(s), 16) == 0; }

bool net_peer(net_sock s, uint32_t *addr_be) {
    sockaddr_in a;
    net_sys_len n = sizeof a;
    if (getpeername(net_sys(s), reinterpret_cast<sockaddr *>(&a), &n) != 0) return false;
    *addr_be = a.sin_addr.s_addr;
    return true;
}
