#pragma once
// The application interface the entry function drives.
class lmApp {
public:
    virtual ~lmApp() = default;
    // One frame; false ends the main loop.
    virtual bool Update(float dt) = 0;
    virtual void Initialise() = 0;
};
