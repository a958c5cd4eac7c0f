#pragma once
// The engine root: owns the renderer, the audio object, the HTTP client and
// the script host for the life of the program. The subsystems see it as its
// frame values (core/lmEngineFrame.h); the rest lives here in app/, the one
// library that depends on all subsystems.
#include "core/lmEngineFrame.h"

class lmRenderer;
class lmAudio;
class lmHttp;
class lmScript;

class lmEngine : public lmEngineFrame {
public:
    lmEngine();
    ~lmEngine();
    lmEngine(const lmEngine&) = delete;
    lmEngine& operator=(const lmEngine&) = delete;

    void Initialise();
    void InitialiseScript();
    void InitialiseAudio();
    void Update(float dt);
    lmScript* GetScript() const { return script; }
    lmRenderer* GetRenderer() const { return renderer; }
    lmAudio* GetAudio() const { return audio; }
    lmHttp* GetHttp() const { return http; }

    lmRenderer* renderer = nullptr;
    lmAudio* audio = nullptr;
    lmHttp* http = nullptr;
    lmScript* script = nullptr;
};
