#pragma once
// Hooks the plug-in host into the script host, which cannot link this
// library: the plug-in engine starts when the game module is built, goes
// between the final collection and the main engine's release, is stepped and
// filtered with the main engine, and its compiler messages reach the game.
void LmInstallPluginHost();
