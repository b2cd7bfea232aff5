/*
 * Checks where a plugin's resource folder is looked up, how a folder of artwork is decoded, and
 * when the copy shared by the editors comes into being. The tests build small folder trees and PNG
 * files under a temporary root, then inspect the paths or images that come back. The shared copy
 * outlives the test that made it, so the check that nothing is decoded before the first editor
 * opens runs in a child process, which reports through its exit code and stderr.
 */
#include "editor/AssetLibrary.h"
#include "editor/ResourcesFolder.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

namespace
{
    struct TempFolder
    {
        // createTempFile only picks an unused name, so the folder has to be made here. root is
        // declared last but is already set, because member initialisers run before the constructor
        // body.
        TempFolder() { root.createDirectory(); }
        ~TempFolder() { root.deleteRecursively(); }
        juce::File root = juce::File::createTempFile ("nimbra-assets");
    };

    void writePng (const juce::File& file, int width, int height)
    {
        file.getParentDirectory().createDirectory();
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::PNGImageFormat png;
        juce::FileOutputStream out (file);
        // FileOutputStream opens an existing file at its end. Without the rewind and truncate, a
        // second write to the same path would append after the old PNG, and the old image would
        // still be the one decoded.
        out.setPosition (0);
        out.truncate();
        png.writeImageToStream (image, out);
    }
}

TEST (ResourcesFolder, FollowsTheBundleLayouts)
{
    TempFolder temp;
    const auto contents = temp.root.getChildFile ("X.component/Contents");
    const auto executable = contents.getChildFile ("MacOS/X");
    contents.getChildFile ("MacOS").createDirectory();

    // With no Resources entry at all, the executable's own folder is the fallback.
    EXPECT_EQ (resourcesFolderFor (executable), contents.getChildFile ("MacOS"));

    // A plain file named "Resources" is skipped.
    contents.getChildFile ("Resources").create();
    EXPECT_EQ (resourcesFolderFor (executable), contents.getChildFile ("MacOS"));

    contents.getChildFile ("MacOS/Resources").createDirectory();
    EXPECT_EQ (resourcesFolderFor (executable), contents.getChildFile ("MacOS/Resources"));

    // The plain file has to go before a folder of the same name can be made. After that both
    // Resources folders exist, and the one directly under Contents wins over the one beside the
    // executable.
    contents.getChildFile ("Resources").deleteFile();
    contents.getChildFile ("Resources").createDirectory();
    EXPECT_EQ (resourcesFolderFor (executable), contents.getChildFile ("Resources"));
}

TEST (AssetLibrary, DecodesWhatIsThereAndLeavesMissingImagesNull)
{
    TempFolder temp;
    const auto strips = temp.root.getChildFile ("Filmstrips");
    writePng (temp.root.getChildFile ("Nimbra Base Image.png"), 96, 54);
    // Part 2 is left out on purpose: the gap must stay at index 2, and part 3 must not slide down
    // into it.
    for (int n : { 0, 1, 3 })
        writePng (strips.getChildFile ("Knob Movement - Gain_part" + juce::String (n) + ".png"), 8, 32 * 8);
    writePng (strips.getChildFile ("Mode Movement.png"), 10, 50);
    // This file exists but cannot be decoded, while the ceiling strip is absent altogether. Both
    // cases must end as a null image.
    strips.getChildFile ("Knob Movement - Attack.png").replaceWithText ("not a PNG");

    const AssetLibrary library (temp.root);
    EXPECT_EQ (library.baseImage.getWidth(), 96);
    EXPECT_TRUE (library.gainKnobParts[0].isValid());
    EXPECT_TRUE (library.gainKnobParts[1].isValid());
    EXPECT_FALSE (library.gainKnobParts[2].isValid());
    EXPECT_TRUE (library.gainKnobParts[3].isValid());
    EXPECT_EQ (library.modeStrip.getHeight(), 50);
    EXPECT_FALSE (library.ceilingKnob.isValid());
    EXPECT_FALSE (library.attackKnob.isValid());
}

TEST (AssetLibrary, EditorsDecodeEachFolderOnce)
{
    TempFolder temp;
    writePng (temp.root.getChildFile ("Nimbra Base Image.png"), 96, 54);
    AssetLibrary::setEditorsFolder (temp.root);
    const auto& first = AssetLibrary::forEditors();
    EXPECT_EQ (first.baseImage.getWidth(), 96);

    // Later editors get the same pixels, even once a file has changed on disk.
    writePng (temp.root.getChildFile ("Nimbra Base Image.png"), 48, 27);
    const auto& later = AssetLibrary::forEditors();
    // Comparing addresses shows that the same object is handed out, not an equal copy. The width
    // of 96 instead of the rewritten 48 shows that the file was not read again.
    EXPECT_EQ (&later, &first);
    EXPECT_EQ (later.baseImage.getWidth(), 96);
}

namespace
{
    bool everyImageIsValid (const AssetLibrary& assets)
    {
        for (const auto* image : { &assets.baseImage, &assets.ceilingKnob, &assets.releaseKnob, &assets.attackKnob, &assets.lookaheadKnob,
                                   &assets.truePeakToggle, &assets.airToggle, &assets.modeStrip })
            if (! image->isValid())
                return false;
        return std::all_of (assets.gainKnobParts.begin(), assets.gainKnobParts.end(), [] (const juce::Image& i) { return i.isValid(); });
    }

    [[noreturn]] void fail (const char* why)
    {
        // The death test captures stderr, so this text appears in its failure report; exit code 1
        // fails the expected code 0.
        std::fprintf (stderr, "%s\n", why);
        std::exit (1);
    }

    // Runs in a process of its own, so that no earlier test has opened an editor.
    [[noreturn]] void openEditorsInAFreshProcess()
    {
        AssetLibrary::setEditorsFolder (juce::File (NIMBRA_BUILT_RESOURCES));

        // One processor plays a block and round-trips its state, and a second one is merely
        // constructed. None of that may trigger decoding.
        KRNimbraAudioProcessor playing;
        playing.setPlayConfigDetails (2, 2, 48000.0, 512);
        playing.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> block (2, 512);
        block.clear();
        juce::MidiBuffer midi;
        playing.processBlock (block, midi);
        juce::MemoryBlock state;
        playing.getStateInformation (state);
        playing.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        KRNimbraAudioProcessor silent;
        if (AssetLibrary::anyDecodedForEditors())
            fail ("artwork decoded without an editor");

        // An editor on an instance that has seen no audio yet.
        std::unique_ptr<juce::AudioProcessorEditor> first (silent.createEditor());
        first->setSize (960, 540);
        const auto* decoded = &AssetLibrary::forEditors();
        if (! everyImageIsValid (*decoded))
            fail ("an image is missing from the first editor");
        const auto shot = first->createComponentSnapshot (first->getLocalBounds());
        if (shot.getPixelAt (480, 100) == juce::Colour (0xFF000000))
            fail ("the first editor shows no artwork");

        // The first editor is destroyed before the second opens, on another processor, so the
        // images must survive a moment with no editor open.
        first.reset();
        std::unique_ptr<juce::AudioProcessorEditor> second (playing.createEditor());
        if (&AssetLibrary::forEditors() != decoded)
            fail ("the second editor decoded the artwork again");
        std::fprintf (stderr, "decoded once, by the first editor\n");
        std::exit (0);
    }
}

TEST (AssetLibrary, DecodedOnlyWhenTheFirstEditorOpensAndShared)
{
    // The threadsafe style starts the test binary afresh for the child. The fast style would fork
    // this process and inherit artwork decoded by an earlier test.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (openEditorsInAFreshProcess(), testing::ExitedWithCode (0), "decoded once, by the first editor");
}
