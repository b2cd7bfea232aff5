// Catalogs: the manifest, the shard a task takes, and renders that resume.
// The same run as a Slurm job array is tests/cluster/slurm-catalog-test.sh.
#include "Catalog.h"
#include "Manifest.h"
#include "RenderFixture.h"
#include "TestSignals.h"

#include <map>

// Writes each manifest text to the same catalog.tsv and reads it back with readManifest. A bad
// header fails the whole manifest through its own error, while a bad row only sets that row's
// error, so its neighbours stay usable.
TEST_F (RenderFixture, ManifestsNameTheirColumnsAndGroupAlbums)
{
    struct Case
    {
        const char* text;
        const char* error;
    };
    const std::vector<Case> bad {
        { "", "has no header line" },
        { "output\tinput\na.wav\tb.wav\n", "\"input\" and \"output\" first" },
        { "input\toutput\tloudness\na.wav\tb.wav\t-14\n", "unknown column \"loudness\"" },
        { "input\toutput\tceiling\tceiling\na.wav\tb.wav\t-1\t-2\n", "a column is named twice" },
    };
    // A hex escape takes in every hex digit that follows it, so the slashes keep the "a" of a.wav
    // out of \xff. The byte 0xff cannot occur in valid UTF-8.
    const char notUtf8[] = "input\toutput\n\xff//a.wav\tb.wav\n";
    // Written as raw bytes, less the terminating null that sizeof counts.
    ASSERT_TRUE (file ("catalog.tsv").replaceWithData (notUtf8, sizeof (notUtf8) - 1));
    EXPECT_TRUE (readManifest (file ("catalog.tsv")).error.contains ("cannot be read as UTF-8 text"));
    for (const auto& c : bad)
    {
        SCOPED_TRACE (c.text);
        ASSERT_TRUE (file ("catalog.tsv").replaceWithText (c.text));
        EXPECT_TRUE (readManifest (file ("catalog.tsv")).error.contains (c.error)) << readManifest (file ("catalog.tsv")).error;
    }

    ASSERT_TRUE (file ("catalog.tsv").replaceWithText ("# a comment\n"
                                                        "Input\tOutput\tAlbum\tceiling\ttarget\n"
                                                        "a.wav\tout/a.wav\t\t-1\n"
                                                        "b.wav\tout/b.wav\tX\t\tspotify\n"
                                                        "c.wav\n"
                                                        "d.wav\tout/d.wav\t\t\t\textra\n"
                                                        "e.wav\tout/e.wav\tX\n"
                                                        "\n"
                                                        "f.wav\tout/f.wav\r\n"));
    const auto manifest = readManifest (file ("catalog.tsv"));
    ASSERT_TRUE (manifest.error.isEmpty()) << manifest.error;
    ASSERT_EQ (manifest.rows.size(), 6u);
    // Empty and absent fields add no option: a.wav stops after its ceiling, and b.wav leaves its
    // ceiling blank and names only a target.
    EXPECT_EQ (manifest.rows[0].options, juce::StringArray ({ "--ceiling=-1" }));
    EXPECT_EQ (manifest.rows[1].options, juce::StringArray ({ "--target=spotify" }));
    EXPECT_TRUE (manifest.rows[2].error.contains ("line 5: an input and an output are needed"));
    // The header has five names and d.wav has six fields, three of them empty.
    EXPECT_TRUE (manifest.rows[3].error.contains ("more fields than the header names"));
    // The last line ends in a carriage return and newline; the carriage return must not become
    // part of the output's name.
    EXPECT_EQ (manifest.rows[5].output, "out/f.wav");
    // The album's rows are one unit, numbered where the album first appears.
    const std::vector<std::vector<size_t>> units { { 0 }, { 1, 4 }, { 2 }, { 3 }, { 5 } };
    // Rows 2 and 3 have errors yet keep units of their own. An empty album groups nothing, or rows
    // 0, 2, 3 and 5 would fall together.
    EXPECT_EQ (manifest.units(), units);
}

// Hands chooseShard a lookup function in place of the process environment, so the cases neither
// depend on nor change the variables of the machine that runs them.
TEST (CatalogShard, ComesFromTheOptionOrTheBatchEngine)
{
    struct Case
    {
        const char* name;
        std::map<std::string, std::string> environment;
        std::optional<std::pair<int, int>> shard;
        std::optional<int> shardCount;
        // Compared only in the cases that expect no error.
        int index, count;
        const char* error;
    };
    // In the array 3-9:2 the task ids are 3, 5, 7 and 9, so task 7 is shard (7 - 3) / 2 = 2 of 4.
    // Task 4 lies between two steps and is an error, not rounded to a neighbour.
    const std::vector<Case> cases {
        { "nothing: the whole catalog", {}, {}, {}, 0, 1, "" },
        { "--shard wins", { { "SLURM_ARRAY_TASK_ID", "3" } }, std::pair { 2, 5 }, {}, 2, 5, "" },
        { "a Slurm array 0-3", { { "SLURM_ARRAY_TASK_ID", "2" }, { "SLURM_ARRAY_TASK_MIN", "0" }, { "SLURM_ARRAY_TASK_STEP", "1" }, { "SLURM_ARRAY_TASK_COUNT", "4" } }, {}, {}, 2, 4, "" },
        { "a Slurm array 3-9:2", { { "SLURM_ARRAY_TASK_ID", "7" }, { "SLURM_ARRAY_TASK_MIN", "3" }, { "SLURM_ARRAY_TASK_STEP", "2" }, { "SLURM_ARRAY_TASK_COUNT", "4" } }, {}, {}, 2, 4, "" },
        { "a Slurm task off the array's steps", { { "SLURM_ARRAY_TASK_ID", "4" }, { "SLURM_ARRAY_TASK_MIN", "3" }, { "SLURM_ARRAY_TASK_STEP", "2" }, { "SLURM_ARRAY_TASK_COUNT", "4" } }, {}, {}, 0, 1, "Slurm array variables" },
        { "a Kubernetes indexed Job", { { "JOB_COMPLETION_INDEX", "5" } }, {}, 8, 5, 8, "" },
        { "an index without the count", { { "JOB_COMPLETION_INDEX", "5" } }, {}, {}, 0, 1, "--shard-count" },
        { "an index past the count", { { "JOB_COMPLETION_INDEX", "8" } }, {}, 8, 0, 1, "from 0 to 7" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RenderCommand command;
        command.shard = c.shard;
        command.shardCount = c.shardCount;
        // Returns null for an unset variable, as getenv does. The pointer belongs to the case's
        // map, which outlives the call.
        const auto choice = chooseShard (command, [&c] (const char* name) -> const char* {
            const auto found = c.environment.find (name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        });
        EXPECT_TRUE (choice.error.contains (c.error)) << choice.error;
        // The contains check alone could let an unexpected error through where none is expected,
        // so emptiness is checked as well.
        if (juce::String (c.error).isEmpty())
        {
            EXPECT_TRUE (choice.error.isEmpty());
            EXPECT_EQ (choice.index, c.index);
            EXPECT_EQ (choice.count, c.count);
        }
    }
}

// Renders one catalog whole and again as three shards, in two folders that differ only in name,
// then compares the audio and the collected reports.
TEST_F (RenderFixture, ShardsOfACatalogEqualOneRunAndARunAgainSkipsWhatIsDone)
{
    ASSERT_TRUE (file ("in").createDirectory());
    // The number doubles as the seed, so each input sounds different and an output written under
    // the wrong name would show.
    for (int i = 1; i <= 6; ++i)
        writeWav (file ("in/" + juce::String (i) + ".wav"),
                  toBuffer ({ testsignals::scaled (testsignals::musicLike (12000, 48000.0, static_cast<unsigned> (i)), 2.0f) }), 48000.0);
    // Row 4 fails in both runs, which lets the comparison cover failures too.
    file ("in/4.wav").replaceWithText ("not audio");
    for (const char* run : { "one", "shards" })
    {
        ASSERT_TRUE (file (run).createDirectory());
        juce::String text = "input\toutput\talbum\n";
        // Paths are relative to the manifest's folder, hence "../in/". Rows 2 and 5 form one
        // album, so the six rows make five units for the shards to divide.
        for (int i = 1; i <= 6; ++i)
            text << "../in/" << i << ".wav\tout/" << i << ".wav\t" << (i == 2 || i == 5 ? "pair" : "") << "\n";
        ASSERT_TRUE (file (juce::String (run) + "/catalog.tsv").replaceWithText (text));
    }

    EXPECT_EQ (render ({ "--manifest", "one/catalog.tsv", "--report-dir", "one/reports", "--jobs", "1" }).exitCode, 1);
    // Exit codes are not checked here, because they depend on which shard receives the broken row.
    for (const char* shard : { "0/3", "1/3", "2/3" })
        render ({ "--manifest", "shards/catalog.tsv", "--report-dir", "shards/reports", "--shard", shard });
    for (int i : { 1, 2, 3, 5, 6 })
        EXPECT_TRUE (file ("one/out/" + juce::String (i) + ".wav").loadFileAsString() == file ("shards/out/" + juce::String (i) + ".wav").loadFileAsString()) << i;
    const auto one = render ({ "--collect", "one/reports", "--json" });
    const auto shards = render ({ "--collect", "shards/reports", "--json" });
    EXPECT_EQ (one.exitCode, 1);
    // The texts must match exactly, so the summary can contain nothing that differs between the
    // runs, such as the folder or the number of reports.
    EXPECT_EQ (one.out, shards.out);
    const auto summary = parseJson (shards.out);
    EXPECT_EQ (static_cast<int> (summary["rendered"]), 5);
    EXPECT_EQ (static_cast<int> (summary["failed"]), 1);
    EXPECT_EQ (static_cast<int> (summary["failures"][0]["row"]), 4);

    // A run again skips every output its sidecar describes.
    render ({ "--manifest", "shards/catalog.tsv", "--report-dir", "shards/reports" });
    EXPECT_EQ (static_cast<int> (parseJson (render ({ "--collect", "shards/reports", "--json" }).out)["skipped"]), 5);

    // An output that is not the renderer's own is replaced only with -y.
    replaceOutputs = false;
    // The audio stays but loses its sidecar, so it no longer counts as the renderer's own.
    ASSERT_TRUE (file ("shards/out/1.wav.nimbra-render.json").deleteFile());
    const auto refused = render ({ "--manifest", "shards/catalog.tsv", "--json" });
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_TRUE (juce::String (refused.err).contains ("exists and is no render of nimbra-render's")) << refused.err;
    // The exit code stays 1 because row 4 still fails; the sidecar's return is what shows that row
    // 1 was rendered.
    EXPECT_EQ (render ({ "-y", "--manifest", "shards/catalog.tsv" }).exitCode, 1);
    EXPECT_TRUE (file ("shards/out/1.wav.nimbra-render.json").existsAsFile());
}
