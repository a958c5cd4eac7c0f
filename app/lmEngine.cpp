#include "app/lmEngine.h"

#include "audio/lmAudio.h"
#include "core/HackCout.h"
#include "core/lmGiveBack.h"
#include "core/input/lmInput.h"
#include "graphics/lmRenderer.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "online/lmHttp.h"
#include "online/lmMapServerInterface.h"
#include "script/lmScript.h"
#include "scriptapi/lmScriptInterface.h"

#include <mutex>

lmEngine::lmEngine()
{
    renderer = new lmRenderer(4096, this);
    renderer->SPRITE_Initialise();
    audio = new lmAudio();
    http = new lmHttp();
}

lmEngine::~lmEngine()
{
    // The renderer goes first, so the scripts' "void shutdown()" runs without
    // one: the host forgets it before it is deleted, so nothing can reach it.
    // Objects that scripts still hold (text fields, render scenes, entity
    // sprites, builders) find its sprite and font managers gone and do
    // nothing. A worker may still be on a background item: the engine calls
    // workers make hold the script lock, so it is held here while the
    // renderer goes.
    if (script) {
        std::lock_guard<std::recursive_mutex> hold(script->GetScriptLock());
        script->DetachRenderer();
        delete renderer;
    } else {
        delete renderer;
    }
    renderer = nullptr;
    delete script;
    script = nullptr;
    delete audio;
    audio = nullptr;
    // The level-sharing client's downloads in flight run on this client, and
    // no script can reach them any more: they go while it still exists.
    if (lmMapServerInterface::_http == http) {
        lmMapServerInterface::ReleaseRequests();
        lmMapServerInterface::_http = nullptr;
    }
    delete http;
    http = nullptr;
    // What was still being given back goes with the engine.
    lmGiveBack::Shared().Clear();
}

void lmEngine::Initialise()
{
    lmInput::Initialise();
    renderer->FONT_Initialise();
    audio->Initialise();
    InitialiseScript();
    if (script)
        script->ExecuteFunction("main", "void initialise()");
    if (lmSpriteManager* sprites = renderer->GetSpriteManager())
        sprites->BuildVirtualSpace();
}

void lmEngine::InitialiseAudio()
{
    audio->Initialise();
}

void lmEngine::InitialiseScript()
{
    LmInstallScriptInterface();
    script = new lmScript(this, renderer, renderer->GetSpriteManager(), renderer->GetFontManager(), audio, http);
    script->Initialise();
    script->RegisterAll();
    script->BuildMain("main.cpp");
    // Only bool globals named "editor" are switched on: writing a byte into a
    // global of another type would corrupt it.
    script->SetGlobalBoolsNamed("editor", true);
}

void lmEngine::Update(float dt)
{
    timeDelta = dt;
    http->Update();
    if (script) {
        script->Update();
        script->Draw();
    }
    renderer->PrepareFrame();
    renderer->ProcessLayers();
    renderer->ResetLayers();
    renderer->Update();
    if (script)
        script->UpdateFinish();
    // A frame's worth of what replays let go of (a download's read, a reset).
    lmGiveBack::Shared().Step(lmGiveBack::kFrameBytes);
}
