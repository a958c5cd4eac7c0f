/*
 * Passes start-up and each frame on to the engine it creates and deletes.
 */
#include "app/Tidewisp.h"

#include "app/lmEngine.h"

Tidewisp::Tidewisp() : engine(new lmEngine()) {}

Tidewisp::~Tidewisp()
{
    delete engine;
}

void Tidewisp::Initialise()
{
    engine->Initialise();
}

bool Tidewisp::Update(float dt)
{
    engine->Update(dt);
    return true;
}
