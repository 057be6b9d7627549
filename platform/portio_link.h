// The reading of KAV5_LINK, internal to platform/ and its tests.
#pragma once

#include <string>

namespace platform {

enum class LinkKind { Auto, Vboard, VboardK52, Ppdev, PpdevNamed, Bad };

struct LinkSetting {
    LinkKind kind;
    std::string device; // the ppdev device; the offending text for Bad
};

LinkSetting parse_link_setting(const char* value);

} // namespace platform
