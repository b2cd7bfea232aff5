/*
 * Loads the editor's PNG artwork once per folder and hands the same images to every later request.
 * The constructor queues one job per file, each pointing at the member image it fills, then
 * decodes the queue on several threads and joins them, so a constructed library is complete.
 * forEditors() looks up the current folder's path in a process-wide map and builds a library when
 * none is there; setEditorsFolder() changes just the path that the next lookup uses. The map and
 * the folder have no lock, so calls that reach them must not overlap.
 */
#include "editor/AssetLibrary.h"

#include "editor/ResourcesFolder.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace
{
    // The image pointer refers to a member of the library under construction, which has to stay in
    // place until the threads are joined.
    struct DecodeJob
    {
        juce::File file;
        juce::Image* image;
        juce::int64 bytes;
    };

    juce::Image decode (const juce::File& file)
    {
        return file.existsAsFile() ? juce::ImageFileFormat::loadFrom (file) : juce::Image();
    }

    // The strips are a few large PNGs; each core takes the largest one left.
    void decodeInParallel (std::vector<DecodeJob>& jobs)
    {
        std::sort (jobs.begin(), jobs.end(), [] (const DecodeJob& a, const DecodeJob& b) { return a.bytes > b.bytes; });
        std::atomic<size_t> next { 0 };
        const auto work = [&jobs, &next] {
            // Each increment of next hands an index to exactly one thread, so no two threads write
            // the same image.
            for (size_t n = next++; n < jobs.size(); n = next++)
                *jobs[n].image = decode (jobs[n].file);
        };
        // The calling thread decodes too, hence one helper fewer: 12 jobs on 8 cores give 7
        // helpers. The core count may be reported as 0, which max turns into 1. The list must not
        // be empty, or the unsigned subtraction wraps.
        const size_t helpers = std::min<size_t> (jobs.size(), std::max (1u, std::thread::hardware_concurrency())) - 1;
        std::vector<std::thread> threads;
        try
        {
            for (size_t t = 0; t < helpers; ++t)
                threads.emplace_back (work);
        }
        catch (const std::system_error&)
        {
            // No thread to spare: this one decodes what the others leave.
        }
        work();
        for (auto& thread : threads)
            thread.join();
    }

    struct EditorsArtwork
    {
        juce::File folder = getResourcesFolder();
        // Never freed before the process ends: JUCE's image cache would drop
        // pixels nobody holds, and the next editor would decode them again.
        std::map<juce::String, std::unique_ptr<AssetLibrary>> decoded;
    };

    EditorsArtwork& editorsArtwork()
    {
        static EditorsArtwork artwork;
        return artwork;
    }
}

AssetLibrary::AssetLibrary (const juce::File& resources)
{
    const auto filmstrips = resources.getChildFile ("Filmstrips");
    std::vector<DecodeJob> jobs;
    const auto add = [&jobs] (const juce::File& file, juce::Image& image) { jobs.push_back ({ file, &image, file.getSize() }); };
    add (resources.getChildFile ("Nimbra Base Image.png"), baseImage);
    for (int n = 0; n < kGainKnobParts; ++n)
        add (filmstrips.getChildFile ("Knob Movement - Gain_part" + juce::String (n) + ".png"), gainKnobParts[static_cast<size_t> (n)]);
    add (filmstrips.getChildFile ("Knob Movement - Ceiling.png"), ceilingKnob);
    add (filmstrips.getChildFile ("Knob Movement - Release.png"), releaseKnob);
    add (filmstrips.getChildFile ("Knob Movement - Attack.png"), attackKnob);
    add (filmstrips.getChildFile ("Knob Movement - Lookahead.png"), lookaheadKnob);
    add (filmstrips.getChildFile ("Vertical Toggle Movement - True Peak.png"), truePeakToggle);
    add (filmstrips.getChildFile ("Vertical Toggle Movement - Air.png"), airToggle);
    add (filmstrips.getChildFile ("Mode Movement.png"), modeStrip);
    decodeInParallel (jobs);
}

const AssetLibrary& AssetLibrary::forEditors()
{
    auto& artwork = editorsArtwork();
    // A new path gets a null entry here, which the test below fills.
    auto& library = artwork.decoded[artwork.folder.getFullPathName()];
    if (library == nullptr)
        library = std::make_unique<AssetLibrary> (artwork.folder);
    return *library;
}

void AssetLibrary::setEditorsFolder (const juce::File& resources)
{
    editorsArtwork().folder = resources;
}

bool AssetLibrary::anyDecodedForEditors()
{
    return ! editorsArtwork().decoded.empty();
}
