#pragma once
// The engine's binary stream over a bit stream it does not own: byte code is
// written and read 8 bits at a time, so a dry run only counts it and a read
// beyond the end yields zero bytes instead of touching memory. After the
// first write the bit stream refuses, every write fails without reaching it:
// the engine's writer goes on calling, and the refusal is reported once.
#include <angelscript.h>

class lmBinaryObject;

class lmScriptByteCodeStream : public asIBinaryStream {
public:
    explicit lmScriptByteCodeStream(lmBinaryObject* stream) : stream(stream) {}

    int Read(void* ptr, asUINT size) override;
    int Write(const void* ptr, asUINT size) override;

    // Bytes asked for beyond the end of the stream (they read as zero).
    asUINT GetShortfall() const { return shortfall; }
    // Whether the bit stream refused a write: what was written is cut short.
    bool WriteRefused() const { return refused; }

private:
    lmBinaryObject* stream;
    asUINT shortfall = 0;
    bool refused = false;
};
