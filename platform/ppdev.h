// The Linux ppdev backend of the printer port: the three registers of a PC
// port mapped onto the ppdev calls of /dev/parportN. Internal to platform/;
// the file-descriptor calls go through FdOps so that tests can replace them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace platform {

struct FdOps {
    int (*open)(const char* path, int flags);
    int (*ioctl)(int fd, unsigned long request, void* arg);
    int (*close)(int fd);
};

// The system's calls; tests install fakes.
FdOps system_fd_ops();
void set_fd_ops(const FdOps& ops);

// The device of a standard port: 0x378-0x37A /dev/parport0, 0x278-0x27A
// /dev/parport1, 0x3BC-0x3BE /dev/parport2; -1 for other addresses.
int ppdev_port_number(uint16_t address);
std::string ppdev_device_path(int number);

// One opened device.
struct PpdevPort {
    std::string path;
    int fd = -1;
    bool tried = false;   // an open was attempted
    bool claimed = false; // PPCLAIM held
    int reverse = -1;     // data direction last set: -1 unknown, 0 out, 1 in
};

// With a named device, that one device answers at every standard address;
// otherwise each standard address has its own, opened at its first use.
struct PpdevBackend {
    bool named = false;
    std::array<PpdevPort, 3> ports;
};

// Opens a device; false with a message in `error` when it cannot be opened.
bool ppdev_open(PpdevPort& port, const std::string& path, std::string& error);
void ppdev_close_all(PpdevBackend& backend);

uint8_t ppdev_in(void* backend, uint16_t address);
void ppdev_out(void* backend, uint16_t address, uint8_t value);
void ppdev_claim(void* backend);
void ppdev_release(void* backend);

} // namespace platform
