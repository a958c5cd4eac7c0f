#pragma once
// What the subsystems below the application need of the engine root: the
// frame values that the renderer and the script interface read and the
// scripts set. The root (app/lmEngine.h) is one, so a subsystem handed the
// root sees these and nothing that lives above it.
struct lmEngineFrame {
    float timeDelta = 0.0f;        // seconds of the current frame
    float timeDeltaOffset = 0.0f;  // read by scripts; no engine code changes it
    float stepRate = 1.0f;         // set by scripts; no engine code reads it
    bool quit = false;             // ends the main loop after the current frame
    bool fullscreen = true;        // the wanted window mode, applied by the renderer
};
