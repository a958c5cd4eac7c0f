// A game object holding a render scene, a text field, an audio scene with a
// playing sound, an HTTP request, a sprite cache and entity sprites, saved
// and restored through the script functions, in the real window with the
// engine's renderer and OpenAL's null backend: the restored scene draws the
// same pixels, the sound is silent, the request new; shutdown after a
// restore reaches nothing that has gone, and a released root frees all.
#include "audio/lmAudioScene.h"
#include "audio/lmAudioSource.h"
#include "graphics/fonts/lmTextField.h"
#include "graphics/lmBitmap.h"
#include "graphics/lmRenderScene.h"
#include "graphics/sprites/lmEntitySprites.h"
#include "online/lmHttpRequest.h"
#include "tests/savestate/LiveBlocks.h"
#include "tests/savestate/MediaTestSupport.h"

using namespace twsave;

namespace {

const char* const kGame = R"(
class Media : serializable {
  lm_render_scene@ scene; lm_text_field@ text; lm_audio_scene@ audio; lm_sound@ sound;
  lm_http_request@ request; lm_game_sprite_cache@ cache; lm_entity_sprites sprites;
}
lm_scene@ owner;
string failures;
void check(bool ok, const string &in what) { if (!ok) failures += what + '\n'; }

serializable@ make() {
  Media m;
  @m.scene = lm_render_scene(4, 3);
  m.scene.set_script_transform(1.25f, 0.25f, -0.25f, 1.25f, 30, -20);
  m.scene.swap_layer_order(0, 2);
  add_scene_to_renderer(m.scene);
  @m.text = lm_text_field(); m.text.set_font('tiny', 20); m.text.set_width(200); m.text.set_align(1);
  m.text.set_text('AB\nCA');
  @owner = lm_scene(1, 1, '', null); @m.audio = owner.get_audio_scene();
  @m.sound = m.audio.play_sound('beep', 0, 0, true, 0.5f, false);
  m.sound.set_time_scale(1.25f); m.sound.set_is_script(true);
  @m.request = lm_http_request('scores'); m.request.add_var('name', 'value'); m.request.set_result_string('reply');
  @m.cache = lm_game_sprite_cache(); m.sprites.cache(m.cache, 'hero'); m.sprites.add_sprite_set('tinyfonts', 0);
  m.sprites.set_buffer('font');
  return m; }

// The same drawing calls on any Media: layers and sub-layers whose order,
// fog, parallax, visibility and draw scale the scene sets.
string draw(serializable@ r) {
  Media@ m = cast<Media>(r);
  m.scene.draw_rectangle(0, 0, -300, -200, 300, 200, 0, 0xff204060);
  m.scene.draw_gradient(2, 1, -200, -100, 100, 150, 0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffffff);
  m.scene.draw_line(3, 2, -250, 180, 250, -180, 6, 0xffffff00);
  m.scene.draw_rectangle(1, 2, -50, -50, 50, 50, 0, 0xffff8000);
  m.scene.draw_rectangle(1, 1, 50, 50, 120, 90, 20, 0x80ffffff);
  m.text.draw(m.scene, 3, 0, -100, -50);
  m.sprites.draw(m.scene, 2, 2, 'tiny_20', 2, 0, 150, 100, 0, 2, 2, 0xffffffff);
  return ''; }
string swap_in(serializable@ r) { cast<Media>(r).scene.swap_in_scene(); return ''; }

string check_restored(serializable@ r) {
  failures = ''; Media@ m = cast<Media>(r);
  check(!m.sound.is_playing(), 'the sound is silent');
  check(m.sound.get_sound_name() == 'beep' && m.sound.get_volume() == 0.5f && m.sound.get_time_scale() == 1.25f &&
        m.sound.is_script(), 'the sound as saved');
  check(m.request.get_state() == 0 && m.request.get_result_string() == '', 'the request is new');
  check(m.text.get_text() == 'AB\nCA' && m.text.get_width() == 200, 'the text field as saved');
  return failures; }
)";

template <class T>
T* Handle(asIScriptObject* object, asUINT index)
{
    return *static_cast<T**>(object->GetAddressOfProperty(index, true));
}

enum { kScene, kText, kAudio, kSound, kRequest, kCache, kSprites };

} // namespace

// Headless: the leak-checked run of the save-state tests takes these; the
// window's display libraries keep blocks of their own to the end.
class MediaGame : public MediaHost {
protected:
    void SetUp() override
    {
        MediaHost::SetUp();
        if (!HasFatalFailure() && !IsSkipped()) {
            ASSERT_TRUE(BuildGame(kGame));
        }
    }
    bool Stopped() const { return IsSkipped() || HasFatalFailure(); }

    // A game object with its scene's settings beyond the script interface.
    asIScriptObject* MakeGame()
    {
        asIScriptObject* made = Make();
        if (!made)
            return nullptr;
        lmRenderScene* scene = Handle<lmRenderScene>(made, kScene);
        scene->SetCamera(lmCamera(40.0f, -25.0f, 1.2f, 5.0f, 1.0f, 1.0f));
        scene->SetSubLayerFog(2, 1, 0x80FF00FFu);
        scene->SetSubLayerScale(3, 2, 0.5f);
        scene->SetSubLayerVisible(1, 2, false);
        scene->SetSubLayerDrawScale(2, 2, 1.5f);
        return made;
    }
    // The game's drawing as one frame: read back from the window when
    // there is one.
    lmBitmap Draw(asIScriptObject* game)
    {
        EXPECT_EQ("", Check(game, "draw"));
        if (window)
            return twtest::RenderFrame(window);
        renderer->ResetLayers();
        return lmBitmap();
    }
};

class MediaWindow : public MediaGame {
protected:
    bool WithWindow() const override { return true; }
};

TEST_F(MediaWindow, TheRestoredGameDrawsAlikeAndComesBackQuietAndNew)
{
    if (Stopped())
        return;
    asIScriptObject* made = MakeGame();
    ASSERT_NE(nullptr, made);
    const lmBitmap before = Draw(made);
    std::string printed;
    const std::string state = Save(made, &printed);
    ASSERT_FALSE(state.empty()) << printed;
    EXPECT_TRUE(Handle<lmAudioSource>(made, kSound)->IsPlaying()) << "saved while playing";

    asIScriptObject* restored = Load(state, &printed);
    ASSERT_NE(nullptr, restored) << printed;
    EXPECT_EQ("", Check(restored, "check_restored"));
    EXPECT_EQ("", Check(restored, "swap_in"));
    const lmBitmap after = Draw(restored);
    ASSERT_EQ(before.GetWidth(), after.GetWidth());
    ASSERT_EQ(before.GetHeight(), after.GetHeight());
    size_t drawn = 0, differing = 0;
    const uint32_t background = before.GetPixel(0, 0);
    for (unsigned y = 0; y < before.GetHeight(); ++y)
        for (unsigned x = 0; x < before.GetWidth(); ++x) {
            drawn += before.GetPixel(x, y) != background;
            differing += before.GetPixel(x, y) != after.GetPixel(x, y);
        }
    EXPECT_GT(drawn, 100000u) << "the frame shows what was drawn";
    EXPECT_EQ(0u, differing) << "the restored scene draws the same pixels";

    // The text laid out again, the lookup rebuilt, the request empty and the
    // audio scene listing the silent sound.
    const lmTextField* text = Handle<lmTextField>(restored, kText);
    EXPECT_EQ(2u, text->GetLineCount());
    EXPECT_EQ(Handle<lmTextField>(made, kText)->GetTextHeight(), text->GetTextHeight());
    const auto* sprites = static_cast<const lmEntitySprites*>(restored->GetAddressOfProperty(kSprites, true));
    const auto* original = static_cast<const lmEntitySprites*>(made->GetAddressOfProperty(kSprites, true));
    EXPECT_NE(0u, sprites->GetSpriteId("tiny_20"));
    EXPECT_EQ(original->GetSpriteId("tiny_20"), sprites->GetSpriteId("tiny_20"));
    EXPECT_EQ(original->GetBuffer(), sprites->GetBuffer());
    const lmHttpRequest* request = Handle<lmHttpRequest>(restored, kRequest);
    EXPECT_TRUE(request->GetPostVars().empty());
    EXPECT_EQ("", request->GetUrl());
    const std::vector<lmAudioSource*> listed = {Handle<lmAudioSource>(restored, kSound)};
    EXPECT_EQ(listed, Handle<lmAudioScene>(restored, kAudio)->GetSources());
    made->Release();
    restored->Release();
}

TEST_F(MediaWindow, ShutdownAfterARestoreReachesNothingThatIsGone)
{
    if (Stopped())
        return;
    asIScriptObject* made = MakeGame();
    ASSERT_NE(nullptr, made);
    const std::string state = Save(made);
    made->Release();
    asIScriptObject* restored = Load(state);
    ASSERT_NE(nullptr, restored);
    EXPECT_EQ("", Check(restored, "swap_in"));
    Draw(restored);

    // The renderer goes first, as at shutdown: the restored scene forgets it.
    host->DetachRenderer();
    delete window;
    window = nullptr;
    lmRenderScene* scene = Handle<lmRenderScene>(restored, kScene);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(scene->DrawRectangle(0, 0, -10, -10, 10, 10, 0, 0xFFFFFFFF));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("the renderer is gone"));
    // Saved again without it: the lookup's buffer went with the sprite
    // manager, so its name is not read from it.
    const std::string again = Save(restored);
    EXPECT_FALSE(again.empty());
    EXPECT_EQ(std::string::npos, again.find(Bytes().str("font").bytes));
    EXPECT_NE(std::string::npos, state.find(Bytes().str("font").bytes));

    // The restored sound, kept past the host and the audio device, is cut
    // loose by the device and goes without reaching it.
    lmAudioSource* sound = Handle<lmAudioSource>(restored, kSound);
    sound->AddRef();
    restored->Release();
    afterShutdown = [sound] {
        EXPECT_EQ(nullptr, sound->owner);
        EXPECT_FALSE(sound->IsPlaying());
        sound->Stop();
        sound->Release();
    };
}

TEST_F(MediaGame, AReleasedRestoredRootFreesEverything)
{
    if (Stopped())
        return;
    asIScriptObject* made = MakeGame();
    ASSERT_NE(nullptr, made);
    const std::string state = Save(made);
    made->Release();
    // The first load makes what the engine keeps for good.
    for (int pass = 0; pass < 3; ++pass) {
        CollectAll();
        const long before = LiveScriptBlocks();
        asIScriptObject* restored = Load(state);
        ASSERT_NE(nullptr, restored);
        EXPECT_EQ("", Check(restored, "swap_in"));
        Draw(restored);
        restored->Release();
        CollectAll();
        if (pass > 0) {
            EXPECT_EQ(before, LiveScriptBlocks()) << "pass " << pass;
        }
    }
}
