// Seam to the kernel's hot-plug events and the core-dump settings, the
// sources behind fields (f) and (h) of StoragePlatform.
//
// On the set the device manager listens on the kernel's uevent netlink
// socket. Every other build has no socket: a test, the fuzz targets or the
// reference host hand it messages with uevent_inject, as the kernel would
// send them (one datagram per event: "ACTION@DEVPATH\0KEY=value\0...").
#ifndef TVMW_PLATFORM_UEVENT_H
#define TVMW_PLATFORM_UEVENT_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace tvmw::platform {

// The kernel's socket: multicast group 1, bound with port id 0 (the kernel
// picks a free one; the process id may already be taken by another netlink
// socket of the process). -1 with errno on failure.
int uevent_netlink_open();
// One datagram; the sender's port id from the source address.
ssize_t uevent_netlink_recv(int fd, void *buf, size_t cap, uint32_t *sender);

// The build's source: the netlink socket on the set, the injector elsewhere.
int uevent_source_open();
ssize_t uevent_source_recv(int fd, void *buf, size_t cap, uint32_t *sender);

// Injector (not on the set): queues one message for the listener, as sent
// by the given port id (0 the kernel). False when it cannot be queued (the
// queue is full, the message is over 64 KiB, or this is the set).
bool uevent_inject(const void *msg, size_t len, uint32_t sender = 0);
// Makes the listener's next receive fail with this errno (ENOBUFS is what
// the kernel answers after an overrun).
bool uevent_inject_error(int err);

// The core-size limit: unlimited (on) or 0 (off); 0, or -1 with errno. On
// the set it is applied to the process; elsewhere only recorded.
int core_limit_switch(bool on);
// The last recorded switch: -1 none yet, 0 off, 1 on (always -1 on the set).
int core_limit_recorded();

}  // namespace tvmw::platform

#endif
