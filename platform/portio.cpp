// Printer-port access and the choice of its backend from KAV5_LINK:
//   vboard, vboard:k52    the virtual board (K51 or K52), its state in a file
//                         shared with the programs that run after this one
//   ppdev                 Linux ppdev, 0x378/0x278/0x3BC on /dev/parport0/1/2
//   ppdev:/dev/parportN   Linux ppdev on that one device
//   unset                 ppdev when /dev/parport0 opens, else the virtual board
//                         of the kind the program's switches ask for
#include "platform/portio.h"

#include "platform/portio_link.h"
#include "platform/ppdev.h"
#include "platform/program_end.h"
#include "platform/script_clock.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace platform {
namespace {

struct PortioState {
    PortBackend backend{nullptr, nullptr, nullptr};
    bool chosen = false;
    bool wish_k52 = false;     // the program's K52 switch
    std::string notice;        // the fall-back to the virtual board, until said
    std::string kind_conflict; // KAV5_LINK's board kind against the switches
};

PortioState port;
// The link's time (port_link_time): kept through a reset of the port's
// state, so that a clock read before the reset never runs backwards.
unsigned long link_time = 0;
// The virtual board the program handed the port: set once at start-up,
// kept through a reset of the port's state.
BoardBackendOpen board_open = nullptr;

PpdevBackend& ppdev_backend()
{
    static PpdevBackend ppdev;
    return ppdev;
}

[[noreturn]] void link_failure(const std::string& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    end_program(1);
}

// The virtual board the program handed the port: it opens the board of
// the kind asked and installs it.
void use_virtual_board(bool k52)
{
    std::string error;
    if (!board_open)
        link_failure("KAV5_LINK: this program has no virtual board");
    if (!board_open(k52, error))
        link_failure(error);
}

void use_ppdev(bool named)
{
    PpdevBackend& ppdev = ppdev_backend();
    ppdev.named = named;
    set_port_backend({ppdev_in, ppdev_out, &ppdev, ppdev_claim, ppdev_release});
}

void choose_backend()
{
    LinkSetting setting = parse_link_setting(std::getenv("KAV5_LINK"));
    std::string error;
    switch (setting.kind) {
    case LinkKind::Vboard:
        if (port.wish_k52)
            port.kind_conflict = "the virtual board is a K51; the K52 switch needs KAV5_LINK=vboard:k52";
        use_virtual_board(false);
        break;
    case LinkKind::VboardK52:
        if (!port.wish_k52)
            port.kind_conflict = "the virtual board is a K52; without the K52 switch it needs KAV5_LINK=vboard";
        use_virtual_board(true);
        break;
    case LinkKind::Ppdev:
    case LinkKind::PpdevNamed:
        if (!ppdev_open(ppdev_backend().ports[0], setting.device, error))
            link_failure(error);
        use_ppdev(setting.kind == LinkKind::PpdevNamed);
        break;
    case LinkKind::Auto:
        if (ppdev_open(ppdev_backend().ports[0], setting.device, error)) {
            use_ppdev(false);
        } else {
            port.notice = "No printer port at " + setting.device + ": using the virtual board";
            use_virtual_board(port.wish_k52);
        }
        break;
    case LinkKind::Bad:
        link_failure("KAV5_LINK=" + setting.device +
                     ": unknown link (vboard, vboard:k52, ppdev or ppdev:/dev/parportN)");
    }
}

const PortBackend& current()
{
    if (!port.chosen)
        choose_backend();
    return port.backend;
}

} // namespace

LinkSetting parse_link_setting(const char* value)
{
    std::string text = value ? value : "";
    if (text.empty())
        return {LinkKind::Auto, ppdev_device_path(0)};
    if (text == "vboard")
        return {LinkKind::Vboard, ""};
    if (text == "vboard:k52")
        return {LinkKind::VboardK52, ""};
    if (text == "ppdev")
        return {LinkKind::Ppdev, ppdev_device_path(0)};
    if (text.rfind("ppdev:", 0) == 0 && text.size() > 6)
        return {LinkKind::PpdevNamed, text.substr(6)};
    return {LinkKind::Bad, text};
}

unsigned long port_link_time() { return link_time; }

void port_time_passed(unsigned long microseconds) { link_time += microseconds; }

uint8_t inportb(uint16_t address)
{
    ++link_time;
    const PortBackend& b = current();
    return b.in(b.ctx, address);
}

void outportb(uint16_t address, uint8_t value)
{
    ++link_time;
    const PortBackend& b = current();
    b.out(b.ctx, address, value);
}

void set_port_backend(const PortBackend& replacement)
{
    port.backend = replacement;
    port.chosen = true;
    set_script_link_clock(port_link_time);
}

void set_board_backend(BoardBackendOpen open)
{
    board_open = open;
}

void port_claim()
{
    const PortBackend& b = current();
    if (b.claim)
        b.claim(b.ctx);
}

void port_release()
{
    const PortBackend& b = current();
    if (b.release)
        b.release(b.ctx);
}

bool port_is_real() { return current().in == ppdev_in; }

void port_wish_k52(bool k52)
{
    port.wish_k52 = k52;
}

std::string port_take_notice()
{
    current();
    std::string said;
    said.swap(port.notice);
    return said;
}

std::string port_kind_conflict()
{
    current();
    return port.kind_conflict;
}

void reset_portio()
{
    ppdev_close_all(ppdev_backend());
    port = PortioState{};
}

} // namespace platform
