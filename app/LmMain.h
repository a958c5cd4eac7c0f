#pragma once
// Program entry: start-up, the main loop and shutdown.
#include <SDL.h>

#include <string>

class lmApp;
class lmMapServerInterface;

// The SDL user event type that carries a link or file path to open; the event's
// user.data1 is an SDL_strdup copy of the text, freed by the main loop.
extern Uint32 SDL_URLOPENEVENT;
// Set when SDL reports a quit request.
extern bool g_doQuit;
// The level-sharing client, created at start-up and kept.
extern lmMapServerInterface* mapServer;

int LmMain(int argc, char** argv);

// Opens (creating, mode 0666) the lock file and tries a non-blocking exclusive
// lock. Returns the descriptor (-1 when the file cannot be opened); *busy tells
// whether another process holds the lock.
int LmOpenInstanceLock(const std::string& path, bool* busy);

// A second copy's hand-over: one message of type 3553 with the text into the
// running copy's pipe. False when nobody reads the pipe.
bool LmHandOverToRunningCopy(const std::string& pipePath, const std::string& text);

// Handles one event of the main loop's drain.
void LmHandleEvent(SDL_Event& event, lmApp* app);
