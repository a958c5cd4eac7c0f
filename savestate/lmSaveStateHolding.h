#pragma once
// What outlives a load: the objects its root holds, directly or through
// others, by the references each object counts. A check that a load runs
// before it lets go of what it made (lmCheckpoint::AddReferenceCheck) asks
// this rather than reference counts, which still hold the load's creation
// references and the references of objects that nothing reaches: both go
// once the load ends (or the collector has run), and what they held with
// them.
#include <unordered_set>

class lmCheckpoint;

// The objects of a load that its root holds, the root included, once every
// object has taken its references (after the load's first finalizer pass).
// Objects held by value (inline in their holder) are not in it; their holder
// is.
std::unordered_set<const void*> LmHeldFromRoot(lmCheckpoint& checkpoint);
