// Before the first OpenAL call of the process: OpenAL reads its
// configuration and log settings once, when the library starts.
#include "tests/audio/wave/WaveSupport.h"

#include <cstdlib>

namespace twwave {

std::string OutputPath()
{
    return twtest::Root() + "/openal-out.wav";
}

namespace {

class WaveEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        const std::string config = twtest::Root() + "/openal-wave.conf";
        ASSERT_TRUE(twtest::WriteFile(config, twaudio::WaveConfig(OutputPath())));
        setenv("ALSOFT_CONF", config.c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
        // Warnings, on standard error.
        setenv("ALSOFT_LOGLEVEL", "2", 1);
    }
};

testing::Environment* const g_wave = testing::AddGlobalTestEnvironment(new WaveEnvironment);

} // namespace
} // namespace twwave
