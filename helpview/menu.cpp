// KAV5HELP's main loop: the display switches, the topic menu, the quit
// question and the closing banner. The program never touches the link.
#include "helpview/kav5help.h"

#include "COMMON/helptext.h"
#include "COMMON/msgs.h"
#include "COMMON/strhelp.h"
#include "COMMON/textwin.h"
#include "helptexts/help_texts.h"
#include "platform/console.h"
#include "platform/keys.h"

#include <cctype>
#include <cstring>
#include <string>

namespace kav5help {

const char Menu_Text[] = " To get help on a topic hit a key\r\n"
                         "\r\n"
                         " 1    Application help volume 1 (not in debugger)\r\n"
                         " 2    Application help volume 2 (not in debugger)\r\n"
                         " D    Disassembler window\r\n"
                         " E    Edit command window\r\n"
                         " H    Hardware window\r\n"
                         " C    CPU register window\r\n"
                         " M    Memory window\r\n"
                         " A    About window\r\n"
                         "\r\n"
                         " Q    Quit\r\n";

namespace {

// A volume fills the width of the screen from its top left corner.
common::MSGS show_volume(const char* text)
{
    return common::Help_Menu("ADD_ONS", text, 1, 80, 1, common::screenmode == 0x40 ? 39 : 25);
}

constexpr const char* OWN_SWITCHES = "  LV                25x80 display\r\n"
                                     "  HV                43x80 or 50x80 display\r\n";

// The closing banner's lines, framed in double lines.
constexpr const char* CLOSING_LINES[] = {
    "  KAV5HELP   KAV5 kit manual viewer  ",
    "  made by the KAV5 project           ",
};

std::string closing_banner()
{
    const std::size_t width = std::strlen(CLOSING_LINES[0]);
    std::string edge(width, '\xCD');
    std::string banner = "\xC9" + edge + "\xBB\r\n";
    for (const char* line : CLOSING_LINES)
        banner += "\xBA" + std::string(line) + "\xBA\r\n";
    return banner + "\xC8" + edge + "\xBC\r\n";
}

// The display switches, upper-cased and compared exactly; the last one
// wins and every other argument is ignored.
void apply_switches(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        for (char& c : arg)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (common::strexact(arg.c_str(), "H") || common::strexact(arg.c_str(), "HV"))
            common::screenmode = 0x40;
        else if (common::strexact(arg.c_str(), "L") || common::strexact(arg.c_str(), "LV"))
            common::screenmode = 3;
    }
}

void show_menu()
{
    platform::textattr(7);
    platform::clrscr();
    platform::cputs(Menu_Text);
}

// The topic of a menu key; false for a key that is none.
bool show_topic(int scan, common::MSGS* result)
{
    namespace keys = platform::scan;
    switch (scan) {
    case keys::DIGIT_1:
        *result = Help_Vol1();
        return true;
    case keys::DIGIT_1 + 1: // the key 2
        *result = Help_Vol2();
        return true;
    case keys::E:
        *result = helptexts::Help_Commands();
        return true;
    case keys::A:
        *result = helptexts::Help_About();
        return true;
    case keys::D:
        *result = helptexts::Help_Dasm();
        return true;
    case keys::M:
        *result = helptexts::Help_Mem();
        return true;
    case keys::C:
        *result = helptexts::Help_Cpu();
        return true;
    case keys::H:
        *result = common::Ext_Help(common::EXT_HELP);
        return true;
    default:
        return false;
    }
}

bool wants_to_quit()
{
    platform::clrscr();
    platform::cputs("Quit [Y/N]\r\n");
    int ch = platform::bioskey(0) & 0xFF;
    return ch == 'Y' || ch == 'y';
}

void say_goodbye()
{
    platform::textattr(7);
    platform::clrscr();
    platform::_setcursortype(platform::_NORMALCURSOR);
    platform::cputs(closing_banner().c_str());
}

} // namespace

common::MSGS Help_Vol1() { return show_volume(Help_Vol1_Text()); }
common::MSGS Help_Vol2() { return show_volume(Help_Vol2_Text()); }

int run(int argc, char** argv)
{
    common::Edit_Help_Msg("KAV5HELP", "", OWN_SWITCHES);
    common::screenmode = platform::screen_height() > 25 ? 0x40 : 3;
    apply_switches(argc, argv);
    common::InitVideo();
    for (;;) {
        show_menu();
        const int scan = platform::scan_of(platform::bioskey(0));
        common::MSGS result = common::NO_ERR;
        if (!show_topic(scan, &result)) {
            if (wants_to_quit()) {
                say_goodbye();
                return 0;
            }
            continue;
        }
        // The viewer's H only brings the menu back; the only failure is a
        // text that S could not save, and it ends the program as a failure.
        if (result != common::NO_ERR && result != common::EXT_HELP) {
            platform::textattr(7);
            platform::clrscr();
            platform::_setcursortype(platform::_NORMALCURSOR);
            platform::cputs("KAV5HELP ERROR\r\n\r\n");
            const char* text = common::Error_Strg(result);
            platform::cputs(text ? text : "");
            platform::cputs("\r\n");
            return 1;
        }
    }
}

} // namespace kav5help
