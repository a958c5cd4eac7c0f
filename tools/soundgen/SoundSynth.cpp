/*
 * Turns interleaved 16-bit samples into complete sound files held in a string, and makes sine
 * tones to feed them. The Vorbis path passes samples through libvorbis in chunks, collects the
 * packets into Ogg pages and appends those pages to the result; the WAVE path writes its header
 * field by field and then the samples. Nothing is kept between calls.
 */
#include "tools/soundgen/SoundSynth.h"

#include <vorbis/vorbisenc.h>

#include <cmath>

namespace {

void AppendPage(std::string& out, const ogg_page& page)
{
    out.append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
    out.append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
}

// Low byte first, as RIFF needs whatever the host's byte order: 0x1234 goes out as 34 12.
void Put16(std::string& out, uint32_t v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

void Put32(std::string& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

} // namespace

std::string TwEncodeOggVorbis(const std::vector<int16_t>& samples, int channels, int rate, float quality)
{
    // The frame count below divides by channels.
    if (channels < 1)
        return {};
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) {
        vorbis_info_clear(&info);
        return {};
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    // A fixed serial number keeps the output the same from run to run.
    ogg_stream_init(&stream, 0x7465);

    std::string out;
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    ogg_page page;
    // Flushing here ends the header pages, because Vorbis audio has to begin on a fresh page.
    while (ogg_stream_flush(&stream, &page) != 0)
        AppendPage(out, page);

    // An incomplete last frame is dropped: 5 samples in 2 channels give 2 frames.
    const size_t frames = samples.size() / size_t(channels);
    const size_t chunk = 4096;
    bool ended = false;
    for (size_t done = 0; !ended;) {
        const size_t n = frames - done < chunk ? frames - done : chunk;
        if (n == 0) {
            // A count of zero tells the encoder that the input is over, so it releases its
            // remaining blocks and marks the last packet. Empty input comes here on the first
            // pass.
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, int(n));
            for (size_t f = 0; f < n; ++f)
                for (int c = 0; c < channels; ++c)
                    buffer[c][f] = float(samples[(done + f) * channels + c]) / 32768.0f;
            vorbis_analysis_wrote(&dsp, int(n));
            done += n;
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    AppendPage(out, page);
                    if (ogg_page_eos(&page))
                        ended = true;
                }
            }
        }
        if (n == 0)
            ended = true;
    }
    while (ogg_stream_flush(&stream, &page) != 0)
        AppendPage(out, page);

    // The info goes last, since the dsp state still points to it.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

std::string TwEncodeWav16(const std::vector<int16_t>& samples, int channels, int rate)
{
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    std::string out = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36. Two stereo frames hold 8 data bytes, so 44 is written.
    Put32(out, 36 + dataBytes);
    out += "WAVEfmt ";
    Put32(out, 16);
    Put16(out, 1);
    Put16(out, uint32_t(channels));
    Put32(out, uint32_t(rate));
    Put32(out, uint32_t(rate * channels * 2));
    Put16(out, uint32_t(channels * 2));
    Put16(out, 16);
    out += "data";
    Put32(out, dataBytes);
    for (int16_t s : samples)
        Put16(out, uint16_t(s));
    return out;
}

std::vector<int16_t> TwSineTone(int frames, double hz, int rate, double amplitude, int channels, int only)
{
    std::vector<int16_t> out(size_t(frames) * channels, 0);
    const double step = 2.0 * M_PI * hz / rate;
    for (int f = 0; f < frames; ++f) {
        // The phase comes from the frame number, not a running sum, so rounding errors don't build
        // up. The amplitude is in sample units and has to stay within 32767 to fit.
        const auto v = int16_t(std::lround(amplitude * std::sin(step * f)));
        for (int c = 0; c < channels; ++c)
            if (only < 0 || c == only)
                out[size_t(f) * channels + c] = v;
    }
    return out;
}
