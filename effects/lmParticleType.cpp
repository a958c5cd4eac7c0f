/*
 * Keeps a particle type's sprite ids and turns its bases and extras into the starting values of a
 * new particle. Sprite names and random draws both go through the engine, so a detached type can
 * still drop sprites but adds none by name and rolls nothing.
 */
#include "effects/lmParticleType.h"

#include "core/lmVector2.h"
#include "effects/lmParticle.h"
#include "effects/lmParticleEngine.h"

lmParticleType::lmParticleType(lmParticleEngine* engine_, uint32_t id_) : id(id_), engine(engine_) {}

lmParticleType::~lmParticleType()
{
    if (engine)
        engine->ForgetType(this);
}

void lmParticleType::AddSprite(const std::string& name)
{
    if (!engine)
        return;
    AppendSpriteId(engine->GetSpriteId(name));
}

void lmParticleType::AppendSpriteId(uint32_t spriteId)
{
    if (spriteId == 0)
        return;
    sprites.push_back(spriteId);
    // Renewed with each change of the list here, because the random pick and the name lookup bound
    // their index by this count alone.
    spriteCount = uint32_t(sprites.size());
}

void lmParticleType::RemoveSpriteAt(uint32_t i)
{
    if (i >= sprites.size())
        return;
    sprites.erase(sprites.begin() + i);
    spriteCount = uint32_t(sprites.size());
}

std::string lmParticleType::GetSpriteNameAt(uint32_t i) const
{
    if (i >= spriteCount || !engine)
        return std::string();
    return engine->GetSpriteName(sprites[i]);
}

void lmParticleType::InitialiseParticle(lmParticle* p)
{
    if (!engine || spriteCount == 0)
        return;
    lmParticleEngine& e = *engine;
    // The draws share the engine's generator, so their order is part of the result: moving one
    // shifts the values that follow.
    p->spriteId = sprites[e.DrawPick(spriteCount)];
    p->animationLength = e.GetAnimationLength(p->spriteId);
    p->loop = loop_animation;
    p->life = e.DrawExtra(life, life_add);
    p->frame = e.DrawExtra(frame, frame_add);
    p->frameSpeed = e.DrawExtra(frame_speed, frame_speed_add);
    p->rotation = e.DrawExtra(rotation, rotation_add);
    p->rotationSpeed = e.DrawExtra(rotation_speed, rotation_speed_add);
    p->windFactor = e.DrawExtra(wind_scale, wind_scale_add);
    // One roll serves both axes and the axis rolls are added to it: with the default properties
    // both scales are the same number from 0.8 to 1.2 before the flips.
    const float s = e.DrawExtra(scale, scale_add);
    p->scaleX = s;
    p->scaleY = s;
    p->scaleX = e.DrawExtra(x_scale, x_scale_add) + p->scaleX;
    p->scaleY = e.DrawExtra(y_scale, y_scale_add) + p->scaleY;
    if (flip_x)
        p->scaleX = p->scaleX * e.DrawCoin();
    if (flip_y)
        p->scaleY = p->scaleY * e.DrawCoin();
    lmVector2 g(0.0f, gravity);
    g.RotateDegrees(gravity_direction);
    p->gravityX = g.x;
    p->gravityY = g.y;
    p->frictionX = x_friction;
    p->frictionY = y_friction;
}
