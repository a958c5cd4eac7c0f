#pragma once
// Installs what core needs of save states from the script side (the look-up
// behind WriteQueuedReference); called once at start-up, before any save.
void LmInstallSaveStates();
