// The Linux ppdev backend of the printer port. Register accesses become the
// ppdev calls: data PPRDATA/PPWDATA, status PPRSTATUS, control PPRCONTROL/
// PPWCONTROL, with control bit 5 (the data direction) set through PPDATADIR
// because ppdev keeps the direction out of the control register.
#include "platform/ppdev.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <linux/ppdev.h>
#include <unistd.h>

namespace platform {
namespace {

// Control bit 5 selects the data direction; ppdev sets it only through PPDATADIR, so write_control
// splits it off and ppdev_in puts it back from the direction last set.
constexpr uint8_t kDataDir = 0x20;
constexpr uint8_t kControlLines = 0x0F; // strobe, autofeed, init, select

int sys_open(const char* path, int flags) { return ::open(path, flags); }
int sys_ioctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }
int sys_close(int fd) { return ::close(fd); }

// Every open, ioctl and close below goes through this table, so set_fd_ops swaps all three at
// once.
FdOps fd_ops{sys_open, sys_ioctl, sys_close};

PpdevPort* port_for(PpdevBackend& backend, uint16_t address)
{
    int number = ppdev_port_number(address);
    if (number < 0)
        return nullptr;
    // A named backend answers every standard address from slot 0; otherwise the address picks the
    // slot, e.g. 0x27A gives number 1, ports[1], /dev/parport1.
    PpdevPort& port = backend.ports[backend.named ? 0 : number];
    // Each slot is opened at most once: after a failure `tried` stays true, so later accesses get
    // null without retrying or printing the message again.
    if (port.fd < 0 && !port.tried) {
        std::string error;
        if (!ppdev_open(port, ppdev_device_path(number), error))
            std::fprintf(stderr, "%s; the port at 0x%03X reads as absent\n", error.c_str(),
                         static_cast<unsigned>(address & ~3u));
    }
    return port.fd < 0 ? nullptr : &port;
}

bool claim(PpdevPort& port)
{
    // PPCLAIM is sent only when not already held; a failed claim leaves `claimed` false, so the
    // next access tries again while its caller reads 0xFF or drops the write.
    if (!port.claimed && fd_ops.ioctl(port.fd, PPCLAIM, nullptr) == 0)
        port.claimed = true;
    return port.claimed;
}

void release(PpdevPort& port)
{
    if (port.claimed)
        fd_ops.ioctl(port.fd, PPRELEASE, nullptr);
    port.claimed = false;
    port.reverse = -1; // another program may have changed it meanwhile
}

uint8_t read_register(PpdevPort& port, unsigned long request)
{
    // A failed ioctl reads as 0xFF, as an absent port would.
    unsigned char value = 0xFF;
    if (fd_ops.ioctl(port.fd, request, &value) != 0)
        return 0xFF;
    return value;
}

void write_control(PpdevPort& port, uint8_t value)
{
    // PPDATADIR is sent only on a change; if it fails, `reverse` keeps its old value and the next
    // control write tries again. Only the four line bits reach PPWCONTROL.
    int reverse = (value & kDataDir) ? 1 : 0;
    if (reverse != port.reverse && fd_ops.ioctl(port.fd, PPDATADIR, &reverse) == 0)
        port.reverse = reverse;
    unsigned char lines = value & kControlLines;
    fd_ops.ioctl(port.fd, PPWCONTROL, &lines);
}

} // namespace

FdOps system_fd_ops()
{
    return {sys_open, sys_ioctl, sys_close};
}

void set_fd_ops(const FdOps& ops)
{
    fd_ops = ops;
}

int ppdev_port_number(uint16_t address)
{
    switch (address & ~3u) {
    // Offset 3 of a base is no register: 0x37A gives 0, 0x37B gives -1.
    case 0x378: return (address & 3) == 3 ? -1 : 0;
    case 0x278: return (address & 3) == 3 ? -1 : 1;
    case 0x3BC: return (address & 3) == 3 ? -1 : 2;
    default: return -1;
    }
}

std::string ppdev_device_path(int number)
{
    return "/dev/parport" + std::to_string(number);
}

bool ppdev_open(PpdevPort& port, const std::string& path, std::string& error)
{
    port.path = path;
    port.tried = true;
    port.fd = fd_ops.open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (port.fd >= 0)
        return true;
    error = "cannot open the printer port " + path + ": " + std::strerror(errno);
    return false;
}

void ppdev_close_all(PpdevBackend& backend)
{
    for (PpdevPort& port : backend.ports) {
        if (port.fd >= 0) {
            // The claim is given back before the close; the slot is then reset, `tried` included,
            // so its next use opens the device again.
            release(port);
            fd_ops.close(port.fd);
        }
        port = PpdevPort{};
    }
}

uint8_t ppdev_in(void* ctx, uint16_t address)
{
    PpdevPort* port = port_for(*static_cast<PpdevBackend*>(ctx), address);
    if (!port || !claim(*port))
        return 0xFF;
    switch (address & 3) {
    case 0: return read_register(*port, PPRDATA);
    case 1: return read_register(*port, PPRSTATUS);
    default: {
        // Bit 5 always comes from the cached direction; when that is unknown (-1), it reads as
        // output.
        uint8_t control = read_register(*port, PPRCONTROL) & ~kDataDir;
        return port->reverse == 1 ? control | kDataDir : control;
    }
    }
}

void ppdev_out(void* ctx, uint16_t address, uint8_t value)
{
    PpdevPort* port = port_for(*static_cast<PpdevBackend*>(ctx), address);
    if (!port || !claim(*port))
        return;
    switch (address & 3) {
    case 0: {
        unsigned char data = value;
        fd_ops.ioctl(port->fd, PPWDATA, &data);
        break;
    }
    case 2: write_control(*port, value); break;
    default: break; // the status register takes no writes
    }
}

void ppdev_claim(void* ctx)
{
    // Slots not yet opened are left alone here; they open and claim at their first access.
    for (PpdevPort& port : static_cast<PpdevBackend*>(ctx)->ports)
        if (port.fd >= 0)
            claim(port);
}

void ppdev_release(void* ctx)
{
    for (PpdevPort& port : static_cast<PpdevBackend*>(ctx)->ports)
        if (port.fd >= 0)
            release(port);
}

} // namespace platform
