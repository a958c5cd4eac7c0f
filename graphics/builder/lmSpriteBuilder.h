#pragma once
// Builds a sprite set from artwork: queued sources are read from
// "content_src/sprites/" (or PNG bytes), cut into frames and trimmed, packed
// into one sheet of 100-pixel cells, cut into 102 x 102 bordered pages, and
// turned into the sprites and pages of the target set, which is then written
// to "content/sprites/<name>". Scripts hold it as lm_sprite_builder.
#include "core/lmRectangle.h"
#include "core/lmRefCounted.h"
#include "graphics/builder/lmSpriteSetAddElement.h"
#include "graphics/builder/lmSpriteSetBuildElement.h"
#include "graphics/sprites/lmSpriteSetPage.h"

#include <cstdint>
#include <string>
#include <vector>

class lmSpriteManager;
class lmSpriteSet;

class lmSpriteBuilder : public lmRefCounted {
public:
    static const int kPageContentSize = 100;
    static const int kPageBorder = 1;

    lmSpriteBuilder(const std::string& name, lmSpriteManager* spriteManager, bool load);
    ~lmSpriteBuilder() override;
    lmSpriteBuilder(const lmSpriteBuilder&) = delete;
    lmSpriteBuilder& operator=(const lmSpriteBuilder&) = delete;

    // Queueing (script methods of lm_sprite_builder).
    void SetPath(const std::string& path);
    void Add(int x, int y, const std::string& name);
    void AddRaw(int x, int y, const std::string& name, const std::string& bytes);
    void AddForceLength(int x, int y, const std::string& name, unsigned length);
    void AddTile(unsigned n);
    void AddFilth();

    // Rebuilds the set when the stored one holds fewer sprites than were
    // queued, or always for a set without a file.
    void Build();
    // Unloads the target set, reads every source again, packs, pages,
    // remakes the sprites and writes the file. Also used by content tools.
    void Rebuild();

    // The build steps, shared with the font builder and with tests.
    void BuildSprite(lmSpriteSetAddElement& element);
    void BuildTile(lmSpriteSetAddElement& element, unsigned scale);
    void BuildFilth(lmSpriteSetAddElement& element);
    std::vector<lmSpriteSetFrameElement> FindFrames(lmSpriteSetAddElement& element);
    std::vector<lmSpriteSetFrameElement> FindTiles(lmSpriteSetAddElement& element, unsigned scale);
    std::vector<lmSpriteSetFrameElement> FindFilth(lmSpriteSetAddElement& element);
    static void FindSolidFrames(lmSpriteSetBuildElement& element);
    static lmRectangle<int> PackFrames(lmSpriteSetBuildElement& element);
    void PackSprites();
    void GeneratePages();
    void UpdateSpriteSet();

    // Clears what one build leaves behind (build list, pages, sheet extent),
    // so that the next build starts from the queued sources alone.
    void ResetBuildState();

    const std::string& GetName() const { return name; }
    lmSpriteSet* GetSpriteSet() const { return spriteSet; }
    lmSpriteManager* GetSpriteManager() const { return spriteManager; }
    const std::string& GetPathPrefix() const { return pathPrefix; }
    std::vector<lmSpriteSetAddElement>& GetAddList() { return addList; }
    std::vector<lmSpriteSetBuildElement>& GetBuildList() { return buildList; }
    const std::vector<lmSpriteSetPage>& GetPages() const { return pages; }
    const lmRectangle<int>& GetSheetExtent() const { return sheetExtent; }
    uint32_t GetPageCount() const { return pageCount; }
    // The set's page index of this build's first page (pages already in
    // the set stay in front of the new ones).
    uint32_t GetPageBase() const { return pageBase; }

protected:
    // True, after one debug line, when the sprite manager this builder was
    // made with has been destroyed (and its target set with it): scripts may
    // keep a builder past the renderer.
    bool SpritesGone(const char* what) const;
    void Queue(int x, int y, uint32_t kind, uint32_t forced, const std::string& elementName,
               const std::string& elementPath, bool raw, const std::string& bytes);
    void AppendBuildElement(lmSpriteSetAddElement& element, std::vector<lmSpriteSetFrameElement> frames,
                            uint32_t frameCountOverride);

    std::string name;
    lmSpriteManager* spriteManager;
    lmSpriteSet* spriteSet = nullptr;
    std::string pathPrefix;
    std::vector<lmSpriteSetAddElement> addList;
    int pageContentSize = kPageContentSize;
    int pageBorder = kPageBorder;
    uint32_t pageCount = 0;
    lmRectangle<int> sheetExtent;
    std::vector<lmSpriteSetBuildElement> buildList;
    std::vector<lmSpriteSetPage> pages;
    uint32_t pageBase = 0;
};
