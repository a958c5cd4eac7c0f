// Forks of HTTP requests: what a request sent or received belongs to the
// session it ran in, so its copy is a new, empty request on the same client.
#include "core/lmClassFork.h"
#include "online/lmHttpRequest.h"

lmHttpRequest* lmHttpRequest::Tidemod_Fork(lmForkState& state, lmHttpRequest* target)
{
    lmClassFork<lmHttpRequest> fork(state, this, target,
                                    [&] { return static_cast<lmHttpRequest*>(state.MakeCopy("lm_http_request")); });
    return fork.Copy();
}
