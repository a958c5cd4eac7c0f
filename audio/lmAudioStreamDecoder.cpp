#include "audio/lmAudioStreamDecoder.h"

#include "core/HackCout.h"

bool lmAudioStreamDecoder::Open(lmAudioStream* source, const ov_callbacks& calls)
{
    Close();
    stream = source;
    callbacks = &calls;
    if (!stream)
        return false;
    stream->position = 0;
    if (ov_open_callbacks(stream, &file, nullptr, 0, calls) != 0) {
        // The library has cleared what it opened; file is not to be used.
        lmDbg << "Audio: stream \"" << stream->name << "\" is not Ogg Vorbis data\n";
        return false;
    }
    const vorbis_info* info = ov_info(&file, -1);
    if (!info || info->channels < 1 || info->channels > 2 || info->rate < 1) {
        lmDbg << "Audio: stream \"" << stream->name << "\" has "
              << (info ? info->channels : 0) << " channels; streams play one or two\n";
        ov_clear(&file);
        return false;
    }
    open = true;
    section = 0;
    rate = int(info->rate);
    channels = info->channels;
    return true;
}

void lmAudioStreamDecoder::Close()
{
    if (open)
        ov_clear(&file);
    open = false;
}

bool lmAudioStreamDecoder::Jump()
{
    if (stream->loopSample != 0)
        return ov_pcm_seek_lap(&file, ogg_int64_t(stream->loopSample)) == 0;
    // Loop sample 0 reopens the bytes, which also resets a chained file.
    ov_clear(&file);
    open = false;
    stream->position = 0;
    if (ov_open_callbacks(stream, &file, nullptr, 0, *callbacks) != 0)
        return false;
    const vorbis_info* info = ov_info(&file, -1);
    if (!info || info->channels != channels) {
        ov_clear(&file);
        return false;
    }
    open = true;
    section = 0;
    return true;
}

uint32_t lmAudioStreamDecoder::Decode(char* out, uint32_t capacity, bool loop)
{
    if (!open)
        return 0;
    uint32_t filled = 0;
    bool jumped = false;
    while (filled < capacity) {
        int link = 0;
        const long got = ov_read(&file, out + filled, int(capacity - filled), 0, 2, 1, &link);
        if (got > 0 && link != section) {
            // A chained file may change its layout between links; what does
            // not match the opened channel count cannot be uploaded with it.
            const vorbis_info* info = ov_info(&file, link);
            if (!info || info->channels != channels)
                break;
            section = link;
        }
        if (got > 0) {
            filled += uint32_t(got);
            continue;
        }
        // One jump a piece at most: a loop section shorter than a piece ends
        // the piece early rather than seeking again and again, and a second
        // end straight after a jump means there is nothing to loop over.
        if (got < 0 || !loop || jumped || !Jump())
            break;
        jumped = true;
    }
    return filled;
}
