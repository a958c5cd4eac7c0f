#pragma once
// Plug-in blobs this installation compiled. The script library's byte-code
// loader trusts its input (corrupt byte code crashes it), so a blob is only
// loaded when it is one of ours: its SHA-256, taken over the name of the
// library build and the blob's bytes, is on the user's list
// "user/plugin_blobs" (one lower-case hex digest a line, the newest 4096
// kept), which every compilation adds to. A blob from anywhere else (a
// download, another build, another user, a changed byte) is refused.
// Save states call LmIsTrustedPluginBlob before they load a plug-in module.
#include <string>

// The digest (64 hex digits) the list keeps for the blob.
std::string LmPluginBlobDigest(const std::string& blob);
// Adds the blob to the list (in this process at once, on disk when the user
// directory exists).
void LmTrustPluginBlob(const std::string& blob);
bool LmIsTrustedPluginBlob(const std::string& blob);
