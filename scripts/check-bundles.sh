#!/usr/bin/env bash
# Checks the built plug-in bundles: they exist, export their entry points and
# none of our own code, and
# the LV2 bundle names the plug-in by its https URI and passes lv2_validate
# except for the errors that JUCE 7.0.5's generated data always draws.
# Usage: check-bundles.sh <artefacts folder> <LV2 URI>
set -euo pipefail

artefacts="$(cd "$1" && pwd)"  # lv2ls needs an absolute path
uri="$2"
name="Nimbra True Peak Limiter"
failed=0

fail() { echo "FAIL: $*"; failed=1; }

vst3="$artefacts/VST3/$name.vst3/Contents/x86_64-linux/$name.so"
lv2="$artefacts/LV2/$name.lv2"
standalone="$artefacts/Standalone/$name"

[ -f "$vst3" ] || fail "no VST3 binary at $vst3"
[ -x "$standalone" ] || fail "no Standalone executable at $standalone"
for file in manifest.ttl dsp.ttl "lib$name.so"; do
    [ -f "$lv2/$file" ] || fail "LV2 bundle lacks $file"
done
[ "$failed" -eq 0 ] || exit 1

# Outputs are captured first: with pipefail, grep -q closing a pipe early would fail it.
vst3Symbols="$(nm -D --defined-only "$vst3")"
lv2Symbols="$(nm -D --defined-only "$lv2/lib$name.so")"
listed="$(LV2_PATH="$artefacts/LV2" lv2ls)"
grep -qw GetPluginFactory <<< "$vst3Symbols" || fail "VST3 binary does not export GetPluginFactory"
grep -qw lv2_descriptor <<< "$lv2Symbols" || fail "LV2 binary does not export lv2_descriptor"
grep -qxF "$uri" <<< "$listed" || fail "lv2ls does not list $uri"
# A host may load both binaries into one process: none of our code may be
# exported, or one binary's calls could bind to the other's code and data.
for binary in "$vst3" "$lv2/lib$name.so"; do
    ours="$(nm -DC --defined-only "$binary" | grep -E 'KRNimbra|lsp::|AssetLibrary|MidiLearnManager|Parameters::|storednumbers|storedtree' || true)"
    [ -z "$ours" ] || fail "$binary exports our own symbols: $(head -n 3 <<< "$ours")"
done
# MIDI learn needs hosts to deliver controllers: the LV2 plug-in must take MIDI events.
grep -q 'midi:MidiEvent' "$lv2/dsp.ttl" || fail "the LV2 plug-in declares no MIDI input"

# The artwork travels inside each bundle, where the plug-in looks for it.
for resources in "$artefacts/VST3/$name.vst3/Contents/Resources" "$lv2/Resources" "$artefacts/Standalone/Resources"; do
    [ -f "$resources/Nimbra Base Image.png" ] || fail "no base image in $resources"
    count="$(find "$resources/Filmstrips" -name '*.png' 2> /dev/null | wc -l)"
    [ "$count" -eq 11 ] || fail "$resources/Filmstrips holds $count filmstrips, not 11"
done

# lv2_validate splits its arguments on spaces, so it reads copies in a plain folder.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cp "$lv2"/*.ttl "$scratch/"
report="$(lv2_validate "$scratch"/*.ttl 2>&1 | grep -v '^Skipping' || true)"

# What JUCE writes for every plug-in: parameters described with port properties,
# doap fields without a doap:Project type, and the UI's extension data. (The
# build step that corrects the bundle's data removes the unnamed program preset
# and its errors.)
known='Subject not in domain <http://lv2plug.in/ns/lv2core#Port>|Subject not in domain <http://usefulinc.com/ns/doap#Project>|Object not in range <http://lv2plug.in/ns/lv2core#(ExtensionData|Feature)>.*:UI '
errors="$(printf '%s\n' "$report" | awk '/^error/ { if (e) print e; e = $0; next } /^ / { if (e) e = e " " $1 } END { if (e) print e }')"
unexpected="$(printf '%s\n' "$errors" | grep -vE "$known" || true)"
if [ -n "$unexpected" ]; then
    printf '%s\n' "$report"
    fail "lv2_validate reports errors beyond JUCE's known ones: $unexpected"
fi
grep -q '^Found' <<< "$report" || fail "lv2_validate did not run: $report"

[ "$failed" -eq 0 ] && echo "Bundles OK: $(grep '^Found' <<< "$report")"
exit "$failed"
