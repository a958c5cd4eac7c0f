#pragma once
// File helpers for names and bytes that come from outside (a link, a
// downloaded level, a level name a script passes on): such a name is only
// ever used as one file name inside a known folder, reads never block on a
// FIFO or device, and writes replace a file whole or leave it as it was.
//
// A name from outside (a reply, a link, a replay record) must be text
// whatever reads it: LmIsSafeFileName and LmIsPlainFileName. A name of a
// file already in the player's folders, as the game's scripts name it (a
// level, a save game, a level source), is the file's own and may be in any
// encoding (Latin-1, as an older download or a copy by hand leaves it):
// LmIsSafeLocalFileName and LmIsPlainLocalFileName keep it to its folder
// and refuse the control characters text can hold. Either is shown masked
// in the log (LmPrintable).
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// False for an empty name and for one holding '/', "..", a NUL byte or any
// other control character (LmHoldsControlCharacter).
bool LmIsSafeFileName(const std::string& name);
// In words, why LmIsSafeFileName refuses the name ("it holds a '/'", "it
// holds a control character", "it is not UTF-8" for bytes that are no text
// but hold no control, as a Latin-1 letter); null when it takes it.
const char* LmSafeFileNameFault(const std::string& name);

// False for an empty name, for "." and "..", and for one holding '/', a NUL
// byte or any other control character: the name stays one entry of its
// folder ("a..b" is allowed), and a listing of the folder shows it as text.
bool LmIsPlainFileName(const std::string& name);

// The same two rules for a local name: control characters are those of
// LmHoldsUtf8Control, and any other bytes, UTF-8 or not, are the name's.
bool LmIsSafeLocalFileName(const std::string& name);
bool LmIsPlainLocalFileName(const std::string& name);

// True when the text holds a control character: a byte below 0x20 (NUL, ESC,
// CR and LF among them), DEL (0x7F), or one of U+0080 to U+009F, written as
// UTF-8 or as a raw byte; any bytes that are not well-formed UTF-8
// (LmUtf8Sequence) count as one. Such a character in a file name would reach
// whatever shows the name (a log, a terminal, a list of levels) as a
// command, not as text.
bool LmHoldsControlCharacter(const std::string& text);

// True when the text holds a control character as UTF-8 writes it: a byte
// below 0x20, DEL (0x7F), or one of U+0080 to U+009F (C2 80 to C2 9F).
// Bytes that are not UTF-8 (a raw 0x80 to 0xFF alone) are not looked at.
bool LmHoldsUtf8Control(const std::string& text);

// Reads the whole of path, only when it is a regular file of at most
// maxBytes: the open does not block (a FIFO or device is refused at once).
// False, with nothing read, when it cannot be opened, is no regular file or
// is larger than maxBytes (errno is EFBIG then), so a cut file is never taken
// for the whole.
bool LmReadRegularFile(const std::string& path, size_t maxBytes, std::string* bytes);

// The first n bytes of a regular file (fewer when it is shorter), opened as
// above; for a magic, or n = 0 to ask whether it can be read at all.
bool LmReadRegularFileStart(const std::string& path, size_t n, std::string* bytes);

// Opens path for binary reading only when it is a regular file: the open
// does not block (a FIFO or device is refused at once), and the stream
// reads as any other afterwards. Null when it cannot be opened, or is no
// regular file, which *notRegular (when given) then tells. The caller
// closes the stream.
FILE* LmOpenRegularFile(const std::string& path, bool* notRegular = nullptr);

// Writes the bytes to a temporary file beside path and renames it over path,
// so a failure never leaves a cut or emptied file. With durable, the bytes
// reach the disk before the rename (for files whose loss after a power cut
// would cost the player). The file is readable by all (0644). False on any
// failure; the temporary is removed then.
bool LmWriteFileReplacing(const std::string& path, const void* bytes, size_t size, bool durable = false);

// Writes the bytes to a new file at path, never replacing what is there:
// through a temporary beside path that takes the name only while nothing
// holds it (renamed without replacing, or else linked). Where the file
// system supports neither, path is created only while nothing holds it and
// written; it is removed again when the write fails. The file is readable
// by all (0644). False on any failure, with errno telling why; *existed
// then tells whether path named something already (a file, a folder, a
// link), which is left as it was. No temporary is left behind.
bool LmWriteNewFile(const std::string& path, const void* bytes, size_t size, bool* existed);

// The same for content written as a stream: fill writes it to the open
// temporary and returns false when it fails. fill is not called when no
// temporary could be made beside path.
bool LmWriteFileReplacingWith(const std::string& path, const std::function<bool(FILE*)>& fill,
                              bool durable = false);

// For tests: LmWriteNewFile meets a file system that lacks its first ways,
// in their order (0 none, 1 renaming without replacing, 2 that and hard
// links), and with failCreatedWrite one where the write of a file it
// creates fails as a full disk's does.
void LmSetNewFileFaultsForTests(int waysLacking, bool failCreatedWrite);
