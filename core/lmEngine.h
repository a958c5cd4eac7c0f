#pragma once
// The engine root: owns the renderer, the audio object, the HTTP client and
// the script host for the life of the program. Declared here so that every
// subsystem can read the frame values below; its behaviour lives in app/,
// the one library that depends on all subsystems.
class lmRenderer;
class lmAudio;
class lmHttp;
class lmScript;

class lmEngine {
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

    float timeDelta = 0.0f;        // seconds of the current frame
    float timeDeltaOffset = 0.0f;  // read by scripts; no engine code changes it
    float stepRate = 1.0f;         // set by scripts; no engine code reads it
    lmRenderer* renderer = nullptr;
    lmAudio* audio = nullptr;
    lmHttp* http = nullptr;
    lmScript* script = nullptr;
    bool quit = false;             // ends the main loop after the current frame
    bool fullscreen = true;        // the wanted window mode, applied by the renderer
};
