#include "MidiLearnSteps.h"
#include "ProcessorHarness.h"
#include "state/StoredNumbers.h"
#include "state/WellFormedUtf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

namespace
{
    juce::MemoryBlock save (KRNimbraAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    void restore (KRNimbraAudioProcessor& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    }

    juce::MemoryBlock blobOf (const juce::String& xml, int lengthAdjust = 0)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt (static_cast<int> (xml.getNumBytesAsUTF8()) + lengthAdjust);
        out << xml;
        out.writeByte (0);
        return block;
    }

    std::vector<float> values (ProcessorHarness& h)
    {
        std::vector<float> v;
        for (const auto& id : Parameters::allIDs())
            v.push_back (h.get (id));
        return v;
    }

    const char* kStateWithoutGain = R"(<?xml version="1.0" encoding="UTF-8"?> <parameters presetName="x"><PARAM id="ceiling" value="-3.0"/></parameters>)";
}

TEST (PluginState, RoundTripRestoresValuesNameAndMappingsInOrder)
{
    ProcessorHarness source;
    const float settings[] = { 3.5f, -1.5f, 42.0f, 17.0f, 9.5f, 0.0f, 0.0f, 4.0f };
    for (int i = 0; i < 8; ++i)
        source.set (Parameters::allIDs()[i], settings[i]);
    source.processor->apvts.state.setProperty ("presetName", "My Master", nullptr);
    auto& m = source.processor->midiLearnManager;
    for (auto [cc, id] : { std::pair { 7, Parameters::gainID }, std::pair { 3, Parameters::modeID } })
        learn (m, 2, cc, id);

    const auto blob = save (*source.processor);
    const auto* bytes = static_cast<const juce::uint8*> (blob.getData());
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    EXPECT_EQ (static_cast<size_t> (juce::ByteOrder::littleEndianInt (bytes + 4)), blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    ProcessorHarness target;
    restore (*target.processor, blob);
    EXPECT_EQ (values (target), values (source));
    EXPECT_EQ (target.processor->apvts.state.getProperty ("presetName").toString(), "My Master");
    EXPECT_EQ (target.processor->midiLearnManager.getMappings(), m.getMappings());
    EXPECT_EQ (m.getMappings().size(), 2u);
}

TEST (PluginState, RefusedBlobsChangeNothing)
{
    ProcessorHarness h;
    h.set (Parameters::gainID, 5.0f);
    const auto before = values (h);
    const auto good = save (*h.processor);
    const juce::String goodXml = juce::String::fromUTF8 (static_cast<const char*> (good.getData()) + 8, static_cast<int> (good.getSize()) - 9);

    const juce::MemoryBlock refused[] = {
        {},
        blobOf (R"(<?xml version="1.0"?> <OTHER><PARAM id="gain" value="-7.0"/></OTHER>)"),
        blobOf (goodXml.replace ("\"5.0", "\"-9.0").substring (0, goodXml.length() / 2)),
        juce::MemoryBlock (good.getData(), 8),
        blobOf (goodXml.replace ("\"5.0", "\"-9.0"), -static_cast<int> (goodXml.getNumBytesAsUTF8())),
    };
    for (const auto& blob : refused)
    {
        restore (*h.processor, blob);
        EXPECT_EQ (values (h), before);
    }
}

TEST (PluginState, AcceptsRootInAnyCaseAndKeepsMissingValues)
{
    ProcessorHarness h;
    h.set (Parameters::gainID, 5.0f);
    restore (*h.processor, blobOf (kStateWithoutGain));
    EXPECT_EQ (h.get (Parameters::ceilingID), -3.0f);
    EXPECT_EQ (h.get (Parameters::gainID), 5.0f);
    EXPECT_TRUE (h.processor->midiLearnManager.getMappings().empty());
}

TEST (PluginState, ALengthBeyondTheDataReadsWhatIsThere)
{
    ProcessorHarness h;
    restore (*h.processor, blobOf (kStateWithoutGain, 5000));
    EXPECT_EQ (h.get (Parameters::ceilingID), -3.0f);
}

TEST (PluginState, NonFiniteStoredValuesKeepTheCurrentValue)
{
    ProcessorHarness h;
    h.set (Parameters::gainID, 5.0f);
    h.set (Parameters::lookaheadID, 7.0f);
    restore (*h.processor, blobOf (R"(<?xml version="1.0"?> <PARAMETERS><PARAM id="gain" value="nan"/><PARAM id="lookahead" value="inf"/><PARAM id="ceiling" value="-2.0"/></PARAMETERS>)"));
    EXPECT_EQ (h.get (Parameters::gainID), 5.0f);
    EXPECT_EQ (h.get (Parameters::lookaheadID), 7.0f);
    EXPECT_EQ (h.get (Parameters::ceilingID), -2.0f);
}

// Random and mutated blobs: no crash or hang, and every parameter stays in range.
TEST (PluginState, SurvivesRandomAndMutatedBlobs)
{
    ProcessorHarness h;
    h.prepare (48000.0, 64);
    const auto good = save (*h.processor);
    std::mt19937 rng (99);
    std::uniform_int_distribution<int> byte (0, 255);

    for (int round = 0; round < 3000; ++round)
    {
        juce::MemoryBlock blob;
        if (round % 3 == 0)
        {
            blob.setSize (static_cast<size_t> (byte (rng) * 3));
            for (size_t i = 0; i < blob.getSize(); ++i)
                blob[i] = static_cast<char> (byte (rng));
            if (blob.getSize() >= 8 && round % 2 == 0)
                blob.copyFrom (good.getData(), 0, 4);
        }
        else
        {
            blob = good;
            const int mutations = 1 + byte (rng) % 8;
            for (int k = 0; k < mutations; ++k)
                blob[static_cast<size_t> (byte (rng) * 1000 + byte (rng)) % blob.getSize()] = static_cast<char> (byte (rng) % 3 == 0 ? byte (rng) : "0123456789.-eE<>\"/"[byte (rng) % 18]);
        }
        restore (*h.processor, blob);

        for (auto* parameter : h.processor->getParameters())
        {
            const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            const float value = ranged->convertFrom0to1 (ranged->getValue());
            ASSERT_TRUE (std::isfinite (value)) << round;
            ASSERT_GE (value, ranged->getNormalisableRange().start) << round;
            ASSERT_LE (value, ranged->getNormalisableRange().end) << round;
            const float raw = h.processor->apvts.getRawParameterValue (ranged->getParameterID())->load();
            ASSERT_TRUE (std::isfinite (raw)) << round;
        }
    }
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    h.processor->processBlock (buffer, midi);
}

// Long digit strings overflow JUCE's own number parsing; stored numbers are read strictly.
TEST (PluginState, StoredNumbersAreParsedStrictly)
{
    ProcessorHarness h;
    h.set (Parameters::gainID, 5.0f);
    h.set (Parameters::lookaheadID, 7.0f);
    restore (*h.processor, blobOf (R"(<?xml version="1.0"?> <PARAMETERS><PARAM id="gain" value="99999999999999999999999999"/>)"
                                   R"(<PARAM id="lookahead" value="12abc"/><PARAM id="ceiling" value=" -2.5 "/>)"
                                   R"(<MIDI_MAPPINGS><MAP cc="99999999999999" ch="1" param="gain"/><MAP cc="7" ch="2" param="mode"/></MIDI_MAPPINGS></PARAMETERS>)"));
    EXPECT_EQ (h.get (Parameters::gainID), 24.0f);
    EXPECT_EQ (h.get (Parameters::lookaheadID), 7.0f);
    EXPECT_EQ (h.get (Parameters::ceilingID), -2.5f);
    EXPECT_EQ (h.processor->midiLearnManager.getMappings(),
               (std::vector<MidiLearnManager::Mapping> { { -1, 1, "gain" }, { 7, 2, "mode" } }));
}

// The parameter store takes the first element carrying a parameter's id, of any
// type: its value is read as strictly as a PARAM's, and a restored state saves
// and restores to the same values.
TEST (PluginState, EntriesOfAnyTypeAreParsedStrictly)
{
    ProcessorHarness h, copy;
    h.set (Parameters::ceilingID, -3.0f);
    h.set (Parameters::gainID, 5.0f);
    restore (*h.processor, blobOf (R"(<?xml version="1.0"?> <PARAMETERS><PARAMX id="ceiling" value="-1e"/>)"
                                   R"(<OTHER id="gain" value="2.5"/></PARAMETERS>)"));
    EXPECT_EQ (h.get (Parameters::ceilingID), -3.0f);
    EXPECT_EQ (h.get (Parameters::gainID), 2.5f);

    restore (*copy.processor, save (*h.processor));
    EXPECT_EQ (copy.get (Parameters::ceilingID), -3.0f);
    EXPECT_EQ (copy.get (Parameters::gainID), 2.5f);
}

// The mappings element is written afresh at every save: an id on it must not
// bind a parameter, or the setting it held would be gone after the next save
// (found by fuzzing). Its mappings still load, and a PARAM after it still counts.
TEST (PluginState, AnIdOnTheMappingsElementBindsNoParameter)
{
    ProcessorHarness h, copy;
    h.set (Parameters::truePeakID, 1.0f);
    h.set (Parameters::gainID, 5.0f);
    restore (*h.processor, blobOf (R"(<PARAMETERS><MIDI_MAPPINGS id="truePeak" value="0.0"><MAP cc="7" ch="1" param="gain"/></MIDI_MAPPINGS>)"
                                   R"(<MIDI_MAPPINGS id="gain" value="2.0"/><PARAM id="gain" value="3.0"/></PARAMETERS>)"));
    EXPECT_EQ (h.get (Parameters::truePeakID), 1.0f);
    EXPECT_EQ (h.get (Parameters::gainID), 3.0f);
    const std::vector<MidiLearnManager::Mapping> mapped { { 7, 1, "gain" } };
    EXPECT_EQ (h.processor->midiLearnManager.getMappings(), mapped);

    restore (*copy.processor, save (*h.processor));
    EXPECT_EQ (values (copy), values (h));
    EXPECT_EQ (copy.processor->midiLearnManager.getMappings(), mapped);
}

// JUCE's XML parser reads past the end of text that is not valid UTF-8: such a
// blob is refused before it gets there.
TEST (PluginState, TextThatIsNotUtf8IsRefused)
{
    ProcessorHarness h;
    h.set (Parameters::gainID, 5.0f);
    const juce::String xml = R"(<?xml version="1.0"?> <PARAMETERS><PARAM id="gain" value="-3.0"/></PARAMETERS>)";
    juce::MemoryBlock blob;
    {
        juce::MemoryOutputStream out (blob, false);
        out.writeInt (0x21324356);
        out.writeInt (static_cast<int> (xml.getNumBytesAsUTF8()) + 1);
        out << xml;
        out.writeByte (static_cast<char> (0xF0)); // a lead byte with nothing after it
    }
    restore (*h.processor, blob);
    EXPECT_EQ (h.get (Parameters::gainID), 5.0f);

    // The same text, valid, restores.
    restore (*h.processor, blobOf (xml));
    EXPECT_EQ (h.get (Parameters::gainID), -3.0f);
}

// JUCE takes some malformed UTF-8 (here an overlong form inside an element
// name) and writes it back as bytes no parser takes: a state holding it saved
// and then failed to load, losing every setting. Such text is refused.
TEST (PluginState, MalformedUtf8ThatJuceWouldKeepIsRefused)
{
    ProcessorHarness h;
    h.set (Parameters::gainID, 5.0f);
    const std::string overlong = "<?xml version=\"1.0\"?> <PARAMETERS><PARAM id=\"gain\" value=\"7.0\"/>"
                                 "<PAR\xc1\xb2 id=\"x\"/></PARAMETERS>";
    juce::MemoryBlock blob;
    {
        juce::MemoryOutputStream out (blob, false);
        out.writeInt (0x21324356);
        out.writeInt (static_cast<int> (overlong.size()));
        out.write (overlong.data(), overlong.size());
        out.writeByte (0);
    }
    restore (*h.processor, blob);
    EXPECT_EQ (h.get (Parameters::gainID), 5.0f);

    // Whatever the live state holds saves to a state that loads back.
    ProcessorHarness copy;
    restore (*copy.processor, save (*h.processor));
    EXPECT_EQ (values (copy), values (h));
}

// JUCE's XML parser steps past the end of text that ends in a hexadecimal
// character reference: a reference must be complete, closed by ';'.
TEST (PluginState, IncompleteCharacterReferencesAreRefused)
{
    struct Case { const char* tail; bool accepted; };
    const Case cases[] = {
        { "<!-- &amp; &lt; &#65; &#x41; -->", true },
        { "&#x0", false }, // at the very end: read past it
        { "<!-- &#x41 -->", false },
        { "<!-- & -->", false },
        { "<!-- &amp -->", false },
        { "<!-- &#; -->", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tail);
        ProcessorHarness h;
        h.set (Parameters::gainID, 5.0f);
        restore (*h.processor, blobOf (juce::String (R"(<?xml version="1.0"?> <PARAMETERS><PARAM id="gain" value="-3.0"/></PARAMETERS>)") + c.tail));
        EXPECT_EQ (h.get (Parameters::gainID), c.accepted ? -3.0f : 5.0f);
    }
}

TEST (PluginState, Utf8IsCheckedAsUnicodeDefinesIt)
{
    struct Case { std::string bytes; bool wellFormed; };
    const Case cases[] = {
        { "plain text", true },
        { "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", true }, // two, three and four bytes
        { "\xef\xbf\xbf\xf4\x8f\xbf\xbf", true },                 // U+FFFF, U+10FFFF
        { "\xc1\xb2", false },                                     // overlong two bytes
        { "\xc0\xaf", false },
        { "\xe0\x80\xaf", false },                                 // overlong three bytes
        { "\xf0\x80\x80\xaf", false },                             // overlong four bytes
        { "\xed\xa0\x80", false },                                 // a surrogate
        { "\xf4\x90\x80\x80", false },                             // above U+10FFFF
        { "\xf5\x80\x80\x80", false },
        { "\x80", false },                                         // a lone continuation byte
        { "\xe2\x82", false },                                     // cut short
        { "\xe2\x28\xa1", false },                                 // a bad continuation byte
    };
    for (const auto& c : cases)
        EXPECT_EQ (isWellFormedUtf8 (c.bytes.data(), c.bytes.size()), c.wellFormed) << juce::String::toHexString (c.bytes.data(), static_cast<int> (c.bytes.size()));
}

// JUCE's XML parser loops forever on a processing instruction followed by text
// inside an element: such text is refused before it gets there. One before the
// root element, like the declaration, is harmless and accepted.
TEST (PluginState, ProcessingInstructionsAndRepeatedAttributesAreRefused)
{
    struct Row { const char* xml; bool accepted; };
    const Row rows[] = {
        { R"(<PARAMETERS><?x?>text<PARAM id="gain" value="-3.0"/></PARAMETERS>)", false },
        { R"(<PARAMETERS><PARAM id="gain" value="-3.0"><?x y?> </PARAM></PARAMETERS>)", false },
        { R"(<?xml version="1.0"?><?style x?> <PARAMETERS><PARAM id="gain" value="-3.0"/></PARAMETERS>)", true },
        // An attribute given twice: the copies disagree, so the state is refused.
        { R"(<PARAMETERS><PARAM id="gain" value="-3.0" d="x" value="7.0"/></PARAMETERS>)", false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.xml);
        ProcessorHarness h;
        h.set (Parameters::gainID, 5.0f);
        restore (*h.processor, blobOf (row.xml));
        EXPECT_EQ (h.get (Parameters::gainID), row.accepted ? -3.0f : 5.0f);
    }
}

// An element may carry any number of attributes; finding a repeated one must
// not take longer than reading them (a state of a few hundred KB once took hours).
TEST (PluginState, AnElementWithManyAttributesIsCheckedForRepeats)
{
    juce::String attributes;
    for (int i = 0; i < 20000; ++i)
        attributes << " a" << i << "=\"\"";

    for (const auto* repeat : { "", " a19999=\"x\"" })
    {
        ProcessorHarness h;
        h.set (Parameters::gainID, 5.0f);
        restore (*h.processor, blobOf ("<PARAMETERS><PARAM id=\"gain\" value=\"-3.0\"" + attributes + repeat + "/></PARAMETERS>"));
        EXPECT_EQ (h.get (Parameters::gainID), *repeat == 0 ? -3.0f : 5.0f);
    }
}

// Only the first mappings element counts; a state that holds more saves
// and restores to the same mappings.
TEST (PluginState, ASecondMappingsElementIsIgnoredAndNotSavedInPlaceOfTheFirst)
{
    ProcessorHarness h, copy;
    restore (*h.processor, blobOf (R"(<PARAMETERS><MIDI_MAPPINGS><MAP cc="7" ch="1" param="gain"/></MIDI_MAPPINGS>)"
                                   R"(<MIDI_MAPPINGS><MAP cc="3" ch="2" param="mode"/></MIDI_MAPPINGS></PARAMETERS>)"));
    const std::vector<MidiLearnManager::Mapping> first { { 7, 1, "gain" } };
    EXPECT_EQ (h.processor->midiLearnManager.getMappings(), first);

    restore (*copy.processor, save (*h.processor));
    EXPECT_EQ (copy.processor->midiLearnManager.getMappings(), first);
}

// The one strict parser of outside numbers, which the renderer's options use too.
TEST (PluginState, OutsideNumbersAreOneFiniteDecimalNumberOrNothing)
{
    struct Row { const char* text; std::optional<double> expected; };
    const Row rows[] = { { "5", 5.0 }, { " -2.5 ", -2.5 }, { "+1e3", 1000.0 }, { ".5", 0.5 }, { "+.5", 0.5 },
                         { "+-5", std::nullopt }, { "--5", std::nullopt }, { "0x10", std::nullopt }, { "inf", std::nullopt },
                         { "nan", std::nullopt }, { "1e999", std::nullopt }, { "12abc", std::nullopt }, { "1e", std::nullopt },
                         { "", std::nullopt }, { "+", std::nullopt }, { "1 2", std::nullopt } };
    for (const auto& row : rows)
        EXPECT_EQ (storednumbers::toFiniteDouble (row.text), row.expected) << '"' << row.text << '"';
}
