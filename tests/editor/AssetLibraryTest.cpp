#include "AssetLibrary.h"
#include "ResourcesFolder.h"

#include <gtest/gtest.h>

namespace
{
    struct TempFolder
    {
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

    EXPECT_EQ (resourcesFolderFor (executable), contents.getChildFile ("MacOS"));

    // A plain file named "Resources" is skipped.
    contents.getChildFile ("Resources").create();
    EXPECT_EQ (resourcesFolderFor (executable), contents.getChildFile ("MacOS"));

    contents.getChildFile ("MacOS/Resources").createDirectory();
    EXPECT_EQ (resourcesFolderFor (executable), contents.getChildFile ("MacOS/Resources"));

    contents.getChildFile ("Resources").deleteFile();
    contents.getChildFile ("Resources").createDirectory();
    EXPECT_EQ (resourcesFolderFor (executable), contents.getChildFile ("Resources"));
}

TEST (AssetLibrary, LoadsWhatIsThereOnceAndLeavesMissingImagesNull)
{
    TempFolder temp;
    const auto strips = temp.root.getChildFile ("Filmstrips");
    writePng (temp.root.getChildFile ("Nimbra Base Image.png"), 96, 54);
    for (int n : { 0, 1, 3 })
        writePng (strips.getChildFile ("Knob Movement - Gain_part" + juce::String (n) + ".png"), 8, 32 * 8);
    writePng (strips.getChildFile ("Mode Movement.png"), 10, 50);

    AssetLibrary library;
    library.loadFrom (temp.root);
    EXPECT_TRUE (library.loaded);
    EXPECT_EQ (library.baseImage.getWidth(), 96);
    EXPECT_TRUE (library.gainKnobParts[0].isValid());
    EXPECT_TRUE (library.gainKnobParts[1].isValid());
    EXPECT_FALSE (library.gainKnobParts[2].isValid());
    EXPECT_TRUE (library.gainKnobParts[3].isValid());
    EXPECT_EQ (library.modeStrip.getHeight(), 50);
    EXPECT_FALSE (library.ceilingKnob.isValid());

    // A second load does not pick up a file added since.
    writePng (strips.getChildFile ("Knob Movement - Ceiling.png"), 8, 128 * 8);
    library.loadFrom (temp.root);
    library.load();
    EXPECT_FALSE (library.ceilingKnob.isValid());

    // Another instance shares the decoded pixels.
    AssetLibrary second;
    second.loadFrom (temp.root);
    EXPECT_EQ (second.baseImage.getPixelData(), library.baseImage.getPixelData());
}
