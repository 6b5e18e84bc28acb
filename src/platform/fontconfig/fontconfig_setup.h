// Whether there is room to set fontconfig up, for the back ends that find their faces through it.
#pragma once

namespace platform::fontconfig {

// Whether the address space has room for fontconfig; when it has not, fontconfig must not be
// asked at all.
bool RoomForFontconfig();

// Whether an address-space limit, if any, leaves at least bytes beyond what the process uses.
// For the other libraries that do not survive an allocation failing.
bool RoomInAddressSpace(unsigned long long bytes);

}  // namespace platform::fontconfig
