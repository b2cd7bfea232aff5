/*
 * Builds the complete help text as one string and leaves the printing to its caller. The parameter
 * options, delivery targets, preset count, render limit and largest block size are taken from the
 * tables and constants that define them, so these parts follow a change by themselves. Everything
 * else is fixed text, including the default block size, the codec bit rates and the exit statuses,
 * and has to be edited by hand when the behaviour changes.
 */
#include "RenderCommandLine.h"

#include "DeliveryTargets.h"
#include "ParameterTable.h"
#include "RenderJob.h"
#include "state/FactoryPresets.h"

juce::String renderUsage()
{
    ParameterTable parameters;
    juce::String targets;
    // The 24 leading blanks line the targets up with the continuation lines of the options around
    // them. A name is padded to 12 characters but not cut, so a longer one would shift the rest of
    // its line. Each entry ends with its own line break, because the text that follows the list
    // adds none.
    for (const auto& target : kDeliveryTargets)
        targets << "                        " << juce::String (target.name).paddedRight (' ', 12)
                << juce::String (target.loudnessLufs, 0) << " LUFS, " << juce::String (target.ceilingDbtp, 0) << " dBTP  ("
                << target.description << ")\n";

    // Neighbouring literals are joined before any + is applied, so a value placed in the middle
    // needs a + on both sides. Nothing puts a line break between the pieces: describeOptions() has
    // to end its last line itself, or --preset would run on behind it. An inserted number also
    // takes up room in a line wrapped by hand, so a constant with more digits makes that line
    // longer.
    return "Usage: nimbra-render [options] IN OUT\n"
           "       nimbra-render [options] IN1 IN2 ... OUT-FOLDER\n"
           "       nimbra-render --write-demo OUT.wav [--seconds N]\n"
           "\n"
           "Renders through Nimbra True Peak Limiter as a host running it in blocks of\n"
           "--block-size samples would; the output lines up with the input sample for\n"
           "sample and is exactly as long. The block size does not change the limiting\n"
           "(the Air stage differs between block sizes by float rounding only).\n"
           "Reads WAV, AIFF, FLAC, Ogg Vorbis, Ogg Opus and MP3, mono or stereo, 8 to\n"
           "384 kHz; writes WAV, AIFF or FLAC, by the output's extension.\n"
           "\n"
           "Parameters (values snap to the plug-in's steps; units may be appended):\n"
           + parameters.describeOptions()
           + "  --preset NAME|N       a factory preset by name or number (1-" + juce::String (kNumFactoryPresets) + ")\n"
             "  --preset-file FILE    a .nmb preset file\n"
             "  (the preset comes first, then the preset file, then single parameters)\n"
             "\n"
             "Delivery:\n"
             "  --target-lufs X       find the input gain that makes the output X LUFS integrated\n"
             "  --target NAME         the loudness and ceiling of a delivery specification;\n"
             "                        --target-lufs and --ceiling, when given, win:\n"
           + targets
           + "  --album               with several inputs: one input gain for all of them (their\n"
             "                        relative levels kept), the album measured as one\n"
             "                        programme for --target-lufs\n"
             "  --codec-check LIST    encode each render in memory and report the decoded true\n"
             "                        peak: aac, mp3, opus (FFmpeg's AAC, LAME and libopus at\n"
             "                        256, 320 and 160 kb/s; \"aac:128\" sets the rate;\n"
             "                        streaming services use encoders of their own)\n"
             "  --codec-safe          lower the ceiling in 0.1 dB steps (at most "
           + juce::String (RenderJob::kMaxCodecSafeRenders) + " renders) until every\n"
             "                        checked codec's decoded true peak is at or under the\n"
             "                        ceiling asked for (checks all three codecs if\n"
             "                        --codec-check is not given)\n"
             "\n"
             "Render:\n"
             "  --format F            float, 24 or 16 (default: float for WAV, 24 for AIFF and\n"
             "                        FLAC; 16-bit output is dithered; integer output clips)\n"
             "  --block-size N        host block size, 1 to " + juce::String (kMaxRenderBlockSize) + " (default 512)\n"
             "  --jobs N              renders at once (default: the number of cores); the\n"
             "                        output is the same for any N\n"
             "  --json                print the report as JSON\n"
             "  --help\n"
             "\n"
             "Exit status: 0 done, 1 a file could not be rendered, 2 a wrong command line,\n"
             "3 rendered but --codec-safe could not hold the ceiling, 130 interrupted.\n";
}
