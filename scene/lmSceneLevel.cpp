// The scene's level entry points: loading a level by name and location kind,
// reloading it, saving it, backups, checkpoints and save games, each a fixed
// sequence over the scene, its streaming state and the level files. What
// each restoring operation resets:
//
//   step                     load    reload  backup  checkpoint  save game
//   name and kind set        yes     no      no      no          no
//   base regions unloaded    yes     no      no      no          no
//   level object from        file    file    backup  checkpoint  save game
//   collision layer 19       yes     yes     yes     no          no
//   layer order reset        yes     yes     yes     no          no
//   streaming reloaded       yes     yes     yes     yes         yes
//   queued entities dropped  yes     yes     yes     yes         yes
//   diff regions dropped     all     all     all     expanded    all, then read
//   collision shapes reset   yes     yes     yes     no          no
//   particles reset          yes     yes     yes     no          no
//   screenshot to renderer   yes     no      no      no          no
//   folders created          yes     no      no      no          no
#include "scene/lmScene.h"

#include "graphics/sprites/lmSpriteManager.h"

#include "core/HackCout.h"
#include "core/LmFiles.h"
#include "core/lmBinaryObject.h"
#include "core/lmImmutableRefBuffer.h"
#include "graphics/lmRenderScene.h"
#include "effects/lmParticleEngine.h"
#include "graphics/lmRenderer.h"
#include "scene/lmCollisionRegion.h"
#include "script/lmScript.h"
#include "streaming/lmSceneBlobBits.h"
#include "streaming/lmSceneMetadata.h"
#include "streaming/lmSceneRegionManager.h"
#include "streaming/lmSceneStreaming.h"

#include <cstdlib>
#include <cstring>

// ---- the screenshot ----------------------------------------------------------------

void lmScene::SetScreenshot(lmImmutableRefBuffer* png)
{
    if (png)
        png->AddRef();
    if (screenshot)
        screenshot->Release();
    screenshot = png;
}

void lmScene::SetScreenshotData(const unsigned char* data, unsigned size)
{
    lmImmutableRefBuffer* png = nullptr;
    if (data && size) {
        if (auto* copy = static_cast<unsigned char*>(std::malloc(size))) {
            std::memcpy(copy, data, size);
            png = lmImmutableRefBuffer::WrapBuffer(copy, size);
        }
    }
    SetScreenshot(png);
    if (png)
        png->Release();
}

const unsigned char* lmScene::GetScreenshotData() const
{
    return screenshot ? screenshot->GetData() : nullptr;
}

unsigned lmScene::GetScreenshotSize() const
{
    return screenshot ? screenshot->GetSize() : 0;
}

void lmScene::LoadScreenshotIntoSlot(uint32_t slot)
{
    // Silent when there is nothing to show; the manager ignores slots out of
    // range (a negative script int among them). A script's "shutdown()" runs
    // after the renderer, and its sprite manager, are gone.
    if (!screenshot || !lmSpriteManager::IsLive(spriteManager))
        return;
    spriteManager->SetScreenshotSlotPng(GetScreenshotData(), GetScreenshotSize(), slot);
}

// ---- loading ----------------------------------------------------------------------------

bool lmScene::NeedsLevel(const char* operation)
{
    if (streaming)
        return true;
    lmDbg << operation << " ignored: the scene was made without a level\n";
    return false;
}

void lmScene::LoadLevelOfKind(int kind, const std::string& name, asIScriptObject* levelObject)
{
    if (!NeedsLevel("Level load"))
        return;
    locationKind = kind;
    levelName = name;
    streaming->GetRegionManager()->UnloadAll();
    DropQueuedEntities();
    defaultCollisionLayer = kFilthLayer;
    if (renderScene)
        renderScene->ResetLayerOrder();
    streaming->Reload();
    streaming->UnloadDiff();
    streaming->LoadLevel(levelObject);
    collisionRegion->Reset();
    if (particleEngine)
        particleEngine->Reset();
    if (renderer)
        renderer->SetThumbnail(screenshot);
    lmSceneRegionManager::CreateDirectories();
}

void lmScene::LoadLevel(const std::string& name, asIScriptObject* o) { LoadLevelOfKind(0, name, o); }
void lmScene::LoadLevelDownload(const std::string& name, asIScriptObject* o) { LoadLevelOfKind(1, name, o); }
void lmScene::LoadLevelUser(const std::string& name, asIScriptObject* o) { LoadLevelOfKind(2, name, o); }
void lmScene::LoadLevelDlc(const std::string& name, asIScriptObject* o) { LoadLevelOfKind(3, name, o); }
void lmScene::LoadLevelFullPath(const std::string& name, asIScriptObject* o) { LoadLevelOfKind(5, name, o); }

void lmScene::ReloadLevel(asIScriptObject* levelObject)
{
    if (!NeedsLevel("Level reload"))
        return;
    DropQueuedEntities();
    defaultCollisionLayer = kFilthLayer;
    if (renderScene)
        renderScene->ResetLayerOrder();
    streaming->Reload();
    streaming->UnloadDiff();
    streaming->LoadLevel(levelObject);
    collisionRegion->Reset();
    if (particleEngine)
        particleEngine->Reset();
}

// ---- saving ---------------------------------------------------------------------------------

void lmScene::SaveLevel(asIScriptObject* levelObject)
{
    if (!NeedsLevel("Level save"))
        return;
    streaming->Save();
    if (renderer)
        SetScreenshot(renderer->GetThumbnail());
    streaming->CompileLevel(levelObject);
}

void lmScene::CompileLevel(asIScriptObject* levelObject)
{
    if (NeedsLevel("Level save"))
        streaming->CompileLevel(levelObject);
}

void lmScene::SaveState()
{
    if (streaming)
        streaming->SaveState();
}

// ---- backups and checkpoints ------------------------------------------------------------

lmImmutableRefBuffer* lmScene::SaveObjectBuffer(asIScriptObject* levelObject)
{
    auto write = [&](lmBinaryObject* out) {
        if (script && levelObject)
            script->SaveObjectBinaryScript(out, levelObject);
        else
            lmBlobBits::Put(out, 0, 4);
    };
    lmBinaryObject dry;
    dry.BeginDryRun();
    write(&dry);
    lmBinaryObject out(dry.GetByteCount());
    write(&out);
    const unsigned size = dry.GetByteCount();
    return lmImmutableRefBuffer::WrapBuffer(out.ReleaseData(), size);
}

void lmScene::LoadObjectBuffer(const lmImmutableRefBuffer* buffer, asIScriptObject* levelObject)
{
    if (!buffer || !levelObject || !script)
        return;
    lmBinaryObject in(buffer->GetData(), buffer->GetSize());
    script->LoadObjectBinaryScript(&in, levelObject);
}

void lmScene::SaveBackup(asIScriptObject* levelObject)
{
    if (!NeedsLevel("Backup"))
        return;
    lmImmutableRefBuffer* buffer = SaveObjectBuffer(levelObject);
    if (backupBlob)
        backupBlob->Release();
    backupBlob = buffer;
    streaming->Save();
}

void lmScene::LoadBackup(asIScriptObject* levelObject)
{
    if (!NeedsLevel("Backup load"))
        return;
    LoadObjectBuffer(backupBlob, levelObject);
    DropQueuedEntities();
    defaultCollisionLayer = kFilthLayer;
    if (renderScene)
        renderScene->ResetLayerOrder();
    streaming->Reload();
    streaming->UnloadDiff();
    collisionRegion->Reset();
    if (particleEngine)
        particleEngine->Reset();
}

void lmScene::SaveCheckpoint(bool writeSaveGame, const std::string& name, asIScriptObject* levelObject,
                             lmDataCache* cache)
{
    if (!NeedsLevel("Checkpoint"))
        return;
    lmImmutableRefBuffer* buffer = SaveObjectBuffer(levelObject);
    if (checkpointBlob)
        checkpointBlob->Release();
    checkpointBlob = buffer;
    streaming->SaveCheckpoint(writeSaveGame, name, levelObject, cache);
}

void lmScene::LoadCheckpoint(asIScriptObject* levelObject)
{
    if (!NeedsLevel("Checkpoint load"))
        return;
    LoadObjectBuffer(checkpointBlob, levelObject);
    DropQueuedEntities();
    streaming->LoadCheckpoint();
}

bool lmScene::LoadSaveGame(const std::string& name, asIScriptObject* levelObject, lmDataCache* cache)
{
    if (!NeedsLevel("Save game load"))
        return false;
    DropQueuedEntities();
    return streaming->LoadSaveGame(name, levelObject, cache);
}

// ---- figures ----------------------------------------------------------------------------

lmSceneLevelStats lmScene::GetLevelStats(unsigned level)
{
    return streaming ? streaming->GetLevelStats(level) : lmSceneLevelStats();
}

std::string lmScene::GetCurrentHash()
{
    return streaming ? streaming->GetCurrentHash() : lmSceneLevelHash().Text();
}

std::string lmScene::GetOriginalHash()
{
    return streaming ? streaming->GetOriginalHash() : lmSceneLevelHash().Text();
}

// ---- metadata ---------------------------------------------------------------------------

void lmScene::SaveMetadataBinary(lmBinaryObject* stream, uint32_t byteCount)
{
    lmSceneMetadata metadata;
    metadata.nextEntityUid = nextEntityUid;
    metadata.nextPropUid = nextPropUid;
    metadata.Write(stream, byteCount);
}

void lmScene::LoadMetadataBinary(lmBinaryObject* stream)
{
    // A block that is not one would zero the counters, and the uids after
    // them would collide with the level's: they stay as they are.
    lmSceneMetadata metadata;
    if (!metadata.Read(stream))
        return;
    nextEntityUid = metadata.nextEntityUid;
    nextPropUid = metadata.nextPropUid;
}

void lmScene::LoadMetadata()
{
    if (!LmIsPlainLocalFileName(levelName)) {
        lmDbg << "Could not open level metadata!\n";
        return;
    }
    std::string bytes;
    // Only the block at its start is read; a longer file of a later version
    // still loads.
    if (!LmReadRegularFileStart("content_src/levels/" + levelName + "/metadata", lmSceneMetadata::kSize, &bytes)) {
        lmDbg << "Could not open level metadata!\n";
        return;
    }
    lmBinaryObject in(reinterpret_cast<const unsigned char*>(bytes.data()), unsigned(bytes.size()));
    LoadMetadataBinary(&in);
}

void lmScene::SaveMetadata()
{
    lmBinaryObject out(lmSceneMetadata::kSize);
    SaveMetadataBinary(&out, lmSceneMetadata::kSize);
    if (!LmIsPlainLocalFileName(levelName) ||
        !LmWriteFileReplacing("content_src/levels/" + levelName + "/metadata", out.GetData(), lmSceneMetadata::kSize))
        lmDbg << "Error writing level metadata!\n";
}
