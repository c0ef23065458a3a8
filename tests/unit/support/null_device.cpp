/*
 * Builds a driver whose callbacks return 0 and store nothing; each opening yields a null handle.
 */
#include "support/null_device.h"

namespace {
int NullOpen(void*, const char*, void** handle) {
    *handle = nullptr;
    return 0;
}
int NullSend(void*, const uint8_t*, size_t) {
    return 0;
}
int NullClose(void*) {
    return 0;
}
} // namespace

MidiOutDriver NullMidiDriver(const char* name) {
    return MidiOutDriver{name, nullptr, NullOpen, NullSend, NullClose};
}
