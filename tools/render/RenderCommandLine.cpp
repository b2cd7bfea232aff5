#include "RenderCommandLine.h"

#include "Parameters.h"

#include <cmath>

namespace
{
    constexpr int kMaxBlockSize = 8192;

    // The parameters' ranges and names, from the plug-in's own parameter set.
    class ParameterTable : private juce::AudioProcessor
    {
    public:
        ParameterTable() : state (*this, nullptr, "PARAMETERS", Parameters::createParameterLayout()) {}

        juce::RangedAudioParameter* find (const juce::String& id) { return state.getParameter (id); }

    private:
        const juce::String getName() const override { return {}; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        using juce::AudioProcessor::processBlock;
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}

        juce::AudioProcessorValueTreeState state;
    };

    std::optional<double> parseFiniteNumber (const juce::String& text)
    {
        const auto utf8 = text.trim().toStdString();
        if (utf8.empty())
            return std::nullopt;
        char* end = nullptr;
        const double value = std::strtod (utf8.c_str(), &end);
        if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
            return std::nullopt;
        return value;
    }

    std::optional<SampleFormat> parseFormat (const juce::String& text)
    {
        const auto word = text.trim().toLowerCase();
        if (word == "float" || word == "32" || word == "32f" || word == "float32")
            return SampleFormat::Float32;
        if (word == "24")
            return SampleFormat::Pcm24;
        if (word == "16")
            return SampleFormat::Pcm16;
        return std::nullopt;
    }
}

juce::String renderUsage()
{
    return "Usage: nimbra-render [options] IN.wav OUT.wav\n"
           "       nimbra-render [options] IN1.wav IN2.wav ... OUT-FOLDER\n"
           "       nimbra-render --write-demo OUT.wav [--seconds N]\n"
           "\n"
           "Renders through Nimbra True Peak Limiter; the output lines up with the input\n"
           "sample for sample and is exactly as long. WAV and AIFF, mono or stereo.\n"
           "\n"
           "Parameters (the plug-in's defaults unless given):\n"
           "  --gain DB            input gain, -24 to 24 dB\n"
           "  --ceiling DBTP       -24 to 0 dBTP\n"
           "  --release PERCENT    1 to 100 %\n"
           "  --attack PERCENT     1 to 100 %\n"
           "  --lookahead MS       2 to 20 ms\n"
           "  --air on|off\n"
           "  --true-peak on|off\n"
           "  --mode NAME          Modern, Classic, Warm, Punch, Loud (or 0-4)\n"
           "  --preset NAME|N      a factory preset by name or number (1-250)\n"
           "  --preset-file FILE   a .nmb preset file\n"
           "  (a preset is applied first, then the preset file, then single parameters)\n"
           "\n"
           "Render:\n"
           "  --target-lufs X      find the input gain that makes the output X LUFS integrated\n"
           "  --format F           float, 24 or 16 (default: float for WAV, 24 for AIFF;\n"
           "                       16-bit output is dithered)\n"
           "  --block-size N       host block size, 1 to 8192 (default 512)\n"
           "  --json               print the report as JSON\n"
           "  --help\n";
}

ParsedCommand parseRenderCommandLine (const juce::StringArray& arguments, const juce::File& workingDirectory)
{
    ParsedCommand parsed;
    auto& command = parsed.command;
    ParameterTable parameters;
    juce::StringArray positional;

    for (int i = 0; i < arguments.size(); ++i)
    {
        auto argument = arguments[i];
        if (! argument.startsWith ("--") || argument == "--")
        {
            positional.add (argument);
            continue;
        }

        auto name = argument.substring (2);
        juce::String value;
        bool hasValue = false;
        if (name.contains ("="))
        {
            value = name.fromFirstOccurrenceOf ("=", false, false);
            name = name.upToFirstOccurrenceOf ("=", false, false);
            hasValue = true;
        }

        if (name == "help" || name == "json")
        {
            (name == "help" ? command.help : command.json) = true;
            continue;
        }

        if (! hasValue)
        {
            if (i + 1 >= arguments.size())
            {
                parsed.error = "--" + name + " needs a value";
                return parsed;
            }
            value = arguments[++i];
        }

        if (const auto id = parameterIDForOption (name); id.isNotEmpty())
        {
            const auto result = parseParameterValue (*parameters.find (id), value);
            if (result.error.isNotEmpty())
            {
                parsed.error = result.error;
                return parsed;
            }
            command.setup.values[id] = result.value;
        }
        else if (name == "preset")
        {
            command.setup.factoryPreset = findFactoryPreset (value);
            if (! command.setup.factoryPreset)
            {
                parsed.error = "--preset: \"" + value + "\" is neither a factory preset's name nor a number from 1 to 250";
                return parsed;
            }
        }
        else if (name == "preset-file")
        {
            command.setup.presetFile = workingDirectory.getChildFile (value);
        }
        else if (name == "block-size")
        {
            const auto size = parseFiniteNumber (value);
            if (! size || *size != std::floor (*size) || *size < 1 || *size > kMaxBlockSize)
            {
                parsed.error = "--block-size: \"" + value + "\" is not a whole number from 1 to " + juce::String (kMaxBlockSize);
                return parsed;
            }
            command.blockSize = static_cast<int> (*size);
        }
        else if (name == "format")
        {
            command.format = parseFormat (value);
            if (! command.format)
            {
                parsed.error = "--format: \"" + value + "\" is not float, 24 or 16";
                return parsed;
            }
        }
        else if (name == "target-lufs")
        {
            command.targetLufs = parseFiniteNumber (value);
            if (! command.targetLufs || *command.targetLufs < -70.0 || *command.targetLufs > 0.0)
            {
                parsed.error = "--target-lufs: \"" + value + "\" is not a loudness from -70 to 0 LUFS";
                return parsed;
            }
        }
        else if (name == "write-demo")
        {
            command.writeDemo = true;
            command.output = workingDirectory.getChildFile (value);
        }
        else if (name == "seconds")
        {
            const auto seconds = parseFiniteNumber (value);
            if (! seconds || *seconds < 1.0 || *seconds > 600.0)
            {
                parsed.error = "--seconds: \"" + value + "\" is not a length from 1 to 600 s";
                return parsed;
            }
            command.demoSeconds = *seconds;
        }
        else
        {
            parsed.error = "unknown option --" + name + " (see --help)";
            return parsed;
        }
    }

    if (command.help)
        return parsed;

    if (command.writeDemo)
    {
        if (! positional.isEmpty())
            parsed.error = "--write-demo takes no other files";
        return parsed;
    }

    if (positional.size() < 2)
    {
        parsed.error = positional.isEmpty() ? "no input file given (see --help)" : "no output file given (see --help)";
        return parsed;
    }

    for (int i = 0; i < positional.size() - 1; ++i)
        command.inputs.push_back (workingDirectory.getChildFile (positional[i]));
    command.output = workingDirectory.getChildFile (positional[positional.size() - 1]);
    return parsed;
}
