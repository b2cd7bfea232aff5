/*
 * Keeps a JSON record beside each output, so that a later run can tell whether the output still
 * matches its input and settings. FileIdentity::of reduces a file to its size and hash, write
 * stores these with the settings and the track report, and read brings them back. describes then
 * compares the record with the present state. The caller sets pending, and a record still marked
 * so never counts as a match. removeStaleTemporaries works apart from the records, on file names
 * alone.
 */
#include "Sidecar.h"

#include "QuotedPath.h"
#include "RendererVersion.h"

// The FFmpeg header declares C functions. Without C linkage the linker would look for C++ names
// and not find them.
extern "C"
{
#include <libavutil/hash.h>
}

#include <cstdio>
#include <memory>
#include <vector>

namespace
{
    constexpr const char* kKind = "nimbra-render output";

    juce::var identityToJson (const FileIdentity& identity)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("size", identity.size);
        object->setProperty ("hash", identity.hash);
        return juce::var (object);
    }

    // A missing size stays at -1 and a missing hash is empty. Such an identity cannot equal one
    // made by FileIdentity::of, whose size is zero or more, so a damaged record leads to a new
    // render.
    FileIdentity identityFromJson (const juce::var& json)
    {
        FileIdentity identity;
        if (json.hasProperty ("size"))
            identity.size = static_cast<juce::int64> (json["size"]);
        identity.hash = json["hash"].toString();
        return identity;
    }
}

std::optional<FileIdentity> FileIdentity::of (const juce::File& file)
{
    // Murmur3 (128 bits): it tells changed content apart and reads at memory speed.
    AVHashContext* context = nullptr;
    if (av_hash_alloc (&context, "murmur3") < 0)
        return std::nullopt;
    // The owner frees the context on every way out below. av_hash_freep wants the address of a
    // pointer, hence the lambda with its own copy.
    std::unique_ptr<AVHashContext, void (*) (AVHashContext*)> owner (context, [] (AVHashContext* c) { av_hash_freep (&c); });
    std::unique_ptr<FILE, int (*) (FILE*)> stream (std::fopen (file.getFullPathName().toRawUTF8(), "rb"), std::fclose);
    if (stream == nullptr)
        return std::nullopt;

    av_hash_init (context);
    FileIdentity identity;
    // The size starts at -1 for "unknown", so it has to be set to zero before the chunks are added
    // up.
    identity.size = 0;
    std::vector<uint8_t> chunk (1 << 20);
    // The file is read in pieces of 1 MiB, so memory use does not grow with its length. fread
    // returns 0 at the end of the file and on an error alike.
    for (size_t got; (got = std::fread (chunk.data(), 1, chunk.size(), stream.get())) > 0;)
    {
        av_hash_update (context, chunk.data(), got);
        identity.size += static_cast<juce::int64> (got);
    }
    // Tells a read error from the end of the file, so that the hash of a partly read file is not
    // taken for its identity.
    if (std::ferror (stream.get()))
        return std::nullopt;
    // Two hex digits for each byte of the largest hash, and one more place for the terminating
    // zero.
    uint8_t hex[2 * AV_HASH_MAX_SIZE + 1] = {};
    av_hash_final_hex (context, hex, sizeof (hex));
    identity.hash = juce::String (reinterpret_cast<const char*> (hex));
    return identity;
}

juce::File Sidecar::fileFor (const juce::File& output)
{
    // The suffix goes after the full name, extension included, so "a.wav" and "a.flac" have
    // separate records.
    return output.getSiblingFile (output.getFileName() + ".nimbra-render.json");
}

std::optional<Sidecar> Sidecar::read (const juce::File& outputFile)
{
    const auto json = juce::JSON::parse (fileFor (outputFile).loadFileAsString());
    // A missing or unreadable file parses to a void var, whose "kind" is an empty string, so it is
    // turned away here too.
    if (json["kind"].toString() != kKind)
        return std::nullopt;
    Sidecar sidecar;
    sidecar.version = json["version"].toString();
    sidecar.input = identityFromJson (json["input"]);
    sidecar.output = identityFromJson (json["output"]);
    sidecar.pending = static_cast<bool> (json["pending"]);
    if (const auto* settings = json["settings"].getArray())
        for (const auto& option : *settings)
            sidecar.settings.add (option.toString());
    sidecar.track = json["track"];
    return sidecar;
}

juce::String Sidecar::write (const juce::File& outputFile) const
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("kind", kKind);
    object->setProperty ("version", version);
    object->setProperty ("pending", pending);
    object->setProperty ("input", identityToJson (input));
    juce::Array<juce::var> options;
    for (const auto& option : settings)
        options.add (option);
    object->setProperty ("settings", options);
    object->setProperty ("output", identityToJson (output));
    object->setProperty ("track", track);

    const auto target = fileFor (outputFile);
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    // The target is replaced only if the temporary file was written in full, so a failed write
    // leaves an earlier record as it was. Four decimal places are enough for report figures
    // rounded to hundredths.
    if (! temporary.getFile().replaceWithText (juce::JSON::toString (juce::var (object), false, 4)) || ! temporary.overwriteTargetFileWithTemporary())
        return "the record of " + quotedPath (outputFile) + " (" + target.getFileName() + ") could not be written";
    return {};
}

bool Sidecar::describes (const juce::File& outputFile, const FileIdentity& inputNow, const juce::StringArray& settingsNow) const
{
    // The cheap comparisons come first, because the check below reads and hashes the whole output.
    // Settings have to match in order as well as in content.
    if (pending || version != rendererVersion() || ! (input == inputNow) || settings != settingsNow)
        return false;
    const auto outputNow = FileIdentity::of (outputFile);
    return outputNow && *outputNow == output;
}

int removeStaleTemporaries (const juce::File& output)
{
    // A temporary beside the output is ".<name>_temp<hex digits><extension>".
    const auto prefix = "." + output.getFileNameWithoutExtension() + "_temp";
    const auto extension = output.getFileExtension();
    int removed = 0;
    for (const auto& candidate : output.getParentDirectory().findChildFiles (juce::File::findFiles, false, prefix + "*" + extension))
    {
        const auto name = candidate.getFileName();
        const auto middle = name.substring (prefix.length(), name.length() - extension.length());
        // For "song.wav", ".song_temp1a2f.wav" has the middle "1a2f" and is deleted, while
        // ".song_temp_old.wav" is kept. The start and end are tested again because a * or ? in the
        // output's own name would act as a wildcard in the search. Deletion stands last in the
        // chain, so it happens only after every name test has passed, and only successful ones are
        // counted.
        if (name.startsWith (prefix) && name.endsWith (extension) && middle.isNotEmpty() && middle.containsOnly ("0123456789abcdef")
            && candidate.deleteFile())
            ++removed;
    }
    return removed;
}
