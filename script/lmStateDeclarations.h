#pragma once
// Declarations that a save state names (types, functions, methods) are read
// by a script engine's parser, which makes a template instance for each
// template list it meets ("array<T>", "T[]") that the engine does not have
// yet, and keeps it with its functions for as long as the engine lives. A
// load therefore pays for those instances before the parser sees the text,
// and parses each text once: a state's cost stays bounded by its size
// (lmCheckpoint::Spend), whatever its declarations nest.
#include <cstdint>
#include <initializer_list>
#include <string>

class lmCheckpoint;

// Template lists one declaration of a state may hold: more than a game
// declares in one type or one function. A declaration with more is refused.
constexpr uint32_t kMaxStateTemplateLists = 32;
// What one template instance that a parse makes costs its engine (the type
// and its functions: about 24 KiB measured), rounded up.
constexpr uint64_t kTemplateInstanceBytes = uint64_t(32) << 10;

// The template lists of a declaration: its '<' and '[' characters, one for
// each instance its parse may make.
uint32_t LmTemplateLists(const std::string& declaration);

// Pays for the instances a declaration's parse may make, before it runs.
// False, with one line on the debug stream, when it holds more lists than
// kMaxStateTemplateLists or the load cannot pay for them.
bool LmPayForDeclaration(lmCheckpoint& checkpoint, const std::string& declaration);

// A key of such look-ups from its parts, each of which may hold any bytes
// (every part is prefixed with its length, so no two lists of parts meet).
std::string LmLookupKey(std::initializer_list<std::string> parts);

// What a look-up of this load found (a parse, by a key naming the engine,
// the module and the text): true with `found` when it ran before in this
// load, so that each runs and is paid for once.
bool LmFoundBefore(lmCheckpoint& checkpoint, const std::string& key, void*& found);
void LmNoteFound(lmCheckpoint& checkpoint, const std::string& key, void* found);
