#pragma once
// Blocks the script engine and its add-ons hold (objects, arrays,
// dictionaries, values): a graph that is saved, loaded and released must
// leave this where it found it. Counted from the start of the test process.
namespace twsave {

long LiveScriptBlocks();

} // namespace twsave
