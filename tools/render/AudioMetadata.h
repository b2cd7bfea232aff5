#pragma once

#include <sndfile.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

// A bext chunk as libsndfile holds it. libsndfile reads none longer than 10240
// bytes, so this has room for the coding history of any it reads.
typedef SF_BROADCAST_INFO_VAR (10240) BroadcastInfo;

// What an audio file carries besides its audio, for a render to pass on.
struct AudioMetadata
{
    // The text, as Vorbis comments: upper-case names in the file's order. A
    // name may come more than once (a second artist).
    std::vector<std::pair<std::string, std::string>> comments;
    std::optional<BroadcastInfo> broadcastInfo;
    std::vector<SF_CUE_POINT> cues;

    bool empty() const;
};

// Every comment of a FLAC; the text libsndfile knows of other files (WAV
// INFO, AIFF NAME, AUTH, ANNO...); a WAV's bext chunk; cue points. Empty when
// the file cannot be read.
AudioMetadata readAudioMetadata (const std::string& path);

// Writes the metadata into an output just opened for writing, before any audio
// (libsndfile takes bext and cues only then, and FLAC text too). Returns, once
// each, the names of what this type of file cannot hold: comment names (also a
// name whose further values are dropped, as WAV and AIFF hold one value per
// field), "bext" or "cue points", and "cue names" (WAV keeps none). A FLAC gets
// only the fields libsndfile knows here; writeFlacComments adds all the others
// once the file is closed, so none is reported.
std::vector<std::string> applyAudioMetadata (SNDFILE* output, int outputMajorFormat, const AudioMetadata& metadata);

// Replaces the Vorbis comments of a closed FLAC file with all of the metadata's,
// in order, keeping the vendor string. An error message, or empty.
std::string writeFlacComments (const std::string& path, const AudioMetadata& metadata);
