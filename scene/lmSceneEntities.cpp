// Entities: global entities, the pending queue that streaming files and
// unlinks in process_pending, the uid map, and the prepared list through which
// scripts iterate entities.
#include "scene/lmScene.h"

#include "graphics/lmRenderScene.h"
#include "scene/lmEntity.h"
#include "streaming/lmSceneProp.h"
#include "streaming/lmSceneSegment.h"
#include "streaming/lmSceneStreaming.h"

#include <angelscript.h>

#include <algorithm>
#include <functional>

void lmScene::AddEntity(lmEntity* e)
{
    if (!e || e->scene == this)
        return;
    // A full list takes nothing, and then the entity stays where it was.
    if (globalEntities.size() >= kPreparedCapacity)
        return;
    if (e->scene)
        e->scene->RemoveEntity(e);
    e->AddRef();
    globalEntities.push_back(e);
    Hold(e);
    e->scene = this;
    e->global = true;
}

bool lmScene::RemoveEntity(lmEntity* e)
{
    if (!e || e->scene != this)
        return false;
    e->streamState = lmEntity::kQueuedRemove;
    e->scene = nullptr;
    if (streaming) {
        e->AddRef();
        pendingEntities.push_back(e);
        Hold(e);
    }
    const auto mapped = uidMap.find(e->uid);
    if (mapped != uidMap.end() && mapped->second == e) {
        uidMap.erase(mapped);
        Unhold(e);
        e->Release();
    }
    const auto listed = std::find(globalEntities.begin(), globalEntities.end(), e);
    if (listed != globalEntities.end()) {
        globalEntities.erase(listed);
        Unhold(e);
        e->Release();
    }
    return true;
}

void lmScene::ProcessPending()
{
    if (streaming)
        streaming->ProcessPending();
    // Entities queued while the queue is walked wait for the next call.
    std::vector<lmEntity*> queue;
    queue.swap(pendingEntities);
    // The walk's own references keep them; the queue holds them no more.
    for (lmEntity* e : queue)
        Unhold(e);
    for (lmEntity* e : queue) {
        if (streaming) {
            // One queued here and then again by another scene is that
            // scene's to file.
            if (e->streamState == lmEntity::kQueuedAdd && e->scene == this)
                streaming->AddEntityToSegment(e);
            else if (e->streamState == lmEntity::kQueuedRemove)
                streaming->RemoveEntity(e);
        }
        if (e->streamState == lmEntity::kQueuedAdd)
            LetGo(e);  // not filed
        e->Release();
    }
}

void lmScene::LetGo(lmEntity* e)
{
    if (e->scene == this && !e->HeldWhereItSays())
        e->scene = nullptr;
}

bool lmScene::Holds(const lmEntity* e) const
{
    return e->IsHeldBy(this);
}

void lmScene::Hold(lmEntity* e)
{
    e->AddHeldPlace(this);
}

void lmScene::Unhold(lmEntity* e)
{
    e->DropHeldPlace(this);
}

void lmScene::CountHeldEntities()
{
    auto each = [this](const std::function<void(lmEntity*)>& f) {
        for (lmEntity* e : globalEntities)
            f(e);
        for (lmEntity* e : pendingEntities)
            f(e);
        for (const auto& entry : uidMap)
            if (entry.second)
                f(entry.second);
    };
    each([this](lmEntity* e) { e->ForgetHolder(this); });
    each([this](lmEntity* e) { Hold(e); });
}

void lmScene::DropQueuedEntities()
{
    for (lmEntity* e : pendingEntities) {
        if (e->streamState != lmEntity::kQueuedAdd)
            continue;
        // Already on the queue, which holds its reference: the queue then
        // unlinks it as any other removal.
        e->streamState = lmEntity::kQueuedRemove;
        e->scene = nullptr;
        const auto mapped = uidMap.find(e->uid);
        if (mapped != uidMap.end() && mapped->second == e) {
            uidMap.erase(mapped);
            Unhold(e);
            e->Release();
        }
    }
}

void lmScene::AddEntityStreaming(lmEntity* e, bool persist)
{
    if (!e)
        return;
    // The queue's reference first: the segment's may be the last one.
    e->AddRef();
    pendingEntities.push_back(e);
    Hold(e);
    // An entity filed in a segment leaves it now, as the queue files it
    // again: no segment lists an entity that waits to be filed.
    if (e->segment)
        e->segment->RemoveEntity(e);
    e->segment = nullptr;
    e->scene = this;
    e->global = false;
    e->SetStreamOut(true);
    e->SetStreamStep(true);
    e->SetStreamPersist(persist);
    e->SetInitialised(false);
    e->streamState = lmEntity::kQueuedAdd;
    if (!persist)
        return;
    if (e->uid == 0)
        e->uid = nextEntityUid++;
    else if (nextEntityUid < e->uid + 1u)
        nextEntityUid = e->uid + 1u;
    e->AddRef();
    lmEntity*& slot = uidMap[e->uid];
    lmEntity* old = slot;
    slot = e;
    Hold(e);
    if (old) {
        Unhold(old);
        LetGo(old);
        old->Release();
    }
}

// ---- the prepared list ----------------------------------------------------------

void lmScene::BeginPrepare()
{
    // Cleared before releasing: a release may run script code.
    const unsigned n = preparedCount;
    preparedCount = 0;
    for (unsigned i = 0; i < n; ++i) {
        asIScriptObject* o = prepared[i];
        prepared[i] = nullptr;
        if (o)
            o->Release();
    }
}

void lmScene::AddPreparedElement(lmEntity* e)
{
    asIScriptObject* o = e ? e->GetScriptObject() : nullptr;
    if (!o || preparedCount >= kPreparedCapacity)
        return;
    o->AddRef();
    prepared[preparedCount++] = o;
}

int lmScene::PrepareAll()
{
    BeginPrepare();
    for (lmEntity* e : globalEntities)
        AddPreparedElement(e);
    if (streaming)
        streaming->PrepareAll();
    return int(preparedCount);
}

int lmScene::PrepareStep()
{
    BeginPrepare();
    for (lmEntity* e : globalEntities) {
        if (e->global)
            AddPreparedElement(e);
    }
    if (streaming)
        streaming->PrepareStep();
    return int(preparedCount);
}

int lmScene::PrepareDraw(int camera)
{
    BeginPrepare();
    if (camera < 0 || camera >= int(cameras.size()))
        return 0;
    currentCamera = camera;
    if (renderScene)
        renderScene->SetCamera(cameras[size_t(camera)]);
    for (lmEntity* e : globalEntities) {
        if (e->global)
            AddPreparedElement(e);
    }
    if (streaming)
        streaming->PrepareDraw(cameras[size_t(camera)]);
    return int(preparedCount);
}

int lmScene::PrepareStepInitialise()
{
    BeginPrepare();
    for (lmEntity* e : pendingEntities) {
        if (!e->GetInitialised())
            AddPreparedElement(e);
    }
    for (lmEntity* e : pendingEntities)
        e->SetInitialised(true);
    return int(preparedCount);
}

int lmScene::PrepareStepStreamOut()
{
    BeginPrepare();
    if (streaming)
        streaming->PrepareStreamOut();
    for (lmEntity* e : pendingEntities) {
        if (e->streamState == lmEntity::kQueuedRemove)
            AddPreparedElement(e);
    }
    return int(preparedCount);
}

asIScriptObject* lmScene::GetPreparedElement(int i)
{
    if (i < 0 || unsigned(i) >= preparedCount)
        return nullptr;
    asIScriptObject* o = prepared[i];
    if (o)
        o->AddRef();
    return o;
}

asIScriptObject* lmScene::GetEntityByUid(unsigned uid)
{
    const auto it = uidMap.find(uid);
    if (it == uidMap.end() || !it->second)
        return nullptr;
    asIScriptObject* o = it->second->GetScriptObject();
    if (o)
        o->AddRef();
    return o;
}

lmSceneProp* lmScene::GetPropByUid(unsigned uid)
{
    return streaming ? streaming->GetPropByUid(uid) : nullptr;
}
