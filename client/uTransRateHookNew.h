// The socket hooks that feed the traffic meter: every send and recv of the
// process, whichever module makes it, is counted into ProcessTraffic().
#pragma once

#include <cstddef>
#include <cstdint>

// Sockets whose bytes must not be counted. KelClient's local relay carries
// the session's bytes a second time between the control and the proxy; the
// control's own calls already count them. A socket is excluded from before
// its first send or recv until just before it is closed (a closed socket's
// number can be reused at once). Thread-safe; false when the table of
// excluded sockets is full (the socket's bytes are then counted).
bool ExcludeSocketFromTraffic(std::uintptr_t socket);
void IncludeSocketInTraffic(std::uintptr_t socket);
bool IsSocketExcludedFromTraffic(std::uintptr_t socket);

inline constexpr std::size_t ExcludedSocketCapacity = 64;

// A relay socket excluded for as long as the object lives; destroy it before
// closing the socket.
class TrafficExcludedSocket {
public:
    explicit TrafficExcludedSocket(std::uintptr_t socket) : socket_(socket) { ExcludeSocketFromTraffic(socket_); }
    ~TrafficExcludedSocket() { IncludeSocketInTraffic(socket_); }
    TrafficExcludedSocket(const TrafficExcludedSocket&) = delete;
    TrafficExcludedSocket& operator=(const TrafficExcludedSocket&) = delete;

private:
    std::uintptr_t socket_;
};

#ifdef _WIN32
// Redirects send and recv of every loaded module, and of every module loaded
// later, to the counting hooks. rdpControlVersion 5 or lower means the
// control uses "wsock32.dll"; its functions are hooked besides those of
// "ws2_32.dll". False when send or recv could not be found (that direction is
// then not counted). Main thread; once per process.
bool InstallTrafficHooks(int rdpControlVersion);
// Points the import tables back at the system's functions. The hooks
// themselves stay valid for calls still inside them.
void RemoveTrafficHooks();
// Redirects the imports of modules that came in by a way the hooks did not
// see. onlyWhenModulesChanged: skip the walk when the number of loaded
// modules is the one of the last walk (the cheap check of a periodic call).
void RefreshTrafficHooks(bool onlyWhenModulesChanged = false);
#endif
