/*
 * Puts one engine behind the interface the main loop drives; copying is disabled because two
 * owners would delete the same engine.
 */
#pragma once
// The game's application object: owns the engine.
#include "app/lmApp.h"

class lmEngine;

class Tidewisp : public lmApp {
public:
    Tidewisp();
    ~Tidewisp() override;
    Tidewisp(const Tidewisp&) = delete;
    Tidewisp& operator=(const Tidewisp&) = delete;

    void Initialise() override;
    bool Update(float dt) override;
    lmEngine* GetEngine() const { return engine; }

private:
    lmEngine* engine = nullptr;
};
