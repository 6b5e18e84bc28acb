// Setting fontconfig up, for the back ends that find their faces through it.
#pragma once

#include <pthread.h>

namespace platform::fontconfig {

// Loads the font configuration and makes it current; true when one is. Not thread-safe: call it
// from one thread at a time, before anything else asks fontconfig.
bool LoadConfiguration();

// Whether the address space has room for fontconfig; when it has not, fontconfig must not be
// asked at all.
bool RoomForFontconfig();

// Whether an address-space limit, if any, leaves at least bytes beyond what the process uses.
// For the other libraries that do not survive an allocation failing.
bool RoomInAddressSpace(unsigned long long bytes);

// Keeps the configuration's loader thread off the CPU the calling thread runs on. A thread woken
// where another of ours is running waits out that one's time slice, so a loader sharing the main
// thread's CPU stalls each round trip of setting up the connection and the first window.
void KeepOffThisCpu(pthread_t thread);

}  // namespace platform::fontconfig
