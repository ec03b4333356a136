// Diagnostic dump files: written only inside the folder the developer names
// in VQ_VOICE_DUMP_DIR (call audio never lands anywhere by default), each
// file readable by its owner only.
#pragma once

#include <cstdio>
#include <string>

// The dump folder, or empty when dumps are off.
std::string VoiceDumpDirectory();

// Creates (or truncates) name inside the dump folder for writing, mode
// 0600, never following a link; null when dumps are off or it fails.
std::FILE* CreateVoiceDumpFile(const std::string& name);

// Opens name inside the dump folder for reading; null when absent.
std::FILE* OpenVoiceDumpFile(const std::string& name);
