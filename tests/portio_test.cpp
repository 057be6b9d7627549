// The printer-port backends: the reading of KAV5_LINK, the virtual board as
// a backend (its kind from the program's switches unless the user chose
// one, the notice of the fall-back to it given to the program, never
// written over its screen), and the ppdev backend through a fake
// file-descriptor layer (addresses to devices, registers to ppdev calls,
// claim and release).
#include "platform/portio.h"
#include "platform/portio_link.h"
#include "platform/ppdev.h"
#include "platform/program_end.h"
#include "support/temp_folder.h"
#include "vboard/port_backend.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace platform;

namespace {

struct Call {
    int fd;
    unsigned long request;
    int value; // the byte or int passed, -1 when none
    bool operator==(const Call&) const = default;
};

// A fake /dev: the devices that exist, the calls made, the registers' values.
struct FakeDev {
    std::map<std::string, int> devices; // path -> fd
    std::vector<std::string> opened;
    std::vector<Call> calls;
    std::vector<int> closed;
    unsigned char status = 0x78;
    unsigned char data = 0x5A;
    unsigned char control = 0xC4;
};

FakeDev* fake = nullptr;

int fake_open(const char* path, int)
{
    fake->opened.push_back(path);
    auto it = fake->devices.find(path);
    if (it == fake->devices.end()) {
        errno = ENOENT;
        return -1;
    }
    return it->second;
}

int fake_ioctl(int fd, unsigned long request, void* arg)
{
    int value = -1;
    switch (request) {
    case PPWDATA:
    case PPWCONTROL: value = *static_cast<unsigned char*>(arg); break;
    case PPDATADIR: value = *static_cast<int*>(arg); break;
    case PPRSTATUS: *static_cast<unsigned char*>(arg) = fake->status; break;
    case PPRDATA: *static_cast<unsigned char*>(arg) = fake->data; break;
    case PPRCONTROL: *static_cast<unsigned char*>(arg) = fake->control; break;
    default: break;
    }
    fake->calls.push_back({fd, request, value});
    return 0;
}

int fake_close(int fd)
{
    fake->closed.push_back(fd);
    return 0;
}

struct Portio : ::testing::Test {
    FakeDev dev;
    std::string dir;
    test_files::TempFolder folder;
    std::string state;
    void SetUp() override
    {
        ASSERT_TRUE(folder.make("portio_test_"));
        dir = folder.path.string();
        state = dir + "/board.state";
        fake = &dev;
        set_fd_ops({fake_open, fake_ioctl, fake_close});
        reset_portio();
        vboard::install_port_backend();
        unsetenv("KAV5_LINK");
        // The virtual board of the environment keeps its state here, not in
        // the user's own state file.
        setenv("KAV5_VBOARD_STATE", state.c_str(), 1);
    }
    void TearDown() override
    {
        reset_portio();
        set_fd_ops(system_fd_ops());
        unsetenv("KAV5_LINK");
        unsetenv("KAV5_VBOARD_STATE");
        folder.remove();
        fake = nullptr;
    }
    void link(const char* value) { setenv("KAV5_LINK", value, 1); }

    // A port access run as a program's main runs its body: the status the
    // program ends with (0 when it goes on) and what it said on standard error.
    struct Ending {
        int status;
        std::string said;
    };
    static Ending ending_of(const std::function<void()>& access)
    {
        testing::internal::CaptureStderr();
        const int status = run_program([&] {
            access();
            return 0;
        });
        return {status, testing::internal::GetCapturedStderr()};
    }

    // A kernel booted earlier by another program, resident in the state file.
    void resident_kernel(vboard::BoardKind kind)
    {
        vboard::StateFile file;
        std::string error;
        ASSERT_TRUE(vboard::open_state_file(file, kind, state, error)) << error;
        vboard::start_kernel(*file.board);
        vboard::close_state_file(file);
    }
};

} // namespace

TEST(PortioLink, ReadingKav5Link)
{
    struct Case {
        const char* value;
        LinkKind kind;
        const char* device;
    };
    const Case cases[] = {
        {nullptr, LinkKind::Auto, "/dev/parport0"},
        {"", LinkKind::Auto, "/dev/parport0"},
        {"vboard", LinkKind::Vboard, ""},
        {"vboard:k52", LinkKind::VboardK52, ""},
        {"ppdev", LinkKind::Ppdev, "/dev/parport0"},
        {"ppdev:/dev/parport3", LinkKind::PpdevNamed, "/dev/parport3"},
        {"ppdev:", LinkKind::Bad, "ppdev:"},
        {"VBOARD", LinkKind::Bad, "VBOARD"},
        {"vboard:k53", LinkKind::Bad, "vboard:k53"},
    };
    for (const Case& c : cases) {
        LinkSetting s = parse_link_setting(c.value);
        EXPECT_EQ(s.kind, c.kind) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(s.device, c.device) << (c.value ? c.value : "(unset)");
    }
}

TEST(PortioLink, StandardAddressesToDevices)
{
    const std::pair<uint16_t, int> cases[] = {
        {0x378, 0}, {0x379, 0}, {0x37A, 0}, {0x37B, -1}, {0x278, 1}, {0x27A, 1},
        {0x3BC, 2}, {0x3BE, 2}, {0x3BF, -1}, {0x2F8, -1}, {0x000, -1}, {0xFFFF, -1},
    };
    for (auto [address, number] : cases)
        EXPECT_EQ(ppdev_port_number(address), number) << std::hex << address;
    EXPECT_EQ(ppdev_device_path(2), "/dev/parport2");
}

TEST_F(Portio, RegistersToPpdevCalls)
{
    dev.devices["/dev/parport0"] = 7;
    link("ppdev");
    outportb(0x378, 0x12);
    EXPECT_EQ(inportb(0x379), 0x78);
    EXPECT_EQ(inportb(0x378), 0x5A);
    outportb(0x379, 0x33);       // no writes to the status register
    outportb(0x37A, 0x25);       // byte-mode read: direction in, then the lines
    EXPECT_EQ(inportb(0x37A), 0xE4); // PPRCONTROL's value with the direction bit
    outportb(0x37A, 0xA5);       // direction unchanged: no new PPDATADIR
    outportb(0x37A, 0x05);       // direction back out
    EXPECT_EQ(inportb(0x37A), 0xC4);
    const std::vector<Call> expected = {
        {7, PPCLAIM, -1},      {7, PPWDATA, 0x12},   {7, PPRSTATUS, -1},
        {7, PPRDATA, -1},      {7, PPDATADIR, 1},    {7, PPWCONTROL, 0x05},
        {7, PPRCONTROL, -1},   {7, PPWCONTROL, 0x05}, {7, PPDATADIR, 0},
        {7, PPWCONTROL, 0x05}, {7, PPRCONTROL, -1},
    };
    EXPECT_EQ(dev.calls, expected);
    EXPECT_EQ(dev.opened, std::vector<std::string>{"/dev/parport0"});
}

TEST_F(Portio, EachStandardPortHasItsDeviceAndAMissingOneReadsAsAbsent)
{
    dev.devices["/dev/parport0"] = 3;
    dev.devices["/dev/parport2"] = 5;
    link("ppdev");
    testing::internal::CaptureStderr();
    EXPECT_EQ(inportb(0x3BD), 0x78);
    EXPECT_EQ(inportb(0x279), 0xFF); // no /dev/parport1
    outportb(0x27A, 0);
    EXPECT_EQ(inportb(0x2F9), 0xFF); // not a printer-port address at all
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("/dev/parport1"), std::string::npos);
    EXPECT_EQ(dev.opened,
              (std::vector<std::string>{"/dev/parport0", "/dev/parport2", "/dev/parport1"}));
    ASSERT_FALSE(dev.calls.empty());
    for (const Call& c : dev.calls)
        EXPECT_EQ(c.fd, 5);
}

TEST_F(Portio, NamedDeviceAnswersAtEveryStandardAddress)
{
    dev.devices["/dev/parport4"] = 9;
    link("ppdev:/dev/parport4");
    inportb(0x279);
    inportb(0x3BD);
    inportb(0x379);
    EXPECT_EQ(dev.opened, std::vector<std::string>{"/dev/parport4"});
    EXPECT_EQ(dev.calls.size(), 4u); // one claim, three status reads
}

TEST_F(Portio, NamedDeviceThatCannotBeOpenedEndsTheProgram)
{
    link("ppdev:/dev/parport4");
    Ending end = ending_of([] { inportb(0x379); });
    EXPECT_EQ(end.status, 1);
    EXPECT_NE(end.said.find("cannot open the printer port /dev/parport4"), std::string::npos) << end.said;
    reset_portio();
    link("ppdev");
    end = ending_of([] { outportb(0x378, 0); });
    EXPECT_EQ(end.status, 1);
    EXPECT_NE(end.said.find("cannot open the printer port /dev/parport0"), std::string::npos) << end.said;
}

TEST_F(Portio, UnknownLinkEndsTheProgram)
{
    link("parallel");
    const Ending end = ending_of([] { inportb(0x379); });
    EXPECT_EQ(end.status, 1);
    EXPECT_NE(end.said.find("KAV5_LINK=parallel: unknown link"), std::string::npos) << end.said;
}

TEST_F(Portio, UnsetLinkTakesTheRealPortWhenItOpens)
{
    dev.devices["/dev/parport0"] = 4;
    EXPECT_EQ(inportb(0x379), 0x78);
    EXPECT_EQ(dev.calls.back(), (Call{4, PPRSTATUS, -1}));
}

// The fall-back is told to the program, once, for it to show with its own
// messages: nothing is written to the terminal behind its screen.
TEST_F(Portio, UnsetLinkFallsBackToTheVirtualBoardAndSaysSo)
{
    resident_kernel(vboard::BoardKind::K51);
    testing::internal::CaptureStderr();
    uint8_t status = inportb(0x379);
    const std::string notice = port_take_notice();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0x88); // HPACK high, nothing on the lines
    EXPECT_EQ(err, "");
    EXPECT_EQ(notice, "No printer port at /dev/parport0: using the virtual board");
    EXPECT_EQ(port_take_notice(), "");
    // Its kernel is resident: it answers the context-address command.
    outportb(0x378, 3);
    outportb(0x37A, 5);
    EXPECT_EQ(inportb(0x379) & 0x08, 0);
    outportb(0x37A, 4);
    for (int i = 0; i < 3; ++i) {
        outportb(0x378, 0);
        outportb(0x37A, 5);
        outportb(0x37A, 4);
    }
    EXPECT_EQ(inportb(0x379) & 0x08, 0); // a reply waits
}

TEST_F(Portio, ClaimAndReleaseGoToTheOpenDevices)
{
    dev.devices["/dev/parport0"] = 6;
    link("ppdev");
    port_claim();
    port_claim(); // already held: no second claim
    inportb(0x379);
    port_release();
    port_release();
    inportb(0x379); // an access outside a section claims again
    const std::vector<Call> expected = {
        {6, PPCLAIM, -1}, {6, PPRSTATUS, -1}, {6, PPRELEASE, -1},
        {6, PPCLAIM, -1}, {6, PPRSTATUS, -1},
    };
    EXPECT_EQ(dev.calls, expected);
    reset_portio();
    EXPECT_EQ(dev.calls.back(), (Call{6, PPRELEASE, -1}));
    EXPECT_EQ(dev.closed, std::vector<int>{6});
}

TEST_F(Portio, VirtualBoardAnswersOnlyAtItsBase)
{
    for (uint16_t base : {0x378, 0x278, 0x3BC}) {
        auto board = vboard::make_board(vboard::BoardKind::K51);
        vboard::start_kernel(*board);
        use_board(*board, base);
        for (uint16_t other : {0x378, 0x278, 0x3BC}) {
            if (other == base)
                continue;
            EXPECT_EQ(inportb(other + 1), 0xFF);
            outportb(other + 2, 0); // would reset the board if it reached it
            EXPECT_EQ(inportb(other), 0xFF);
        }
        EXPECT_TRUE(board->kernel_running);
        EXPECT_EQ(inportb(base + 1), 0x88);
        outportb(base + 2, 5);
        EXPECT_EQ(inportb(base + 1), 0x80); // HPACK low in answer
        outportb(base + 2, 0);
        EXPECT_FALSE(board->kernel_running);
    }
}

TEST_F(Portio, VirtualBoardK52FromTheEnvironment)
{
    resident_kernel(vboard::BoardKind::K52);
    link("vboard:k52");
    // The K52's second bus-control word exists: write it and read it back
    // through the kernel's memory commands.
    auto send = [](uint32_t w) {
        for (int k = 0; k < 4; ++k, w >>= 8) {
            outportb(0x378, static_cast<uint8_t>(w));
            outportb(0x37A, 5);
            outportb(0x37A, 4);
        }
    };
    for (uint32_t w : {1u, 1u, 0x808068u, 1u, 0x30000u, 2u, 1u, 0x808068u, 1u})
        send(w);
    uint32_t value = 0;
    for (int u = 0; u < 8; ++u) {
        ASSERT_EQ(inportb(0x379) & 0x08, 0);
        outportb(0x37A, 5);
        value |= static_cast<uint32_t>(((inportb(0x379) >> 4) ^ 8) & 0x0F) << (4 * u);
        outportb(0x37A, 4);
    }
    EXPECT_EQ(value, 0x30000u);
}

TEST_F(Portio, AskingForTheVirtualBoardSilencesTheNotice)
{
    for (const char* value : {"vboard", "vboard:k52"}) {
        reset_portio();
        std::remove(state.c_str()); // each kind its own board
        link(value);
        port_wish_k52(std::string(value) == "vboard:k52");
        testing::internal::CaptureStderr();
        EXPECT_EQ(port_take_notice(), "") << value;
        EXPECT_EQ(port_kind_conflict(), "") << value;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << value;
    }
}

// Unless the user chose the kind, the virtual board is the kind the
// program's switches ask for, each kind in its own default state file.
TEST_F(Portio, VirtualBoardTakesTheKindOfTheSwitches)
{
    unsetenv("KAV5_VBOARD_STATE");
    const char* saved_run = std::getenv("XDG_RUNTIME_DIR");
    const std::string keep_run = saved_run ? saved_run : "";
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    for (bool k52 : {true, false}) {
        reset_portio();
        port_wish_k52(k52);
        EXPECT_EQ(port_kind_conflict(), "");
        EXPECT_EQ(port_take_notice(), "No printer port at /dev/parport0: using the virtual board");
        const std::string file = dir + (k52 ? "/kav5-vboard-k52.state" : "/kav5-vboard-k51.state");
        ASSERT_TRUE(std::filesystem::exists(file));
        vboard::StateFile opened;
        std::string error;
        const auto kind = k52 ? vboard::BoardKind::K52 : vboard::BoardKind::K51;
        const auto other = k52 ? vboard::BoardKind::K51 : vboard::BoardKind::K52;
        EXPECT_FALSE(vboard::open_state_file(opened, other, file, error)); // a board of this kind in it
        EXPECT_TRUE(vboard::open_state_file(opened, kind, file, error)) << error;
        vboard::close_state_file(opened);
    }
    reset_portio();
    if (saved_run)
        setenv("XDG_RUNTIME_DIR", keep_run.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

// A kind chosen in KAV5_LINK stays, and differs from the switches in words.
TEST_F(Portio, ChosenKindOtherThanTheSwitchesIsSaidInWords)
{
    const struct {
        const char* link;
        bool k52;
        const char* said;
    } cases[] = {
        {"vboard", true, "the virtual board is a K51; the K52 switch needs KAV5_LINK=vboard:k52"},
        {"vboard:k52", false, "the virtual board is a K52; without the K52 switch it needs KAV5_LINK=vboard"},
        {"vboard", false, ""},
        {"vboard:k52", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        reset_portio();
        std::remove(state.c_str());
        link(c.link);
        port_wish_k52(c.k52);
        EXPECT_EQ(port_kind_conflict(), c.said);
        EXPECT_EQ(port_take_notice(), "");
    }
}

// The port knows the virtual board only as the backend the program handed
// it: it asks that one for the kind that KAV5_LINK or the switches choose,
// and only when no printer port serves.
TEST_F(Portio, VirtualBoardIsTheBackendTheProgramHandedIn)
{
    static std::vector<bool> asked; // the kinds asked for: true for a K52
    auto board = vboard::make_board(vboard::BoardKind::K51);
    static vboard::Board* handed;
    handed = board.get();
    const struct {
        const char* link;
        bool k52;
        bool port; // /dev/parport0 opens
        std::vector<bool> asked;
    } cases[] = {
        {"vboard", false, true, {false}},
        {"vboard", true, false, {false}},
        {"vboard:k52", false, false, {true}},
        {"", true, false, {true}},
        {"", false, false, {false}},
        {"", true, true, {}},
        {"ppdev", true, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.link) + (c.k52 ? " K52" : "") + (c.port ? " port" : ""));
        reset_portio();
        dev.devices.clear();
        if (c.port)
            dev.devices["/dev/parport0"] = 4;
        asked.clear();
        set_board_backend([](bool k52, std::string&) {
            asked.push_back(k52);
            vboard::use_board(*handed);
            return true;
        });
        link(c.link);
        port_wish_k52(c.k52);
        (void)inportb(0x379);
        EXPECT_EQ(asked, c.asked);
    }
    reset_portio();
}

// Asking for the virtual board of a program that handed none, or one that
// cannot open, ends the program with the reason.
TEST_F(Portio, VirtualBoardThatCannotBeHadEndsTheProgram)
{
    set_board_backend(nullptr);
    link("vboard");
    const Ending none = ending_of([] { (void)inportb(0x379); });
    EXPECT_EQ(1, none.status);
    EXPECT_NE(std::string::npos, none.said.find("this program has no virtual board")) << none.said;
    reset_portio();
    set_board_backend([](bool, std::string& error) {
        error = "the board's state file cannot grow";
        return false;
    });
    const Ending failed = ending_of([] { (void)inportb(0x379); });
    EXPECT_EQ(1, failed.status);
    EXPECT_NE(std::string::npos, failed.said.find("the board's state file cannot grow")) << failed.said;
    vboard::install_port_backend();
}

TEST_F(Portio, StateFileOthersMayWriteEndsTheProgram)
{
    resident_kernel(vboard::BoardKind::K51);
    std::filesystem::permissions(state, std::filesystem::perms::others_write, std::filesystem::perm_options::add);
    link("vboard");
    const Ending end = ending_of([] { inportb(0x379); });
    EXPECT_EQ(end.status, 1);
    EXPECT_NE(end.said.find("others than its owner may write it"), std::string::npos) << end.said;
}
