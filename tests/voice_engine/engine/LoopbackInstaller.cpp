// Linked into the C test program: installs the loopback sound device before
// main runs, so the program needs no sound hardware.
#include "voice_engine/dal/LoopbackSoundBackend.h"

namespace {

struct Installer {
    Installer() { DAL_SetSoundBackend(&backend); }
    LoopbackSoundBackend backend;
} installer;

} // namespace
