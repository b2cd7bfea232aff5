/*
 * Runs audio through an FFmpeg encoder and straight back through a decoder, and measures the true
 * peak of what comes out. A block passes through the resampler into a sample FIFO, leaves it in
 * frames of the encoder's size, and each packet is decoded and metered before the next is fetched.
 * Finishing drains the stages in that same order, since each may still hold audio for the one
 * after it. The first failure is kept as the pipeline's error, and from then on both feeding and
 * finishing give up at once.
 */
#include "CodecCheck.h"

#include <ebur128.h>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <cstring>
#include <mutex>

namespace
{
    struct CodecInfo
    {
        const char* name;
        const char* encoder; // FFmpeg's name for the encoder
        const char* decoder; // a decoder with float output, so overs show
        int defaultKbps;
        int minKbps;
        int maxKbps;
    };

    // Both bit rate limits are inclusive. Names are compared exactly and stand in lower case, so
    // parseCodecList() lowers its text before the lookup.
    constexpr CodecInfo kCodecs[] = {
        { "aac", "aac", "aac", 256, 16, 512 },
        { "mp3", "libmp3lame", "mp3float", 320, 32, 320 },
        // libopus takes at most 256 kb/s a channel: this holds for mono too.
        { "opus", "libopus", "opus", 160, 6, 256 },
    };

    // The result points into the constant table, so it stays valid for the whole run; null means
    // an unknown name.
    const CodecInfo* findCodec (const juce::String& name)
    {
        for (const auto& codec : kCodecs)
            if (name == codec.name)
                return &codec;
        return nullptr;
    }

    juce::String describeError (int code)
    {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror (code, text, sizeof (text));
        return text;
    }

    // The input's rate where the encoder takes it, else 48 kHz, else its first.
    int chooseSampleRate (const AVCodec& codec, int inputRate)
    {
        // The list ends with 0, and no list at all means that the encoder states no restriction.
        // With 48000, 24000 and 16000 listed, an input at 44100 finds no match in the first loop
        // and gets 48000 from the second.
        if (codec.supported_samplerates == nullptr)
            return inputRate;
        for (const int* rate = codec.supported_samplerates; *rate != 0; ++rate)
            if (*rate == inputRate)
                return inputRate;
        for (const int* rate = codec.supported_samplerates; *rate != 0; ++rate)
            if (*rate == 48000)
                return 48000;
        return codec.supported_samplerates[0];
    }

    AVSampleFormat chooseSampleFormat (const AVCodec& codec)
    {
        // Takes the first float format listed, planar or packed, so that the samples are not
        // rounded to integers on the way in. An encoder that lists none gets its first format, and
        // the resampler converts to it.
        if (codec.sample_fmts == nullptr)
            return AV_SAMPLE_FMT_FLTP;
        for (const auto* format = codec.sample_fmts; *format != AV_SAMPLE_FMT_NONE; ++format)
            if (*format == AV_SAMPLE_FMT_FLTP || *format == AV_SAMPLE_FMT_FLT)
                return *format;
        return codec.sample_fmts[0];
    }
}

ParsedCodecs parseCodecList (const juce::String& text)
{
    // Parsing stops at the first bad item, while codecs still holds the items before it, so a
    // caller has to look at error first. "aac,,mp3" is refused too, because the empty item between
    // the commas matches no codec.
    ParsedCodecs parsed;
    for (const auto& item : juce::StringArray::fromTokens (text, ",", {}))
    {
        const auto trimmed = item.trim().toLowerCase();
        const auto name = trimmed.upToFirstOccurrenceOf (":", false, false);
        const auto* info = findCodec (name);
        if (info == nullptr)
        {
            parsed.error = "--codec-check: \"" + item.trim() + "\" is not aac, mp3 or opus";
            return parsed;
        }
        for (const auto& earlier : parsed.codecs)
            if (earlier.name == name)
            {
                parsed.error = "--codec-check: " + name + " is named twice";
                return parsed;
            }

        CodecSpec spec { name, info->defaultKbps };
        if (trimmed.contains (":"))
        {
            // "256", "256k", "256kbps" or "256 kb/s".
            auto rate = trimmed.fromFirstOccurrenceOf (":", false, false).trim();
            // Drops one unit at most: "192 kb/s" becomes "192", while "192kk" leaves "192k", which
            // the digit test below refuses.
            for (const char* unit : { "kb/s", "kbps", "k" })
                if (rate.endsWith (unit))
                {
                    rate = rate.dropLastCharacters (static_cast<int> (std::strlen (unit))).trimEnd();
                    break;
                }
            // The length limit comes before getIntValue(), so the number is at most 9999 and
            // cannot overflow. Signs and decimal points fail the digit test. For mp3, 32 and 320
            // pass and 321 does not.
            if (! rate.containsOnly ("0123456789") || rate.isEmpty() || rate.length() > 4
                || rate.getIntValue() < info->minKbps || rate.getIntValue() > info->maxKbps)
            {
                parsed.error = "--codec-check: the bit rate of " + name + " must be from " + juce::String (info->minKbps) + " to "
                               + juce::String (info->maxKbps) + " kb/s, not \"" + rate + "\"";
                return parsed;
            }
            spec.bitRateKbps = rate.getIntValue();
        }
        parsed.codecs.push_back (spec);
    }
    // Text without a single item never enters the loop, so it has to be refused here.
    if (parsed.codecs.empty())
        parsed.error = "--codec-check: name at least one of aac, mp3 and opus";
    return parsed;
}

struct CodecCheck::Pipeline
{
    CodecSpec spec;
    int channels = 0;
    AVCodecContext* encoder = nullptr;
    AVCodecContext* decoder = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* decoded = nullptr;
    AVPacket* packet = nullptr;
    ebur128_state* meter = nullptr;
    uint8_t** converted = nullptr;
    // Samples per channel that converted has room for.
    int convertedCapacity = 0;
    int frameSize = 0;
    // Timestamp of the next frame, counted in samples at the encoder's rate.
    int64_t nextPts = 0;
    // Scratch space for measure(), kept between calls to reuse its memory.
    std::vector<float> interleaved;
    juce::String error;

    // Also runs on a pipeline that open() left half built: the FFmpeg free functions called
    // without a test accept members that are still null.
    ~Pipeline()
    {
        avcodec_free_context (&encoder);
        avcodec_free_context (&decoder);
        swr_free (&resampler);
        if (fifo != nullptr)
            av_audio_fifo_free (fifo);
        av_frame_free (&frame);
        av_frame_free (&decoded);
        av_packet_free (&packet);
        if (meter != nullptr)
            ebur128_destroy (&meter);
        freeConverted();
    }

    // The samples of all planes lie in one block that starts at converted[0], and the array of
    // plane pointers is a second allocation, so the block has to go first. The capacity of 0 makes
    // the next ensureConverted() allocate again.
    void freeConverted()
    {
        if (converted != nullptr)
            av_freep (&converted[0]);
        av_freep (&converted);
        convertedCapacity = 0;
    }

    // Stores only the first failure, so a precise message from deep in the chain is not
    // overwritten by a caller's more general one. A negative code adds FFmpeg's own text; 0 is
    // passed where there is none.
    bool fail (const juce::String& what, int code)
    {
        if (error.isEmpty())
            error = spec.name + ": " + what + (code < 0 ? " (" + describeError (code) + ")" : juce::String());
        return false;
    }

    // The order matters: the encoder has to be open before its frame size and extradata can be
    // read, and the decoder needs that extradata before it opens. A failure may return with some
    // members already set, which the destructor then frees.
    bool open (const CodecInfo& info, int numChannels, int inputRate)
    {
        channels = numChannels;
        const AVCodec* encoderCodec = avcodec_find_encoder_by_name (info.encoder);
        const AVCodec* decoderCodec = avcodec_find_decoder_by_name (info.decoder);
        if (encoderCodec == nullptr || decoderCodec == nullptr)
            return fail ("FFmpeg's " + juce::String (info.encoder) + " encoder or " + info.decoder + " decoder is not available", 0);

        encoder = avcodec_alloc_context3 (encoderCodec);
        decoder = avcodec_alloc_context3 (decoderCodec);
        frame = av_frame_alloc();
        decoded = av_frame_alloc();
        packet = av_packet_alloc();
        if (encoder == nullptr || decoder == nullptr || frame == nullptr || decoded == nullptr || packet == nullptr)
            return fail ("out of memory", 0);

        encoder->sample_rate = chooseSampleRate (*encoderCodec, inputRate);
        encoder->sample_fmt = chooseSampleFormat (*encoderCodec);
        encoder->bit_rate = static_cast<int64_t> (spec.bitRateKbps) * 1000;
        // With a tick of one sample, nextPts can simply grow by the frame size.
        encoder->time_base = AVRational { 1, encoder->sample_rate };
        av_channel_layout_default (&encoder->ch_layout, channels);
        if (const int code = avcodec_open2 (encoder, encoderCodec, nullptr); code < 0)
            return fail ("the encoder does not open", code);
        // A frame size of 0 means that the encoder takes frames of any length, so one is picked
        // here.
        frameSize = encoder->frame_size > 0 ? encoder->frame_size : 1024;

        decoder->sample_rate = encoder->sample_rate;
        av_channel_layout_copy (&decoder->ch_layout, &encoder->ch_layout);
        if (encoder->extradata_size > 0)
        {
            // The decoder gets a copy of its own, which avcodec_free_context() frees later, so it
            // must come from FFmpeg's allocator. The zeroed padding is needed because FFmpeg's bit
            // readers may read beyond the last byte.
            decoder->extradata = static_cast<uint8_t*> (av_mallocz (static_cast<size_t> (encoder->extradata_size) + AV_INPUT_BUFFER_PADDING_SIZE));
            if (decoder->extradata == nullptr)
                return fail ("out of memory", 0);
            std::copy_n (encoder->extradata, encoder->extradata_size, decoder->extradata);
            decoder->extradata_size = encoder->extradata_size;
        }
        if (const int code = avcodec_open2 (decoder, decoderCodec, nullptr); code < 0)
            return fail ("the decoder does not open", code);

        AVChannelLayout inputLayout {};
        av_channel_layout_default (&inputLayout, channels);
        // One converter changes both the sample rate and the sample format, while the channel
        // layout stays the same. Its input is planar float, the way add() passes JUCE's channels.
        int code = swr_alloc_set_opts2 (&resampler, &encoder->ch_layout, encoder->sample_fmt, encoder->sample_rate,
                                        &inputLayout, AV_SAMPLE_FMT_FLTP, inputRate, 0, nullptr);
        av_channel_layout_uninit (&inputLayout);
        if (code < 0 || (code = swr_init (resampler)) < 0)
            return fail ("the resampler does not open", code);

        // This size is only a start: av_audio_fifo_write() grows the FIFO when a block brings
        // more.
        fifo = av_audio_fifo_alloc (encoder->sample_fmt, channels, frameSize * 2);
        if (fifo == nullptr)
            return fail ("out of memory", 0);
        return true;
    }

    // Reallocates only when more room is needed. The old samples are lost then, which does no harm
    // because resample() moves them to the FIFO before it returns.
    bool ensureConverted (int samples)
    {
        if (samples <= convertedCapacity)
            return true;
        freeConverted();
        if (av_samples_alloc_array_and_samples (&converted, nullptr, channels, samples, encoder->sample_fmt, 0) < 0)
            return fail ("out of memory", 0);
        convertedCapacity = samples;
        return true;
    }

    // Null input with 0 samples asks the resampler for what it still holds, as finish() does at
    // the end.
    bool resample (const uint8_t** input, int numSamples)
    {
        // An upper bound that also counts samples held back from earlier calls; from 44.1 to 48
        // kHz, 441 new samples alone make 480. At least one sample is allocated, so converted is a
        // valid array even when nothing is due.
        const int room = swr_get_out_samples (resampler, numSamples);
        if (room < 0 || ! ensureConverted (std::max (room, 1)))
            return fail ("the resampler failed", room);
        const int produced = swr_convert (resampler, converted, room, input, numSamples);
        if (produced < 0)
            return fail ("the resampler failed", produced);
        if (produced > 0 && av_audio_fifo_write (fifo, reinterpret_cast<void**> (converted), produced) < produced)
            return fail ("out of memory", 0);
        return true;
    }

    // Encodes every whole frame waiting; at the end also the last part, padded with silence.
    bool encodeQueued (bool last)
    {
        // With a frame size of 1024 and 2500 samples waiting, two frames are encoded and 452
        // samples stay for the next call. If last is set, these 452 go out as well, followed by
        // 572 samples of silence.
        while (av_audio_fifo_size (fifo) >= frameSize || (last && av_audio_fifo_size (fifo) > 0))
        {
            // The encoder may still hold a reference to the previous buffer, so each pass drops
            // ours and gets a new one. This also resets the frame's fields, which is why they are
            // all set again.
            av_frame_unref (frame);
            frame->nb_samples = frameSize;
            frame->format = encoder->sample_fmt;
            frame->sample_rate = encoder->sample_rate;
            av_channel_layout_copy (&frame->ch_layout, &encoder->ch_layout);
            if (const int code = av_frame_get_buffer (frame, 0); code < 0)
                return fail ("out of memory", code);
            const int got = av_audio_fifo_read (fifo, reinterpret_cast<void**> (frame->extended_data), frameSize);
            if (got < frameSize)
                av_samples_set_silence (frame->extended_data, std::max (got, 0), frameSize - std::max (got, 0), channels, encoder->sample_fmt);
            frame->pts = nextPts;
            nextPts += frameSize;
            if (! encode (frame))
                return false;
        }
        return true;
    }

    // Sends one frame and passes on every packet that is ready. EAGAIN means that the encoder
    // wants more input, EOF that it is drained; reading up to that point makes room for the next
    // send. A null input starts the draining.
    bool encode (const AVFrame* input)
    {
        if (const int code = avcodec_send_frame (encoder, input); code < 0)
            return fail ("encoding failed", code);
        for (;;)
        {
            const int code = avcodec_receive_packet (encoder, packet);
            if (code == AVERROR (EAGAIN) || code == AVERROR_EOF)
                return true;
            if (code < 0)
                return fail ("encoding failed", code);
            const bool ok = decode (packet);
            av_packet_unref (packet);
            if (! ok)
                return false;
        }
    }

    // Works like encode(): one packet in, then every frame that is ready goes to the meter. Null
    // drains the decoder. EOF on sending means that it was drained before, which does not count as
    // a failure.
    bool decode (const AVPacket* input)
    {
        if (const int code = avcodec_send_packet (decoder, input); code < 0 && code != AVERROR_EOF)
            return fail ("decoding failed", code);
        for (;;)
        {
            const int code = avcodec_receive_frame (decoder, decoded);
            if (code == AVERROR (EAGAIN) || code == AVERROR_EOF)
                return true;
            if (code < 0)
                return fail ("decoding failed", code);
            const bool ok = measure (*decoded);
            av_frame_unref (decoded);
            if (! ok)
                return false;
        }
    }

    bool measure (const AVFrame& audio)
    {
        const int numChannels = audio.ch_layout.nb_channels;
        const auto format = static_cast<AVSampleFormat> (audio.format);
        // Integer samples would be clipped at full scale, hiding the very overs this check looks
        // for.
        if (format != AV_SAMPLE_FMT_FLTP && format != AV_SAMPLE_FMT_FLT)
            return fail ("the decoder gives samples that are not float", 0);
        // Created from the first decoded frame, so that channel count and rate are those the
        // decoder really gives. It stays null if no frame arrives.
        if (meter == nullptr)
        {
            meter = ebur128_init (static_cast<unsigned> (numChannels), static_cast<unsigned long> (audio.sample_rate), EBUR128_MODE_TRUE_PEAK);
            if (meter == nullptr)
                return fail ("the true-peak meter does not take the decoded audio", 0);
        }

        const auto frames = static_cast<size_t> (audio.nb_samples);
        if (format == AV_SAMPLE_FMT_FLT)
            return ebur128_add_frames_float (meter, reinterpret_cast<const float*> (audio.extended_data[0]), frames) == EBUR128_SUCCESS
                   || fail ("the true-peak meter failed", 0);

        // The meter takes interleaved samples, so the planes are woven together: in stereo, sample
        // 3 of channel 1 goes to index 3 * 2 + 1 = 7.
        interleaved.resize (frames * static_cast<size_t> (numChannels));
        for (int c = 0; c < numChannels; ++c)
        {
            const auto* plane = reinterpret_cast<const float*> (audio.extended_data[c]);
            for (size_t s = 0; s < frames; ++s)
                interleaved[s * static_cast<size_t> (numChannels) + static_cast<size_t> (c)] = plane[s];
        }
        return ebur128_add_frames_float (meter, interleaved.data(), frames) == EBUR128_SUCCESS || fail ("the true-peak meter failed", 0);
    }
};

CodecCheck::CodecCheck() : pipeline (std::make_unique<Pipeline>()) {}
// Defined here because deleting a Pipeline needs its full type, which the header only declares.
CodecCheck::~CodecCheck() = default;

std::unique_ptr<CodecCheck> CodecCheck::create (const CodecSpec& codec, int numChannels, double sampleRate, juce::String& error)
{
    // FFmpeg's notices would break the renderer's one-line messages; its errors come back as codes.
    static std::once_flag quiet;
    // The level applies to the whole process, not to this check alone.
    std::call_once (quiet, [] { av_log_set_level (AV_LOG_QUIET); });

    const auto* info = findCodec (codec.name);
    if (info == nullptr)
    {
        error = codec.name + " is not a codec the renderer checks";
        return nullptr;
    }
    std::unique_ptr<CodecCheck> check (new CodecCheck());
    // Set before open(), which takes the bit rate from it and, through fail(), the name for its
    // messages.
    check->pipeline->spec = codec;
    if (! check->pipeline->open (*info, numChannels, static_cast<int> (std::lround (sampleRate))))
    {
        error = check->pipeline->error;
        return nullptr;
    }
    return check;
}

// The block needs at least as many channels as create() was told, mono or stereo, at the rate
// given there. Samples that do not fill a frame wait in the FIFO for the next call.
bool CodecCheck::add (const juce::AudioBuffer<float>& block, int numSamples)
{
    auto& p = *pipeline;
    if (p.error.isNotEmpty())
        return false;
    const uint8_t* planes[2] = {};
    for (int c = 0; c < p.channels; ++c)
        planes[c] = reinterpret_cast<const uint8_t*> (block.getReadPointer (c));
    return p.resample (planes, numSamples) && p.encodeQueued (false);
}

// To be called once, after the last add(), because a drained encoder accepts no more frames.
std::optional<CodecResult> CodecCheck::finish()
{
    auto& p = *pipeline;
    // What the resampler still holds, then the last frame, then the codecs' own delay.
    const bool flushed = p.error.isEmpty() && p.resample (nullptr, 0) && p.encodeQueued (true) && p.encode (nullptr) && p.decode (nullptr);
    if (! flushed)
        return std::nullopt;

    CodecResult result;
    result.codec = p.spec;
    result.sampleRate = p.encoder->sample_rate;
    double peak = 0.0;
    for (unsigned c = 0; p.meter != nullptr && c < static_cast<unsigned> (p.decoder->ch_layout.nb_channels); ++c)
        if (double channelPeak = 0.0; ebur128_true_peak (p.meter, c, &channelPeak) == EBUR128_SUCCESS)
            peak = std::max (peak, channelPeak);
    // A linear peak of 1.0 is 0 dBTP, 0.5 is about -6.02 and 1.122 about +1. Silence has no
    // logarithm and becomes minus infinity, as does a run in which nothing was decoded.
    result.truePeakDbtp = peak > 0.0 ? 20.0 * std::log10 (peak) : -HUGE_VAL;
    return result;
}

juce::String CodecCheck::error() const
{
    return pipeline->error;
}
