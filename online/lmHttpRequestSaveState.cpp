// A request's save-state record is empty: what it had sent or received
// belongs to the session it ran in, so a loaded request starts anew.
#include "core/lmCheckpoint.h"
#include "online/lmHttpRequest.h"

void lmHttpRequest::Tidemod_SaveState(lmCheckpoint&) {}

bool lmHttpRequest::Tidemod_LoadState(lmCheckpoint&)
{
    return true;
}
