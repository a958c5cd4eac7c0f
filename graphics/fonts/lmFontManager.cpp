/*
 * Keeps fonts in a map keyed by one string, so a lookup by name and size first joins the two with
 * "_", and holds the sprite buffer that text drawing asks for. Each manager enters its address in
 * a live set for its lifetime, which lets holders of an old pointer test it before use.
 */
#include "graphics/fonts/lmFontManager.h"

#include "core/HackCout.h"
#include "core/lmLiveSet.h"
#include "graphics/fonts/lmSpriteFont.h"
#include "graphics/sprites/lmSpriteManager.h"

lmFontManager::lmFontManager()
{
    lmLiveSet<lmFontManager>::Add(this);
}

lmFontManager::~lmFontManager()
{
    lmLiveSet<lmFontManager>::Remove(this);
    for (auto& entry : fonts)
        delete entry.second;
}

bool lmFontManager::IsLive(const lmFontManager* manager)
{
    return lmLiveSet<lmFontManager>::Contains(manager);
}

void lmFontManager::SPRITE_Initialise(lmSpriteManager* spriteManager)
{
    if (!spriteManager)
        return;
    spriteManager->CreateSpriteBuffer("font", kBufferSize, kBufferSize);
    buffer = spriteManager->GetSpriteBuffer("font");
}

lmSpriteFont* lmFontManager::GetSpriteFont(const std::string& name, unsigned size) const
{
    return GetSpriteFontByName(name + "_" + std::to_string(size));
}

lmSpriteFont* lmFontManager::GetSpriteFontByName(const std::string& fontName) const
{
    auto it = fonts.find(fontName);
    return it == fonts.end() ? nullptr : it->second;
}

void lmFontManager::AddSpriteFont(lmSpriteFont* font, const std::string& fontName)
{
    if (!font) {
        lmDbg << "Font \"" << fontName << "\" not registered: no font\n";
        return;
    }
    lmSpriteFont*& slot = fonts[fontName];
    // Registering the same font again must not delete it, or the slot would keep a freed pointer.
    if (slot != font)
        delete slot;
    slot = font;
}
