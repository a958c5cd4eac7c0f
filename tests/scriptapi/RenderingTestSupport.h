#pragma once
// A script host with the rendering area registered and real graphics
// services behind it: a renderer without a window, a sprite manager whose
// buffers record their uploads, the font manager with its "font" buffer, and
// the tiny test font ("tiny_20" in the set "tinyfonts").
#include "graphics/fonts/lmFontManager.h"
#include "graphics/lmRenderLayer.h"
#include "graphics/lmRenderScene.h"
#include "graphics/lmRenderer.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "scriptapi/lmRegisterRendering.h"
#include "tests/graphics/FontTestSupport.h"
#include "tests/graphics/GraphicsTestSupport.h"
#include "tests/graphics/RenderTestSupport.h"
#include "tests/scriptapi/ApiTestSupport.h"

#include <memory>

namespace twapi {

class RenderingHost : public ApiHost {
protected:
    void SetUp() override
    {
        ApiHost::SetUp();
        if (HasFatalFailure())
            return;
        twtest::Use1280x800();
        fonts.SPRITE_Initialise(&sprites);
        twtest::RegisterTinyFont(&sprites, &fonts);
        lmScript::s_renderer = &renderer;
        lmScript::s_spriteManager = &sprites;
        lmScript::s_fontManager = &fonts;
        // Until start-up registers the area itself, register it here in its
        // fixed order after everything the frame registers.
        testing::internal::CaptureStdout();
        if (!engine->GetGlobalFunctionByDecl("void reset_scenes()"))
            LmRegisterRenderingSystemGlobals(engine);
        if (!engine->GetTypeInfoByName("lm_render_scene"))
            LmRegisterRendering(engine);
        if (!engine->GetTypeInfoByName("lm_entity_sprites"))
            LmRegisterRenderingSprites(engine);
        if (!engine->GetTypeInfoByName("lm_text_field"))
            LmRegisterRenderingText(engine);
        areaOutput = testing::internal::GetCapturedStdout();
    }

    void TearDown() override
    {
        ApiHost::TearDown();
        lmScript::s_renderer = nullptr;
        lmScript::s_spriteManager = nullptr;
        lmScript::s_fontManager = nullptr;
    }

    // Quads of every draw index of a scene.
    static std::vector<const lmGraphic*> Quads(const lmRenderScene* s)
    {
        std::vector<const lmGraphic*> all;
        for (unsigned d = 0; d < s->GetDrawIndexCount(); ++d)
            for (lmRenderLayer* c = s->GetChainBeingFilled(d); c; c = c->next)
                for (unsigned i = 0; i < c->count; ++i)
                    all.push_back(&c->graphics[i]);
        return all;
    }

    std::shared_ptr<twtest::UploadLog> uploads = std::make_shared<twtest::UploadLog>();
    lmRenderer renderer{4096, nullptr};
    lmSpriteManager sprites{&renderer, twtest::RecordingFactory(uploads)};
    lmFontManager fonts;
    std::string areaOutput;
};

} // namespace twapi
