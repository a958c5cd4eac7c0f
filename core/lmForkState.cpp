/*
 * Keeps the books of one fork: the map of copies, the references held on them, the first failure,
 * and the work put off until the graph is complete. Lists are swapped into a local before they are
 * worked through, so a callback or destructor that reaches back into the state cannot disturb the
 * loop.
 */
#include "core/lmForkState.h"

#include "core/lmRefCounted.h"

#include <utility>

lmForkState::lmForkState(lmEngineFrame* engine, lmScript* host) : lmCheckpoint(engine, host) {}

lmForkState::~lmForkState()
{
    // Finds nothing to release if ReleaseKept already ran, since that empties the list.
    ReleaseKept();
}

void* lmForkState::Find(const void* source) const
{
    const auto found = objects.find(source);
    return found == objects.end() ? nullptr : found->second.copy;
}

void lmForkState::Enter(const void* source, void* copy)
{
    // Sets the copy alone; an entry already there keeps its type and pending place.
    objects[source].copy = copy;
}

void lmForkState::Keep(lmRefCounted* copy)
{
    if (!copy)
        return;
    copy->AddRef();
    kept.push_back(copy);
}

void lmForkState::ReleaseKept()
{
    std::vector<lmRefCounted*> releasing;
    releasing.swap(kept);
    for (lmRefCounted* copy : releasing)
        copy->Release();
}

void lmForkState::Fail(const std::string& reason)
{
    if (failed)
        return;
    failed = true;
    failure = reason;
}

void lmForkState::OnSuccess(std::function<void()> action)
{
    successActions.push_back(std::move(action));
}

void lmForkState::RunSuccessActions()
{
    std::vector<std::function<void()>> actions;
    actions.swap(successActions);
    for (auto& action : actions)
        action();
}

void lmForkState::AddCheck(std::function<bool()> check, std::string reason)
{
    checks.emplace_back(std::move(check), std::move(reason));
}

void lmForkState::RunChecks()
{
    std::vector<std::pair<std::function<bool()>, std::string>> asking;
    asking.swap(checks);
    // The first failure stops the asking: later checks are dropped uncalled.
    for (auto& check : asking)
        if (!HasFailed() && !check.first())
            Fail(check.second);
    if (!HasFailed() && !unowned.empty())
        Fail("Fork left " + std::to_string(unowned.size()) + " copies without an owner");
}

void lmForkState::DeleteUnowned()
{
    // One copy's destructor never reaches another unowned one: nothing
    // owns them.
    std::unordered_map<const void*, void (*)(void*)> deleting;
    deleting.swap(unowned);
    for (auto& made : deleting)
        made.second(const_cast<void*>(made.first));
}

bool lmForkState::EnterNesting()
{
    if (failed)
        return false;
    // With 512 forks open the next is refused and not counted, so LeaveNesting may follow only a
    // true answer.
    if (nesting >= kMaxNesting) {
        Fail("Object graph nested too deeply to fork");
        return false;
    }
    ++nesting;
    return true;
}
