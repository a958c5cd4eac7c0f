#pragma once
// The uid map of a replay: scene entity uid to replay entity index, one
// entry per uid in ascending uid order. It is flat, eight bytes an entry,
// where a tree would take 48: a record from outside may name millions.
#include <cstdint>
#include <utility>
#include <vector>

using lmSceneReplayUidMap = std::vector<std::pair<uint32_t, uint32_t>>;
