// Runs a fuzz target on files instead of generated inputs: every file named
// on the command line, and every file in every directory named there. The
// ordinary test builds register this as a test over the target's corpus, so
// that the seeds and every crash input once found stay checked.

#include "FuzzSupport.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{
int replay (const std::filesystem::path& file)
{
    std::ifstream stream (file, std::ios::binary);
    const std::vector<char> bytes ((std::istreambuf_iterator<char> (stream)), std::istreambuf_iterator<char>());
    if (! stream.good() && ! stream.eof())
    {
        std::fprintf (stderr, "cannot read %s\n", file.u8string().c_str());
        return 1;
    }
    LLVMFuzzerTestOneInput (reinterpret_cast<const std::uint8_t*> (bytes.data()), bytes.size());
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    int failures = 0, inputs = 0;
    for (int i = 1; i < argc; ++i)
    {
        const std::filesystem::path path (argv[i]);
        if (! std::filesystem::is_directory (path))
        {
            failures += replay (path);
            ++inputs;
            continue;
        }
        for (const auto& entry : std::filesystem::directory_iterator (path))
            if (entry.is_regular_file())
            {
                failures += replay (entry.path());
                ++inputs;
            }
    }

    std::printf ("%d inputs replayed\n", inputs);
    return failures == 0 && inputs > 0 ? 0 : 1;
}
