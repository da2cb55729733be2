#pragma once

// The kernel's files as they were captured in the emulated machine of
// tests/system-midi, kept in tests/platform/data/asound/.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

inline std::string asoundSample (const std::string& name)
{
    std::ifstream file (std::string (MIVO_ASOUND_SAMPLES_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    EXPECT_FALSE (text.str().empty()) << name;
    return text.str();
}
