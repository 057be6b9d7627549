// The key-script language: one key a line, named as a person names it
// ("Ctrl+F2", "Shift+Tab", "q"), turned into the BIOS key word and shift
// flags a real keyboard gives for it; "text" types a line's characters and
// "wait" holds the next key back for a time of the program's, counted in
// looks (platform/console_script.cpp).
#include "platform/console.h"
#include "platform/console_backend.h"
#include "platform/keys.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

namespace platform {

namespace {

struct Mods {
    bool shift = false, ctrl = false, alt = false;
    uint8_t flags() const
    {
        return static_cast<uint8_t>((shift ? SHIFT_LEFT : 0) | (ctrl ? SHIFT_CTRL : 0) | (alt ? SHIFT_ALT : 0));
    }
};

bool same_word(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool take_prefix(std::string_view& name, std::string_view prefix)
{
    if (name.size() <= prefix.size() || !same_word(name.substr(0, prefix.size()), prefix))
        return false;
    name.remove_prefix(prefix.size());
    return true;
}

// The one character a name of one UTF-8 character stands for, as a code
// page 437 byte; -1 when the name is not one such character.
int single_char(std::string_view name)
{
    if (name.size() == 1) {
        unsigned char c = static_cast<unsigned char>(name[0]);
        return c > 0x20 && c < 0x7F ? c : -1;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(name.data());
    char32_t u;
    if (name.size() == 2 && (p[0] & 0xE0) == 0xC0 && (p[1] & 0xC0) == 0x80)
        u = ((p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    else if (name.size() == 3 && (p[0] & 0xF0) == 0xE0 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80)
        u = ((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    else
        return -1;
    for (int c = 0x80; c < 0x100; ++c)
        if (cp437_to_unicode(static_cast<uint8_t>(c)) == u)
            return c;
    return -1;
}

// Ctrl with a character: the letters give their control codes; a few
// other keys have words of their own, the rest none.
bool ctrl_char(int ch, uint16_t* key)
{
    if (std::isalpha(ch)) {
        uint8_t s;
        *key = ascii_key(std::tolower(ch) & 0x1F, &s);
        return true;
    }
    static const struct {
        const char* chars;
        uint16_t key;
    } others[] = {
        {"2@", key_word(scan::DIGIT_2)},          {"6^", key_word(scan::DIGIT_6, 0x1E)},
        {"-_", key_word(scan::MINUS, 0x1F)},      {"[{", key_word(scan::LBRACKET, 0x1B)},
        {"]}", key_word(scan::RBRACKET, 0x1D)},   {"\\|", key_word(scan::BACKSLASH, 0x1C)},
    };
    for (const auto& o : others)
        if (ch == o.chars[0] || ch == o.chars[1]) {
            *key = o.key;
            return true;
        }
    return false;
}

bool char_key(int ch, Mods m, uint16_t* key, uint8_t* shift)
{
    if (ch >= 0x80) { // a character of its own, typed with no modifier
        if (m.shift || m.ctrl || m.alt)
            return false;
        *key = static_cast<uint16_t>(ch);
        *shift = 0;
        return true;
    }
    if (m.shift)
        ch = detail::shifted_char(ch);
    if (m.alt) {
        // As a terminal gives it: Alt+digit is a function key without Alt.
        detail::KeyEvent ev = detail::alt_key(ch);
        *key = ev.key;
        *shift = static_cast<uint8_t>(ev.shift | (m.flags() & ~SHIFT_ALT));
        return true;
    }
    if (m.ctrl) {
        *shift = m.flags();
        return ctrl_char(ch, key);
    }
    *key = ascii_key(ch, shift);
    return true;
}

// The keys other than the cursor block and function keys: the word without
// a modifier, with Shift, with Ctrl and with Alt. Alt with Enter, Tab,
// Backspace and Space is what a terminal gives (Escape and the key).
struct NamedKey {
    const char* name;
    uint16_t plain, shifted, ctrl, alt;
};

constexpr uint16_t KP_STAR_WORD = key_word(scan::KP_STAR, '*');

const NamedKey NAMED_KEYS[] = {
    {"Enter", keyword::ENTER, keyword::ENTER, key_word(scan::ENTER, '\n'), key_word(scan::ENTER)},
    {"Esc", keyword::ESC, keyword::ESC, keyword::ESC, key_word(scan::ESC)},
    {"Tab", keyword::TAB, key_word(scan::TAB), key_word(scan::CTRL_TAB), key_word(scan::TAB)},
    {"Backspace", keyword::BACKSPACE, keyword::BACKSPACE, key_word(scan::BACKSPACE, 0x7F),
     key_word(scan::BACKSPACE)},
    {"Space", keyword::SPACE, keyword::SPACE, keyword::SPACE, key_word(scan::SPACE)},
    {"KP+", keyword::KP_PLUS, keyword::KP_PLUS, key_word(scan::CTRL_KP_PLUS), key_word(scan::KP_PLUS)},
    {"KP-", keyword::KP_MINUS, keyword::KP_MINUS, key_word(scan::CTRL_KP_MINUS), key_word(scan::KP_MINUS)},
    {"KP*", KP_STAR_WORD, KP_STAR_WORD, key_word(scan::CTRL_KP_STAR), key_word(scan::KP_STAR)},
};

bool named_key(std::string_view name, Mods m, uint16_t* key, uint8_t* shift)
{
    *shift = m.flags();
    if (name.size() >= 2 && (name[0] == 'F' || name[0] == 'f')) {
        // Any number past 99 is no key: held there, so that a long run of
        // digits cannot overflow into a small one.
        int n = 0;
        for (char c : name.substr(1))
            n = std::isdigit(static_cast<unsigned char>(c)) ? std::min(n * 10 + (c - '0'), 99) : 99;
        if (n >= 1 && n <= 10 && name[1] != '0') {
            *key = key_word(detail::function_scan(n, *shift));
            return true;
        }
    }
    for (const detail::CursorKey& k : detail::CURSOR_KEYS)
        if (same_word(name, k.name)) {
            *key = key_word(m.alt ? k.scan_alt : m.ctrl ? k.scan_ctrl : k.scan_plain);
            return true;
        }
    for (const NamedKey& k : NAMED_KEYS)
        if (same_word(name, k.name)) {
            *key = m.alt ? k.alt : m.ctrl ? k.ctrl : m.shift ? k.shifted : k.plain;
            return true;
        }
    return false;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// The first word of a line, and whether only a comment or nothing follows.
std::string_view first_word(std::string_view line, bool* alone)
{
    size_t end = line.find_first_of(" \t");
    std::string_view word = line.substr(0, end);
    std::string_view rest = end == std::string_view::npos ? std::string_view() : trim(line.substr(end));
    *alone = rest.empty() || rest.front() == '#';
    return word;
}

// The frame header's name of a character typed by a "text" line.
std::string text_char_label(std::string_view ch)
{
    if (ch == " ")
        return "Space";
    if (ch == "\t")
        return "Tab";
    return std::string(ch);
}

// The length of the printable character that starts `s`: an ASCII one
// from the blank to the tilde, a tab, or the whole UTF-8 sequence of a
// character past the C1 controls; 0 for a control or a broken sequence.
size_t printable_length(std::string_view s)
{
    const auto lead = static_cast<unsigned char>(s[0]);
    if ((lead >= 0x20 && lead < 0x7F) || lead == '\t')
        return 1;
    const size_t n = lead >= 0xC2 && lead < 0xE0   ? 2
                     : lead >= 0xE0 && lead < 0xF0 ? 3
                     : lead >= 0xF0 && lead < 0xF5 ? 4
                                                   : 0;
    if (n == 0 || s.size() < n)
        return 0;
    char32_t u = lead & (0x7Fu >> n);
    for (size_t i = 1; i < n; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if ((c & 0xC0) != 0x80)
            return 0;
        u = (u << 6) | (c & 0x3F);
    }
    static constexpr char32_t LEAST[] = {0, 0, 0xA0, 0x800, 0x10000};
    return u < LEAST[n] || u > 0x10FFFF || (u >= 0xD800 && u < 0xE000) ? 0 : n;
}

// A script's text as a message quotes it: a byte that is no printable
// character (an ESC that a terminal would act on, a NUL that would cut
// the message) is shown escaped, \0 or \xNN.
std::string quoted(std::string_view text)
{
    static const char HEX[] = "0123456789abcdef";
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const size_t n = printable_length(text.substr(i));
        if (n > 0) {
            out.append(text.substr(i, n));
            i += n;
            continue;
        }
        const auto c = static_cast<unsigned char>(text[i++]);
        out += c == 0 ? std::string("\\0") : std::string{'\\', 'x', HEX[c >> 4], HEX[c & 0x0F]};
    }
    return out + "\"";
}

size_t utf8_length(unsigned char lead)
{
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// The characters of a "text" line, each a key; false at one that no key
// types.
bool text_keys(std::string_view text, int line, long wait, std::vector<ScriptKey>* keys, std::string* bad)
{
    for (size_t i = 0; i < text.size();) {
        size_t n = std::min(utf8_length(static_cast<unsigned char>(text[i])), text.size() - i);
        std::string_view ch = text.substr(i, n);
        i += n;
        uint16_t key;
        uint8_t shift = 0;
        if (ch == " " || ch == "\t") {
            key = ascii_key(ch[0], &shift);
        } else {
            int c = single_char(ch);
            if (c < 0 || !char_key(c, Mods{}, &key, &shift)) {
                *bad = ch;
                return false;
            }
        }
        keys->push_back(ScriptKey{line, text_char_label(ch), key, shift, wait});
        wait = 0;
    }
    return true;
}

} // namespace

bool script_key_of(const std::string& text, uint16_t* key, uint8_t* shift)
{
    std::string_view name = text;
    Mods m;
    for (;;) {
        if (take_prefix(name, "Shift+"))
            m.shift = true;
        else if (take_prefix(name, "Ctrl+"))
            m.ctrl = true;
        else if (take_prefix(name, "Alt+"))
            m.alt = true;
        else
            break;
    }
    int ch = single_char(name);
    if (ch >= 0)
        return char_key(ch, m, key, shift);
    return named_key(name, m, key, shift);
}

// The longest wait, and waits in a row, in looks (a microsecond of the
// program's time each): some eleven days of it.
constexpr long LONGEST_WAIT = 1'000'000'000'000;

KeyScript parse_key_script(const std::string& text)
{
    KeyScript script;
    long wait = 0;
    int number = 0;
    auto fail = [&](const std::string& why) {
        script.keys.clear();
        script.error_line = number;
        script.error = why;
        return script;
    };
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string_view raw(text.data() + pos, end - pos);
        pos = end + 1;
        ++number;
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        std::string_view line = trim(raw);
        if (line.empty() || line.front() == '#')
            continue;
        bool alone = false;
        std::string_view word = first_word(line, &alone);
        if (same_word(word, "text")) {
            // The rest of the line after one blank, as it stands.
            std::string_view start = raw.substr(raw.find_first_not_of(" \t") + word.size());
            std::string_view typed = start.empty() ? start : start.substr(1);
            std::string bad;
            if (typed.empty())
                return fail("text without characters");
            if (!text_keys(typed, number, wait, &script.keys, &bad))
                return fail("no key types " + quoted(bad));
            wait = 0;
            continue;
        }
        if (same_word(word, "wait")) {
            std::string_view rest = trim(line.substr(word.size()));
            bool count_alone = false;
            std::string count(first_word(rest, &count_alone));
            char* stop = nullptr;
            long n = count.empty() ? -1 : std::strtol(count.c_str(), &stop, 10);
            if (n < 0 || *stop != '\0' || !count_alone ||
                !std::isdigit(static_cast<unsigned char>(count[0])) || n > LONGEST_WAIT)
                return fail("wait needs a count of looks: " + quoted(line));
            wait = std::min(wait + n, LONGEST_WAIT);
            continue;
        }
        if (!alone)
            return fail("one key a line: " + quoted(line));
        uint16_t key;
        uint8_t shift;
        if (!script_key_of(std::string(word), &key, &shift))
            return fail("unknown key " + quoted(word));
        script.keys.push_back(ScriptKey{number, std::string(word), key, shift, wait});
        wait = 0;
    }
    return script;
}

} // namespace platform
