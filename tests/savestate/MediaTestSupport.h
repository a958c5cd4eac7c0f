#pragma once
// Shared by the tests of the audio, drawing and HTTP records: a save-state
// host with the services those objects bind to. Headless, a renderer without
// a window and a sprite manager that records its uploads; with a window, the
// engine's renderer with its own sprite and font managers, drawn and read
// back. Both have the tiny test font ("tiny_20" in set "tinyfonts"), an
// audio device on OpenAL's null backend with the clip "beep" (a second of a
// looping-ready tone in content/audio) and an HTTP client. Services go in
// the engine's order at the end: the renderer, the host, then audio and HTTP.
#include "audio/lmAudio.h"
#include "graphics/fonts/lmFontManager.h"
#include "graphics/lmRenderer.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "online/lmHttp.h"
#include "tests/graphics/FontTestSupport.h"
#include "tests/graphics/GraphicsTestSupport.h"
#include "tests/graphics/RenderTestSupport.h"
#include "tests/graphics/RenderWindowTest.h"
#include "tests/savestate/SaveStateTestSupport.h"

#include <SDL.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace twsave {

// A 16-bit mono WAV at 44100 Hz of a 440 Hz tone.
inline std::string ToneWav(unsigned frames)
{
    Bytes pcm;
    for (unsigned i = 0; i < frames; ++i) {
        const auto s = uint16_t(int16_t(8000.0 * std::sin(i * 2.0 * M_PI * 440.0 / 44100.0)));
        pcm.u8(uint8_t(s)).u8(uint8_t(s >> 8));
    }
    auto le32 = [](uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    const uint32_t size = uint32_t(pcm.size());
    return "RIFF" + le32(36 + size) + "WAVE" + "fmt " + le32(16) + std::string("\x01\x00\x01\x00", 4) +
           le32(44100) + le32(88200) + std::string("\x02\x00\x10\x00", 4) + "data" + le32(size) + pcm.bytes;
}

class MediaHost : public SaveStateHost {
protected:
    virtual bool WithWindow() const { return false; }

    void SetUp() override
    {
        SaveStateHost::SetUp();
        if (HasFatalFailure())
            return;
        if (WithWindow() && !twtest::HaveDisplay())
            GTEST_SKIP() << "no display";
        MakeContent();
        if (WithWindow()) {
            ASSERT_EQ(0, SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
            sdl = true;
            window = new lmRenderer(4096, nullptr);
            window->SPRITE_Initialise();
            ASSERT_TRUE(window->InitialiseWindow_PLATFORM());
            window->UpdateViewportSize_PLATFORM();
            window->FONT_Initialise();
            renderer = window;
            sprites = window->GetSpriteManager();
            fonts = window->GetFontManager();
        } else {
            twtest::Use1280x800();
            headlessFonts.SPRITE_Initialise(&headlessSprites);
        }
        twtest::RegisterTinyFont(sprites, fonts);
        audio = new lmAudio();
        ASSERT_TRUE(audio->Initialise());
        audio->LoadClip("", "beep");
        ASSERT_NE(nullptr, audio->FindClip("beep"));
        http = new lmHttp();
        lmScript::s_renderer = renderer;
        lmScript::s_spriteManager = sprites;
        lmScript::s_fontManager = fonts;
        lmScript::s_audio = audio;
        lmScript::s_http = http;
        if (WithWindow())
            twtest::RenderFrame(window);  // gives the font buffer its texture
    }

    void TearDown() override
    {
        // The engine's order: the renderer goes first and the scripts' objects
        // that outlive it forget it; then the host, then audio and HTTP.
        if (host)
            host->DetachRenderer();
        delete window;
        window = nullptr;
        SaveStateHost::TearDown();
        delete audio;
        audio = nullptr;
        delete http;
        http = nullptr;
        lmScript::s_audio = nullptr;
        lmScript::s_http = nullptr;
        if (afterShutdown)
            afterShutdown();
        if (sdl)
            SDL_Quit();
    }

    // The working directory's content: the shipped files the renderer reads,
    // linked, and an audio folder of its own with the clip.
    void MakeContent()
    {
        mkdir("content", 0755);
        if (DIR* shipped = opendir(TW_SOURCE_DIR "/content")) {
            while (dirent* entry = readdir(shipped)) {
                const std::string name = entry->d_name;
                if (name != "." && name != ".." && name != "audio")
                    symlink((TW_SOURCE_DIR "/content/" + name).c_str(), ("content/" + name).c_str());
            }
            closedir(shipped);
        }
        mkdir("content/audio", 0755);
        ASSERT_TRUE(twtest::WriteFile("content/audio/beep.wav", ToneWav(44100)));
    }

    std::shared_ptr<twtest::UploadLog> uploads = std::make_shared<twtest::UploadLog>();
    lmRenderer headlessRenderer{4096, nullptr};
    lmSpriteManager headlessSprites{&headlessRenderer, twtest::RecordingFactory(uploads)};
    lmFontManager headlessFonts;
    lmRenderer* window = nullptr;
    lmRenderer* renderer = &headlessRenderer;
    lmSpriteManager* sprites = &headlessSprites;
    lmFontManager* fonts = &headlessFonts;
    lmAudio* audio = nullptr;
    lmHttp* http = nullptr;
    bool sdl = false;
    // Run once every service is gone: for objects a test keeps past them.
    std::function<void()> afterShutdown;
};

} // namespace twsave
